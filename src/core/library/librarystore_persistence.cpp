#include "library/librarystore.h"

#include "library/libraryfolder.h"

#include <QPromise>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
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
    // A save of this library by another store of the process comes first.
    DocumentSaver::waitForWritersOf(documentPath());
    LoadResult result = readLibrary();
    setContent(std::move(result.content));
    setLoadError(std::move(result.error));
    if (!m_loadError) {
        // The writer formats the library as loaded while the user looks at
        // it, so that the first edit is written as fast as the next.
        LibraryChange whole = LibraryChange::whole(m_content);
        m_sampleMarks = {{}, false, QSet<QUuid>(whole.samples.repeated.keyBegin(), whole.samples.repeated.keyEnd())};
        m_sourceMarks = {{}, false, QSet<QUuid>(whole.sources.repeated.keyBegin(), whole.sources.repeated.keyEnd())};
        m_saver->prime(std::move(whole));
    }
}

void LibraryStore::reload()
{
    m_overviewCache.clear();
    waitForSaves();
    m_saver->clear();
    load();
}

template <typename Record>
RecordListChange<Record> LibraryStore::takeListChange(const std::vector<Record> &records, ChangeMarks &marks)
{
    RecordListChange<Record> change;
    change.order.reserve(records.size());
    const bool any = marks.all || !marks.changed.isEmpty();
    for (const Record &record : records) {
        change.order.push_back(record.id);
        if (marks.repeated.contains(record.id))
            change.repeated[record.id].push_back(record);
        else if (any && (marks.all || marks.changed.contains(record.id)))
            change.changed.insert(record.id, record);
    }
    marks.changed.clear();
    marks.all = false;
    return change;
}

LibraryChange LibraryStore::takeChange()
{
    LibraryChange change;
    change.samples = takeListChange(m_content.samples, m_sampleMarks);
    change.sources = takeListChange(m_content.sources, m_sourceMarks);
    change.folders = m_content.folders;
    change.sets = m_content.sets;
    change.protectedSlots = m_content.protectedSlots;
    change.imports = m_content.imports;
    return change;
}

void LibraryStore::save(std::function<void(bool durable)> done)
{
    if (m_loadError) {
        if (done)
            done(false);
        return;
    }
    const quint64 generation = m_saver->save(takeChange());
    m_waitingSaves.push_back({generation, std::move(done)});
}

QFuture<bool> LibraryStore::saveAndReport()
{
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    promise->start();
    save([promise](bool durable) {
        promise->addResult(durable);
        promise->finish();
    });
    return future;
}

bool LibraryStore::isSaving() const
{
    return !m_waitingSaves.empty() || m_saver->isBusy();
}

void LibraryStore::waitForSaves()
{
    m_saver->waitUntilIdle();
    takeSaveOutcomes();
}

void LibraryStore::takeSaveOutcomes()
{
    const std::vector<DocumentSaver::Outcome> outcomes = m_saver->takeOutcomes();
    if (outcomes.empty())
        return;
    for (const DocumentSaver::Outcome &outcome : outcomes) {
        if (outcome.error) {
            const QString line = QStringLiteral("Couldn't save library: ") + *outcome.error;
            qWarning().noquote() << line;
            setSaveError(line);
        } else {
            setSaveError(std::nullopt);
        }
        // Every save up to this one was written with it, or failed with it.
        std::vector<WaitingSave> finished;
        auto split = std::partition(m_waitingSaves.begin(), m_waitingSaves.end(),
                                    [&](const WaitingSave &w) { return w.generation > outcome.generation; });
        std::move(split, m_waitingSaves.end(), std::back_inserter(finished));
        m_waitingSaves.erase(split, m_waitingSaves.end());
        std::sort(finished.begin(), finished.end(),
                  [](const WaitingSave &a, const WaitingSave &b) { return a.generation < b.generation; });
        for (WaitingSave &waiting : finished)
            if (waiting.done)
                waiting.done(!outcome.error);
    }
    if (!isSaving())
        Q_EMIT savingFinished();
}

} // namespace tarnwick::library
