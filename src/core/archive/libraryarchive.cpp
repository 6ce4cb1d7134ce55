/*
 * Exports a library into a folder of its own under the destination. The folder is claimed first,
 * then each file is copied or converted into it in list order, and the manifest is written last,
 * once all listed files are in place. The first failure ends the export and is handed back to the
 * caller through std::expected.
 */
#include "archive/libraryarchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tarnwick::archive::LibraryArchive {

namespace {

std::unexpected<ExportError> failure(const QString &message)
{
    // Wrapped twice, because ExportError holds file errors only inside its AudioError alternative.
    return std::unexpected(ExportError(audio::AudioError(audio::AudioFileError{message})));
}

bool isPlainName(const QString &name)
{
    // A slash or ".." would lead to another folder, and a null character would cut the name short
    // in the C string given to mkdir().
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Creates the first free "name", "name 2", "name 3" ... in `destination`.
// mkdir() fails on any existing entry, a dangling link included, so the name
// is ours alone once it succeeds.
std::expected<QString, ExportError> claimFolder(const QString &destination, const QString &folderName)
{
    const QString base = SetArchive::fittedName(folderName, SetArchive::kSuffixReserveBytes);
    const QDir parent(destination);
    // With "Drums" and "Drums 2" taken, the third try makes "Drums 3".
    for (qint64 number = 1;; ++number) {
        const QString name = number == 1 ? base : base + QLatin1Char(' ') + QString::number(number);
        const QString candidate = parent.filePath(name);
        if (::mkdir(QFile::encodeName(candidate).constData(), 0777) == 0)
            return candidate;
        // Saved at once, since later calls may overwrite errno.
        const int error = errno;
        // Only a taken name is worth another number. Any other error would likely come back for
        // each one, and the loop has no upper limit.
        if (error != EEXIST)
            return failure(QStringLiteral("Couldn't create the folder “%1”: %2")
                               .arg(candidate, QString::fromLocal8Bit(std::strerror(error))));
    }
}

// A plain byte-for-byte copy into a new file. QFile::copy() would go through
// a temporary file and flush it to disk, several times slower for thousands
// of small files.
std::expected<void, ExportError> copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("Couldn't read “%1”: %2").arg(from, source.errorString()));
    QFile target(to);
    // NewOnly refuses an existing file, so two entries with the same relative path end the export
    // instead of one overwriting the other.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failure(QStringLiteral("Couldn't write “%1”: %2").arg(to, target.errorString()));
    // One 1 MiB buffer serves the whole file: 2.5 MiB takes two full reads and a half one, then a
    // read of 0 bytes ends the loop.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), kChunk);
        if (got < 0)
            return failure(QStringLiteral("Couldn't read “%1”: %2").arg(from, source.errorString()));
        if (got == 0)
            break;
        // Only the bytes just read are written, as the rest of the buffer is uninitialized or left
        // from an earlier read. A short write counts as a failure.
        if (target.write(buffer.constData(), got) != got)
            return failure(QStringLiteral("Couldn't write “%1”: %2").arg(to, target.errorString()));
    }
    target.close();
    if (target.error() != QFileDevice::NoError)
        return failure(QStringLiteral("Couldn't write “%1”: %2").arg(to, target.errorString()));
    return {};
}

std::expected<void, ExportError> writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failure(QStringLiteral("Couldn't write “%1”: %2").arg(path, file.errorString()));
    // write() may only fill Qt's buffer; flush() passes the bytes to the system, so a full disk
    // can show up here.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failure(QStringLiteral("Couldn't write “%1”: %2").arg(path, file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("Couldn't write “%1”: %2").arg(path, file.errorString()));
    return {};
}

} // namespace

std::expected<QString, ExportError> write(const std::vector<SetArchive::ExportFile> &files,
                                          const LibraryManifest &manifest, const QString &destination,
                                          const QString &folderName, common::ProgressCounter &progress)
{
    // Checked before anything is created on disk.
    if (!isPlainName(folderName))
        return failure(QStringLiteral("“%1” can't be the name of a folder.").arg(folderName));
    // mkdir() in claimFolder() makes a single level, so the destination has to exist by then.
    // mkpath() also succeeds when it already does.
    if (!QDir().mkpath(destination))
        return failure(QStringLiteral("Couldn't create the folder “%1”.").arg(destination));
    auto folder = claimFolder(destination, folderName);
    if (!folder)
        return std::unexpected(folder.error());
    const QDir exportFolder(*folder);
    // Folders made so far; most files share their folder with the one before.
    QSet<QString> madeFolders{*folder};

    for (const SetArchive::ExportFile &file : files) {
        // Has to come before the join below: QDir::filePath() returns an absolute path unchanged,
        // and ".." would climb out of the export folder.
        if (!SetArchive::isContainedRelativePath(file.relativePath))
            return failure(QStringLiteral("“%1” isn't a path inside the export folder.").arg(file.relativePath));
        const QString target = exportFolder.filePath(file.relativePath);
        const QString parent = QFileInfo(target).path();
        if (!madeFolders.contains(parent)) {
            if (!QDir().mkpath(parent))
                return failure(QStringLiteral("Couldn't create the folder “%1”.").arg(parent));
            madeFolders.insert(parent);
        }
        // A WAV source keeps its exact bytes. Anything else is converted in memory as a whole
        // before its target file is created.
        if (SetArchive::isWAVFile(file.source)) {
            if (auto copied = copyFile(file.source, target); !copied)
                return std::unexpected(copied.error());
        } else {
            auto converted = SetArchive::convertToWAV(file.source);
            if (!converted)
                return std::unexpected(ExportError(converted.error()));
            if (auto written = writeBytes(target, *converted); !written)
                return std::unexpected(written.error());
        }
        // Counts finished files only, so a full run adds exactly files.size(); the manifest isn't
        // counted.
        progress.increment();
    }

    // Encoding can fail, for instance on an export date outside the years 0001 to 9999, and then
    // no manifest file is created.
    auto encoded = manifest.encoded();
    if (!encoded)
        return std::unexpected(ExportError(encoded.error()));
    if (auto written = writeBytes(exportFolder.filePath(QString(LibraryManifest::fileName)), *encoded); !written)
        return std::unexpected(written.error());
    // The folder really made, whose name may carry a number that folderName lacks.
    return *folder;
}

} // namespace tarnwick::archive::LibraryArchive
