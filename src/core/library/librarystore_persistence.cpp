#include "library/librarystore.h"

#include "library/libraryfolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

namespace tarnwick::library {

namespace {

const QString kLoadErrorPrefix =
    QStringLiteral("The library file couldn't be read, so changes won't be saved until this is fixed. (");

// The whole file, with kDocumentReadPadding spare bytes behind it so the
// reader can work in place.
struct FileBytes
{
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;

    std::string_view view() const { return {data.get(), size}; }
};

std::expected<FileBytes, QString> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    FileBytes bytes;
    std::size_t capacity = std::size_t(std::max<qint64>(file.size(), 0)) + 4096;
    bytes.data = std::make_unique_for_overwrite<char[]>(capacity + kDocumentReadPadding);
    for (;;) {
        if (bytes.size == capacity) {
            // The file grew while we read it.
            const std::size_t larger = capacity * 2;
            auto grown = std::make_unique_for_overwrite<char[]>(larger + kDocumentReadPadding);
            std::copy_n(bytes.data.get(), bytes.size, grown.get());
            bytes.data = std::move(grown);
            capacity = larger;
        }
        const qint64 got = file.read(bytes.data.get() + bytes.size, qint64(capacity - bytes.size));
        if (got < 0)
            return std::unexpected(file.errorString());
        if (got == 0)
            break;
        bytes.size += std::size_t(got);
    }
    std::fill_n(bytes.data.get() + bytes.size, kDocumentReadPadding, '\0');
    bytes.capacity = bytes.size + kDocumentReadPadding;
    return bytes;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    // A dangling link is not a missing file: nothing may replace it unseen.
    return info.exists() || info.isSymLink();
}

void writeVersion1Backup(const QString &path, std::string_view bytes)
{
    if (exists(path))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

} // namespace

LibraryStore::LoadResult LibraryStore::readLibrary() const
{
    const QString path = documentPath();
    if (!exists(path))
        return {LibraryContent::firstLaunch(), std::nullopt};

    auto bytes = readWholeFile(path);
    if (!bytes)
        return {{}, kLoadErrorPrefix + bytes.error() + QLatin1Char(')')};

    auto document = decodeLibraryDocument(bytes->view(), bytes->capacity);
    if (!document)
        return {{}, kLoadErrorPrefix + document.error().message + QLatin1Char(')')};

    if (document->isVersion1())
        writeVersion1Backup(QDir(m_rootURL).filePath(LibraryFolder::version1BackupName), bytes->view());
    return {LibraryContent::fromDocument(std::move(*document)), std::nullopt};
}

void LibraryStore::load()
{
    LoadResult result = readLibrary();
    setContent(std::move(result.content));
    setLoadError(std::move(result.error));
}

void LibraryStore::reload()
{
    m_overviewCache.clear();
    m_writer.clear();
    load();
}

std::expected<void, QString> LibraryStore::writeDocument()
{
    if (!QDir().mkpath(m_rootURL))
        return std::unexpected(QStringLiteral("The folder “%1” couldn't be created.").arg(m_rootURL));
    QSaveFile file(documentPath());
    // The writer hands over large pieces; a buffer would only copy them again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(file.errorString());
    const auto written = m_writer.write(m_content, [&](std::string_view piece) {
        return file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
    });
    if (!written) {
        // Nothing replaces the document: the earlier one stays as it was.
        const QString reason = written.error() ? written.error()->message : file.errorString();
        file.cancelWriting();
        return std::unexpected(reason);
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

bool LibraryStore::save()
{
    if (m_loadError)
        return false;
    if (auto written = writeDocument(); !written) {
        const QString line = QStringLiteral("Couldn't save library: ") + written.error();
        qWarning().noquote() << line;
        setSaveError(line);
        return false;
    }
    setSaveError(std::nullopt);
    return true;
}

} // namespace tarnwick::library
