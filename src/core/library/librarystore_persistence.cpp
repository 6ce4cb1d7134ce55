#include "library/librarystore.h"

#include "common/heap.h"
#include "common/nativefile.h"
#include "common/passingwork.h"
#include "common/uuidtext.h"
#include "library/libraryfolder.h"
#include "library/librarylock.h"

#include <QPromise>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::library {

namespace {

const QString kLoadErrorPrefix =
    QStringLiteral("The library file couldn't be read, so changes won't be saved until this is fixed. (");
const QString kReadOnlyPrefix =
    QStringLiteral("The library folder can't be written, so changes won't be saved until this is fixed. (");

// Why the library in `root` can't be saved, when the folder (or the document
// in it) isn't writable; seen at start rather than at the first save.
std::optional<QString> whyUnwritable(const QString &root, const QString &document)
{
    for (const QString &path : {root, document}) {
        const QByteArray native = QFile::encodeName(path);
        if (::access(native.constData(), F_OK) != 0)
            continue;
        if (::access(native.constData(), W_OK) != 0)
            return qt_error_string(errno);
    }
    return std::nullopt;
}

// The whole file, with kDocumentReadPadding spare bytes behind it so the
// reader can work in place.
struct FileBytes
{
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    // The file read, still open: the writer copies records' text from it.
    int fd = -1;

    std::string_view view() const { return {data.get(), size}; }
};

std::expected<FileBytes, QString> readWholeFile(const QString &path)
{
    // The writer never writes more than this: a larger "library.json" is
    // damage (or a device or sparse file put in its place) and is never read
    // into memory.
    auto file = common::RegularFile::open(path, largestDocumentSize());
    if (!file)
        return std::unexpected(QStringLiteral("“%1”: %2").arg(LibraryFolder::documentName, file.error()));
    FileBytes bytes;
    std::size_t capacity = std::size_t(file->size()) + 4096;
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
        const qint64 got = file->read(bytes.data.get() + bytes.size, qint64(capacity - bytes.size));
        if (got < 0)
            return std::unexpected(QStringLiteral("“%1”: %2").arg(LibraryFolder::documentName, file->errorString()));
        if (got == 0)
            break;
        bytes.size += std::size_t(got);
    }
    std::fill_n(bytes.data.get() + bytes.size, kDocumentReadPadding, '\0');
    bytes.capacity = bytes.size + kDocumentReadPadding;
    bytes.fd = ::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0);
    return bytes;
}

struct BackgroundLoadHook
{
    std::mutex mutex;
    std::function<void()> hook;
};

BackgroundLoadHook &backgroundLoadHook()
{
    static BackgroundLoadHook instance;
    return instance;
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    // A dangling link is not a missing file: nothing may replace it unseen.
    return info.exists() || info.isSymLink();
}

// Keeps the first version-1 document this installation loads. Fails only
// when no backup exists afterwards.
std::expected<void, QString> writeVersion1Backup(const QString &path, std::string_view bytes)
{
    if (exists(path))
        return {};
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile commits a file cut short by a write
    // that only partly succeeded; here the short write itself is seen.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(file.errorString());
    const qint64 written = file.write(bytes.data(), qint64(bytes.size()));
    if (written != qint64(bytes.size())) {
        const QString reason = written < 0 ? file.errorString()
                                           : QStringLiteral("only %1 of %2 bytes could be written.")
                                                 .arg(written)
                                                 .arg(qint64(bytes.size()));
        file.cancelWriting();
        return std::unexpected(reason);
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

// Whether the entry `name` of the folder is the very file the saving note
// names: the same device and inode and, read through a descriptor of its own,
// the same generation (a file made after the save died may have been given
// its inode number). Where the note has no generation, the file must also
// have the name QSaveFile gives the document's temporary file, and be either
// the one under the very name the note gives (noted while that file had it
// and was being written: no other file is given that name while the library
// is held, and saves of this process are waited for before a load) or hold
// what the note says: its size, the time of its last write and both ends of
// its text. Never the document, the lock or the notes beside them, whatever
// they say.
bool isNotedTemporary(const QDir &folder, const QString &name, const LibraryFolder::SavingNote &noted)
{
    if (name == LibraryFolder::documentName || name == LibraryFolder::savingNoteName
        || name == QLatin1String(LibraryLock::fileName) || name == QLatin1String(LibraryLock::quittingFileName))
        return false;
    if (!noted.generation && !LibraryFolder::isSaveTemporaryName(name))
        return false;
    if (!noted.generation && !noted.name.isEmpty() && name != noted.name)
        return false;
    const QByteArray path = QFile::encodeName(folder.filePath(name));
    struct stat named{};
    if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) || quint64(named.st_dev) != noted.device
        || quint64(named.st_ino) != noted.inode)
        return false;
    // Not blocking on a FIFO put there meanwhile, nor following a link.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened{};
    bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
    if (same && noted.generation) {
        same = LibraryFolder::inodeGeneration(fd) == noted.generation;
    } else if (same && noted.name.isEmpty()) {
        same = qint64(opened.st_size) == noted.size
            && qint64(opened.st_mtim.tv_sec) * 1000000000 + opened.st_mtim.tv_nsec == noted.modified
            && LibraryFolder::contentDigest(fd, noted.size) == noted.digest;
    }
    ::close(fd);
    return same;
}

// What an interrupted run of the application itself leaves in the library
// folder, known by what the application wrote down: the temporary file of a
// save cut short, the very file the saving note names (isNotedTemporary()),
// and the staging folder of bringing an earlier library over. A
// person's own "library.json.Backup" is never taken for one of ours, nor is a
// file that only shares the inode number: a note of the earlier kind (device
// and inode alone) proves nothing and removes nothing.
void removeLeftovers(const QString &root)
{
    const QDir folder(root);
    std::optional<LibraryFolder::SavingNote> temporary;
    const QString notePath = folder.filePath(LibraryFolder::savingNoteName);
    if (const QFileInfo note(notePath); note.isFile() && !note.isSymLink()) {
        QFile file(notePath);
        if (file.open(QIODevice::ReadOnly))
            temporary = LibraryFolder::readSavingNote(file.read(512));
    }
    static const QRegularExpression staging(QStringLiteral(
        "^\\.earlier-library-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (temporary && entry.isFile() && !entry.isSymLink()) {
            if (isNotedTemporary(folder, name, *temporary))
                QFile::remove(entry.filePath());
        } else if (staging.match(name).hasMatch()) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else if (entry.isSymLink())
                QFile::remove(entry.filePath());
        }
    }
    QFile::remove(notePath);
}

// Files in "Samples" and "Sources" that no record names. They may be the
// user's only copy of something, so they are never deleted on a guess; the
// log says how many there are. Runs on a worker: the folders may be large.
void reportUnnamedFiles(const QString &root, const QSet<QString> &sampleFiles, const QSet<QString> &sourceFiles)
{
    const auto count = [](const QString &folder, const QSet<QString> &named, bool skipOverviews) {
        qint64 unnamed = 0;
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (skipOverviews && name.endsWith(QLatin1String(".overview")))
                continue;
            if (!named.contains(name))
                ++unnamed;
        }
        return unnamed;
    };
    const qint64 samples = count(QDir(root).filePath(LibraryFolder::samplesFolderName), sampleFiles, false);
    const qint64 sources = count(QDir(root).filePath(LibraryFolder::sourcesFolderName), sourceFiles, true);
    if (samples + sources > 0)
        qInfo().noquote() << QStringLiteral("%1 file(s) in “Samples” and %2 in “Sources” are named by no record; "
                                            "they are left where they are.")
                                 .arg(samples)
                                 .arg(sources);
}

} // namespace

LibraryStore::LoadResult LibraryStore::readLibrary(const QString &root, const QString &path)
{
    LoadResult result = [&]() -> LoadResult {
        // A save of this library by another store of the process comes first,
        // and its temporary file is no leftover.
        DocumentSaver::waitForWritersOf(path);
        removeLeftovers(root);
        if (!exists(path))
            return {LibraryContent::firstLaunch(), std::nullopt};

        std::optional<LibraryDocument> decoded;
        std::optional<QString> error;
        std::shared_ptr<DocumentBase> base;
        DocumentSpans spans;
        {
            auto bytes = readWholeFile(path);
            if (!bytes)
                return {{}, kLoadErrorPrefix + bytes.error() + QLatin1Char(')')};
            base = std::make_shared<DocumentBase>(DocumentBase::adopt(bytes->fd, qint64(bytes->size)));

            auto document = decodeLibraryDocument(bytes->view(), bytes->capacity, spans);
            if (!document)
                return {{}, kLoadErrorPrefix + document.error().message + QLatin1Char(')')};

            // The next save writes version 2 over the only copy of the version-1
            // document: it may do so only once the backup exists. Without one the
            // library is shown but never saved, and the banner says why.
            if (document->isVersion1()) {
                if (auto kept = writeVersion1Backup(QDir(root).filePath(LibraryFolder::version1BackupName), bytes->view());
                    !kept)
                    error = kLoadErrorPrefix
                        + QStringLiteral("The backup “%1” of the earlier library format couldn't be written: %2")
                              .arg(LibraryFolder::version1BackupName, kept.error())
                        + QLatin1Char(')');
            }
            decoded = std::move(*document);
        }
        return {LibraryContent::fromDocument(std::move(*decoded)), std::move(error), std::move(base), std::move(spans)};
    }();
    // A folder that can't be written is told at start, not at the first save.
    if (!result.error) {
        if (const std::optional<QString> reason = whyUnwritable(root, path))
            result.error = kReadOnlyPrefix + *reason + QLatin1Char(')');
    }
    return result;
}

void LibraryStore::load()
{
    takeLoaded(readLibrary(m_rootURL, documentPath()));
}

void LibraryStore::setBackgroundLoadHook(std::function<void()> hook)
{
    std::lock_guard guard(backgroundLoadHook().mutex);
    backgroundLoadHook().hook = std::move(hook);
}

void LibraryStore::loadInBackground()
{
    m_isLoading = true;
    // The worker gets values only; its result comes back to this thread,
    // and is dropped when the store is gone by then.
    QtConcurrent::run([root = m_rootURL, path = documentPath()] {
        std::function<void()> hook;
        {
            std::lock_guard guard(backgroundLoadHook().mutex);
            hook = backgroundLoadHook().hook;
        }
        if (hook)
            hook();
        LoadResult result = readLibrary(root, path);
        // The records' order for the writer is taken here too, off the GUI
        // thread.
        if (!result.error && result.base && result.base->isOpen())
            result.loaded = LibraryChange::loaded(result.content);
        return result;
    }).then(this, [this](QFuture<LoadResult> done) {
        // Taken out, not copied: the future would otherwise keep a second
        // copy of the whole library for as long as it lives.
        takeLoaded(done.takeResult());
        m_isLoading = false;
        Q_EMIT loadingChanged();
        // The screens have taken the library in: what the load and they
        // freed goes back to the system.
        (void)QtConcurrent::run(&common::passingWork(), common::returnFreedHeap);
    });
}

void LibraryStore::takeLoaded(LoadResult result)
{
    // The library's lock couldn't be taken: openReadOnly() said why.
    if (!result.error && m_readOnlyReason)
        result.error = kReadOnlyPrefix + *m_readOnlyReason + QLatin1Char(')');
    // The first load has nothing to compare its records with, and the
    // writer is told of every record below: the large lists go in as they
    // are, without marking each record.
    const bool first = m_content.samples.empty() && m_content.sources.empty();
    std::vector<Sample> samples;
    std::vector<SourceAudio> sources;
    if (first) {
        samples = std::move(result.content.samples);
        sources = std::move(result.content.sources);
    }
    setContent(std::move(result.content));
    if (!samples.empty()) {
        m_content.samples = std::move(samples);
        m_sampleIndex.rebuild(m_content.samples);
        notifySamplesChanged(SampleChange::everything());
    }
    if (!sources.empty()) {
        m_content.sources = std::move(sources);
        Q_EMIT sourcesChanged();
    }
    setLoadError(std::move(result.error));
    if (m_loadError)
        return;
    // The writer checks the records' text in the document as loaded while
    // the user looks at it, so that the first edit is written as fast as the
    // next. Without that document (none yet, or it couldn't be held open) it
    // is given every record instead.
    const bool based = result.base && result.base->isOpen();
    LibraryChange whole = result.loaded ? std::move(*result.loaded)
        : based                         ? LibraryChange::loaded(m_content)
                                        : LibraryChange::whole(m_content);
    m_sampleMarks = {{}, false, QSet<QUuid>(whole.samples.repeated.keyBegin(), whole.samples.repeated.keyEnd())};
    m_sourceMarks = {{}, false, QSet<QUuid>(whole.sources.repeated.keyBegin(), whole.sources.repeated.keyEnd())};
    if (based)
        m_saver->prime(std::move(whole), std::move(*result.base), std::move(result.spans));
    else
        m_saver->prime(std::move(whole));
    if (!QFileInfo::exists(documentPath()))
        return;
    // The worker lists the library's files and compares them with the
    // records' file names. It only reads: quitting doesn't wait for it.
    QStringList sampleFiles;
    sampleFiles.reserve(qsizetype(m_content.samples.size()));
    for (const Sample &sample : m_content.samples)
        sampleFiles << sample.fileName;
    QStringList sourceFiles;
    for (const SourceAudio &source : m_content.sources)
        sourceFiles << source.fileName;
    (void)QtConcurrent::run(&common::passingWork(), [root = m_rootURL, sampleFiles = std::move(sampleFiles), sourceFiles = std::move(sourceFiles)] {
        reportUnnamedFiles(root, QSet<QString>(sampleFiles.begin(), sampleFiles.end()),
                           QSet<QString>(sourceFiles.begin(), sourceFiles.end()));
    });
}

void LibraryStore::openReadOnly(const QString &reason)
{
    m_readOnlyReason = reason;
    if (!m_loadError)
        setLoadError(kReadOnlyPrefix + reason + QLatin1Char(')'));
}

void LibraryStore::reload()
{
    m_overviewCache.clear();
    waitForSaves();
    m_saver->clear();
    load();
}

template <typename Record>
RecordListChange<Record> LibraryStore::takeListChange(const std::vector<Record> &records, ChangeMarks &marks,
                                                       const RecordIndex *index)
{
    // In proportion to the edit: the order only when it changed otherwise
    // than by appending, and only the records marked.
    RecordListChange<Record> change;
    change.count = records.size();
    if (marks.all || marks.reordered) {
        std::vector<QUuid> &order = change.order.emplace();
        order.reserve(records.size());
        for (const Record &record : records)
            order.push_back(record.id);
    } else {
        change.appended = std::move(marks.appended);
    }
    if (marks.all) {
        change.changed.reserve(qsizetype(records.size()));
        for (const Record &record : records) {
            if (marks.repeated.contains(record.id))
                change.repeated[record.id].push_back(record);
            else
                change.changed.insert(record.id, record);
        }
    } else if (index && !index->hasRepeats() && marks.repeated.isEmpty()) {
        // Each id one record: the marked ones are looked up.
        for (const QUuid &id : std::as_const(marks.changed))
            if (const std::optional<std::size_t> at = index->find(records, id))
                change.changed.insert(id, records[*at]);
    } else if (!marks.changed.isEmpty() || !marks.repeated.isEmpty()) {
        qsizetype remaining = marks.changed.size();
        for (const Record &record : records) {
            if (marks.repeated.contains(record.id)) {
                change.repeated[record.id].push_back(record);
            } else if (remaining > 0 && marks.changed.contains(record.id)) {
                change.changed.insert(record.id, record);
                --remaining;
            }
            if (remaining == 0 && marks.repeated.isEmpty())
                break;
        }
    }
    marks.changed.clear();
    marks.all = false;
    marks.reordered = false;
    marks.appended.clear();
    return change;
}

LibraryChange LibraryStore::takeChange()
{
    LibraryChange change;
    change.samples = takeListChange(m_content.samples, m_sampleMarks, &m_sampleIndex);
    change.sources = takeListChange(m_content.sources, m_sourceMarks);
    change.folders = m_content.folders;
    change.sets = m_content.sets;
    change.protectedSlots = m_content.protectedSlots;
    change.imports = m_content.imports;
    return change;
}

void LibraryStore::save(std::function<void(bool durable)> done)
{
    // Before the load is in, the store holds none of the library: a save
    // would write an empty library over it.
    if (m_loadError || m_isLoading) {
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
    // An outcome may ask for the whole library to be saved: that save is
    // waited for too, even when it is written (or fails) before the saver is
    // asked whether it is busy.
    for (;;) {
        m_saver->waitUntilIdle();
        const quint64 whole = m_wholeSave;
        takeSaveOutcomes();
        if (m_wholeSave == whole && !m_saver->isBusy())
            break;
    }
}

bool LibraryStore::hasSavesToWrite() const
{
    return !m_waitingSaves.empty() || m_saver->isWriting();
}

void LibraryStore::waitForSavesWritten()
{
    do {
        m_saver->waitUntilWritten();
        takeSaveOutcomes();
    } while (m_saver->isWriting());
}

void LibraryStore::takeSaveOutcomes()
{
    const std::vector<DocumentSaver::Outcome> outcomes = m_saver->takeOutcomes();
    for (const DocumentSaver::Outcome &outcome : outcomes) {
        if (outcome.needsWhole) {
            // The writer could not copy the records it wasn't given (the
            // document it copies from was changed meanwhile): it gets every
            // record, once, and the saves waiting get that save's outcome.
            if (outcome.generation > m_wholeSave && !m_loadError && !m_isLoading) {
                m_sampleMarks.all = true;
                m_sourceMarks.all = true;
                m_wholeSave = m_saver->save(takeChange());
            }
            if (outcome.generation < m_wholeSave) {
                for (WaitingSave &waiting : m_waitingSaves)
                    if (waiting.generation <= outcome.generation)
                        waiting.generation = m_wholeSave;
                continue;
            }
        }
        if (outcome.error || outcome.needsWhole) {
            const QString line = QStringLiteral("Couldn't save library: ")
                + outcome.error.value_or(QStringLiteral("A record of the library is missing."));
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
                waiting.done(!outcome.error && !outcome.needsWhole);
        // With nothing else waiting, the document on disk is the library in
        // memory: files it no longer names may go.
        if (!outcome.error && !outcome.needsWhole && m_waitingSaves.empty() && !m_saver->isBusy())
            deleteKeptFiles();
    }
    if (!isSaving())
        Q_EMIT savingFinished();
}

void LibraryStore::deleteWhenUnnamed(std::vector<FileToDelete> files, bool durable)
{
    if (files.empty())
        return;
    if (!durable) {
        std::move(files.begin(), files.end(), std::back_inserter(m_filesToDelete));
        return;
    }
    // The library may have changed while the document was written, and a
    // hand-edited or merged document may let two records share one file: a
    // file stays while a record still names it.
    QSet<QString> sampleFiles;
    QSet<QString> sourceFiles;
    QSet<QString> sourceIDs;
    const auto needs = [&](FileToDelete::Kind kind) {
        return std::any_of(files.begin(), files.end(), [&](const FileToDelete &f) { return f.kind == kind; });
    };
    if (needs(FileToDelete::Kind::sampleAudio))
        for (const Sample &sample : m_content.samples)
            sampleFiles.insert(sample.fileName);
    if (needs(FileToDelete::Kind::sourceAudio) || needs(FileToDelete::Kind::overview))
        for (const SourceAudio &source : m_content.sources) {
            sourceFiles.insert(source.fileName);
            sourceIDs.insert(common::uuidString(source.id));
        }
    for (const FileToDelete &file : files) {
        const QSet<QString> &named = file.kind == FileToDelete::Kind::sampleAudio ? sampleFiles
            : file.kind == FileToDelete::Kind::sourceAudio                        ? sourceFiles
                                                                                  : sourceIDs;
        if (!named.contains(file.name))
            QFile::remove(file.path);
    }
}

void LibraryStore::deleteKeptFiles()
{
    if (m_filesToDelete.empty() || !mayChangeLibraryFiles())
        return;
    deleteWhenUnnamed(std::exchange(m_filesToDelete, {}), true);
}

} // namespace tarnwick::library
