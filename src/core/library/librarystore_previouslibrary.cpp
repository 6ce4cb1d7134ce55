#include "library/librarystore.h"

#include "common/nativefile.h"
#include "common/uuidtext.h"
#include "library/libraryfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace tarnwick::library {

namespace {

using FileError = audio::AudioFileError;
using Result = std::expected<void, PreviousLibraryError>;

// The items of a library folder that are copied over, besides the document.
const QLatin1String kCopiedItems[] = {
    LibraryFolder::samplesFolderName,
    LibraryFolder::sourcesFolderName,
    LibraryFolder::version1BackupName,
};

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::expected<void, FileError> moveItem(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), error);
    if (error)
        return std::unexpected(FileError{QStringLiteral("Couldn't move “%1”: %2")
                                             .arg(from, QString::fromLocal8Bit(error.message().c_str()))});
    return {};
}

void removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Copies a file, or a folder with everything in it, to `to`, which must not
// exist. Links to folders inside are not followed (a link may lead back up
// and never end), and nothing but files and folders is copied. `skip` is left
// out wherever it is met, so a copy made inside the tree being copied does
// not copy itself.
std::expected<void, FileError> copyTree(const QFileInfo &from, const QString &to, const QString &skip)
{
    if (from.isDir()) {
        if (!from.isReadable() || !from.isExecutable())
            return std::unexpected(FileError{QStringLiteral("Couldn't read the folder “%1”.").arg(from.filePath())});
        if (!QDir().mkdir(to))
            return std::unexpected(FileError{QStringLiteral("Couldn't create the folder “%1”.").arg(to)});
        const QDir folder(from.filePath());
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.absoluteFilePath() == skip)
                continue;
            if (entry.isSymLink() && entry.isDir())
                continue;
            if (!entry.isDir() && !entry.isFile())
                continue;
            if (auto copied = copyTree(entry, QDir(to).filePath(entry.fileName()), skip); !copied)
                return copied;
        }
        return {};
    }
    QFile file(from.filePath());
    if (!file.copy(to))
        return std::unexpected(FileError{QStringLiteral("Couldn't copy “%1”: %2").arg(from.filePath(), file.errorString())});
    return {};
}

// The first record file name that isn't one plain file name, as the value's
// place in the document.
std::optional<QString> firstStrayFileName(const LibraryDocument &document)
{
    for (size_t i = 0; i < document.samples.size(); ++i)
        if (!LibraryFolder::isPlainFileName(document.samples[i].fileName))
            return QStringLiteral("samples[%1].fileName").arg(i);
    if (document.sources)
        for (size_t i = 0; i < document.sources->size(); ++i)
            if (!LibraryFolder::isPlainFileName((*document.sources)[i].fileName))
                return QStringLiteral("sources[%1].fileName").arg(i);
    return std::nullopt;
}

std::expected<void, FileError> writeDocumentBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return std::unexpected(FileError{QStringLiteral("Couldn't write “%1”: %2").arg(path, reason)});
    }
    if (!file.commit())
        return std::unexpected(FileError{QStringLiteral("Couldn't write “%1”: %2").arg(path, file.errorString())});
    return {};
}

// Removes a folder of ours when it goes out of scope; failures are ignored.
class FolderRemover
{
public:
    explicit FolderRemover(QString path)
        : m_path(std::move(path))
    {
    }
    FolderRemover(const FolderRemover &) = delete;
    FolderRemover &operator=(const FolderRemover &) = delete;
    ~FolderRemover()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }

private:
    QString m_path;
};

} // namespace

QString LibraryStore::previousLibraryFolder()
{
    const QSettings settings;
    const QString id = settings.value(PreviousLibrary::applicationIDKey, QString(PreviousLibrary::defaultApplicationID))
                           .toString();
    return PreviousLibrary::folder(PreviousLibrary::realHomeFolder(), id);
}

std::expected<void, PreviousLibraryError> LibraryStore::importPreviousLibrary(const QString &folder)
{
    // The document is replaced below: no save of ours may land after that.
    waitForSaves();
    // A document that couldn't be read leaves the library looking empty; its
    // files are still the user's and stay as they are.
    if (m_loadError)
        return std::unexpected(LibraryMoveError::unreadableLibrary);
    if (!isLibraryEmpty())
        return std::unexpected(LibraryMoveError::notEmpty);

    const QDir earlier(folder);
    // Never more than a library can hold, and never a FIFO or device.
    const auto read = common::readRegularFile(earlier.filePath(LibraryFolder::documentName), largestDocumentSize());
    if (!read)
        return std::unexpected(LibraryMoveError::noLibrary);
    const QByteArray &bytes = *read;

    // Decoded only as a check: the bytes themselves are what gets written.
    const auto document = decodeLibraryDocument(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!document)
        return std::unexpected(document.error());
    // A record whose file lies outside the library folder would be half
    // usable: refuse the document rather than load it.
    if (const auto stray = firstStrayFileName(*document))
        return std::unexpected(DocumentError{QStringLiteral("The value “%1” isn't a plain file name.").arg(*stray)});

    if (!QDir().mkpath(m_rootURL))
        return std::unexpected(FileError{QStringLiteral("Couldn't create the folder “%1”.").arg(m_rootURL)});
    const QDir root(m_rootURL);
    const QString documentPath = this->documentPath();

    // The document as it is now, written back should anything fail.
    std::optional<QByteArray> previousDocument;
    if (exists(documentPath)) {
        QFile current(documentPath);
        if (!current.open(QIODevice::ReadOnly))
            return std::unexpected(
                FileError{QStringLiteral("Couldn't read “%1”: %2").arg(documentPath, current.errorString())});
        previousDocument = current.readAll();
        if (current.error() != QFileDevice::NoError)
            return std::unexpected(
                FileError{QStringLiteral("Couldn't read “%1”: %2").arg(documentPath, current.errorString())});
    }

    // Everything is copied into a hidden folder of the library first, so a
    // copy that fails halfway leaves the current items untouched.
    const QString token = common::newUuidString();
    const QString staging = root.filePath(QStringLiteral(".earlier-library-") + token);
    if (!QDir().mkdir(staging))
        return std::unexpected(FileError{QStringLiteral("Couldn't create the folder “%1”.").arg(staging)});
    const FolderRemover removeStaging(staging);
    const QString stagingAbsolute = QFileInfo(staging).absoluteFilePath();

    std::vector<QString> copied;
    for (const QLatin1String name : kCopiedItems) {
        const QFileInfo item(earlier.filePath(name));
        if (!item.exists())
            continue;
        if (auto done = copyTree(item, QDir(staging).filePath(name), stagingAbsolute); !done)
            return std::unexpected(done.error());
        copied.emplace_back(name);
    }

    // The current items go aside, not away, until the copy has loaded.
    const QString aside = root.filePath(QStringLiteral(".replaced-library-") + token);
    if (!QDir().mkdir(aside))
        return std::unexpected(FileError{QStringLiteral("Couldn't create the folder “%1”.").arg(aside)});
    const FolderRemover removeAside(aside);

    std::vector<QString> movedAside;
    std::vector<QString> movedIn;
    auto putBack = [&] {
        for (auto it = movedIn.rbegin(); it != movedIn.rend(); ++it)
            removeItem(root.filePath(*it));
        for (auto it = movedAside.rbegin(); it != movedAside.rend(); ++it)
            (void)moveItem(QDir(aside).filePath(*it), root.filePath(*it));
        if (previousDocument)
            (void)writeDocumentBytes(documentPath, *previousDocument);
        else
            QFile::remove(documentPath);
    };

    for (const QString &name : copied) {
        const QString current = root.filePath(name);
        if (exists(current)) {
            if (auto moved = moveItem(current, QDir(aside).filePath(name)); !moved) {
                putBack();
                return std::unexpected(moved.error());
            }
            movedAside.push_back(name);
        }
        if (auto moved = moveItem(QDir(staging).filePath(name), current); !moved) {
            putBack();
            return std::unexpected(moved.error());
        }
        movedIn.push_back(name);
    }

    if (auto written = writeDocumentBytes(documentPath, bytes); !written) {
        putBack();
        return std::unexpected(written.error());
    }

    reload();
    if (m_loadError) {
        const QString reason = *m_loadError;
        putBack();
        reload();
        return std::unexpected(DocumentError{reason});
    }
    return {};
}

} // namespace tarnwick::library
