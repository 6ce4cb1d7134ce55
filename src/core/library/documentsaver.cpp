#include "library/documentsaver.h"

#include "common/heap.h"
#include "common/nativefile.h"
#include "library/libraryfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::library {

namespace {

// Every saver of the process, by the document it writes.
struct Registry
{
    std::mutex mutex;
    QMultiHash<QString, DocumentSaver *> savers;
    // Apart: writer threads read the hook while a waiter holds `mutex`.
    std::mutex hookMutex;
    std::function<void()> writeHook;
    std::function<void()> checkHook;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// The name the open file `info` has in `folder`, where QSaveFile gave its
// temporary file one from the start (the file system has no unnamed
// temporary files); none when it has none.
std::optional<QString> temporaryName(const QString &folder, const struct stat &info)
{
    if (info.st_nlink == 0)
        return std::nullopt;
    const QDir dir(folder);
    const QStringList names = dir.entryList({LibraryFolder::documentName + QStringLiteral(".*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        struct stat named{};
        if (LibraryFolder::isSaveTemporaryName(name)
            && ::lstat(QFile::encodeName(dir.filePath(name)).constData(), &named) == 0 && S_ISREG(named.st_mode)
            && named.st_dev == info.st_dev && named.st_ino == info.st_ino)
            return name;
    }
    return std::nullopt;
}

// Puts `text` in the saving note at `path`, a regular file of its own: what
// else is found under the name (a link, a FIFO, a second name of another
// file, the document's among them) is taken away by its name, never written
// through, truncated or waited for. A plain write: a torn note lacks its last
// field or its line's end and removes nothing. Whether it was written.
bool writeNote(const QString &path, const QByteArray &text)
{
    const QByteArray native = QFile::encodeName(path);
    const auto ownRegularFile = [](const struct stat &info) { return S_ISREG(info.st_mode) && info.st_nlink <= 1; };
    struct stat named{};
    if (::lstat(native.constData(), &named) == 0 && !ownRegularFile(named) && ::unlink(native.constData()) != 0)
        return false;
    int fd = -1;
    do
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat opened{};
    // Something put under the name since it was looked at is left alone.
    const bool written = ::fstat(fd, &opened) == 0 && ownRegularFile(opened) && ::ftruncate(fd, 0) == 0
        && common::writeAll(fd, text) == 0;
    ::close(fd);
    return written;
}

// Notes which file the open QSaveFile writes so that the next load removes it
// should the save be cut short: its device, inode and the inode's generation.
// The temporary file often has no name and goes with the process, and its
// inode number is then handed to the next file made in the folder (the next
// start's lock file, as often as not) within the same clock tick, so neither
// the number nor a time tells that file from ours; the generation, drawn anew
// for every inode made, does. Where the file system has none but the file has
// its name from the start, a kill at any point of the write leaves it under
// that name: it is noted by that name, which nothing else in the folder is
// given while the library is held. Where it has neither, nothing is noted yet
// (see noteWrittenTemporary()). Whether it was noted.
bool noteTemporary(const QString &folder, const QString &notePath, const QSaveFile &file)
{
    struct stat info{};
    if (::fstat(file.handle(), &info) != 0)
        return false;
    LibraryFolder::SavingNote noted;
    noted.device = quint64(info.st_dev);
    noted.inode = quint64(info.st_ino);
    noted.generation = LibraryFolder::inodeGeneration(file.handle());
    if (!noted.generation) {
        const std::optional<QString> name = temporaryName(folder, info);
        if (!name)
            return false;
        noted.name = *name;
    }
    return writeNote(notePath, LibraryFolder::savingNoteText(noted));
}

// Where the file system keeps no generation (tmpfs, network and FUSE file
// systems), the file is noted once the document is written whole, before it
// is named and put in place, by what it then holds: a file given its inode
// number later shares its name's shape, size, time of last write to the
// nanosecond and both ends of its text only if it is the very file. A save
// cut short before this leaves a file without a name, which goes with the
// process.
void noteWrittenTemporary(const QString &notePath, const QSaveFile &file)
{
    struct stat info{};
    if (::fstat(file.handle(), &info) != 0)
        return;
    const std::optional<QByteArray> digest = LibraryFolder::contentDigest(file.handle(), qint64(info.st_size));
    if (!digest)
        return;
    LibraryFolder::SavingNote noted;
    noted.device = quint64(info.st_dev);
    noted.inode = quint64(info.st_ino);
    noted.size = qint64(info.st_size);
    noted.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    noted.digest = *digest;
    writeNote(notePath, LibraryFolder::savingNoteText(noted));
}

QString tooLargeMessage(qint64 largest)
{
    const QString size = largest >= (qint64(1) << 30) && largest % (qint64(1) << 30) == 0
        ? QStringLiteral("%1 GiB").arg(largest >> 30)
        : QStringLiteral("%1 bytes").arg(largest);
    return QStringLiteral("The library has grown larger than %1, the most a library file can hold. "
                          "Remove samples or recordings so that it can be saved again.")
        .arg(size);
}

} // namespace

DocumentSaver::DocumentSaver(QString folder, QString documentPath, std::function<void()> notify)
    : m_folder(std::move(folder))
    , m_documentPath(std::move(documentPath))
    , m_notify(std::move(notify))
{
    {
        std::lock_guard guard(registry().mutex);
        registry().savers.insert(m_documentPath, this);
    }
    m_thread = std::thread([this] { run(); });
}

DocumentSaver::~DocumentSaver()
{
    {
        std::lock_guard guard(registry().mutex);
        registry().savers.remove(m_documentPath, this);
    }
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    // Checking a loaded library's texts only spares later saves work: no
    // reason to make quitting wait for it.
    m_writer.stopChecking();
    m_wake.notify_all();
    m_thread.join();
}

void DocumentSaver::prime(LibraryChange change, DocumentBase base, DocumentSpans spans)
{
    {
        std::lock_guard guard(m_mutex);
        // The library as loaded replaces whatever was waiting; a save asked
        // for is still written, with it.
        const bool write = m_pending && m_pending->write;
        m_pending = Job{Primed{std::move(change), std::move(base), std::move(spans)}, std::nullopt, m_generation, write};
    }
    m_wake.notify_all();
}

quint64 DocumentSaver::save(LibraryChange change)
{
    submit(std::move(change), true);
    std::lock_guard guard(m_mutex);
    return m_generation;
}

void DocumentSaver::submit(LibraryChange change, bool write)
{
    {
        std::lock_guard guard(m_mutex);
        if (write)
            ++m_generation;
        if (m_pending && m_pending->change) {
            m_pending->change->merge(std::move(change));
            m_pending->write = m_pending->write || write;
        } else if (m_pending) {
            m_pending->change = std::move(change);
            m_pending->write = m_pending->write || write;
        } else {
            m_pending = Job{std::nullopt, std::move(change), 0, write};
        }
        m_pending->generation = m_generation;
    }
    m_wake.notify_all();
}

void DocumentSaver::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_writing && !m_telling; });
}

bool DocumentSaver::isBusy() const
{
    std::lock_guard guard(m_mutex);
    return m_pending || m_writing;
}

void DocumentSaver::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !isWritingLocked() && !m_telling; });
}

bool DocumentSaver::isWriting() const
{
    std::lock_guard guard(m_mutex);
    return isWritingLocked();
}

bool DocumentSaver::isWritingLocked() const
{
    return (m_pending && m_pending->write) || (m_writing && m_writingDocument);
}

void DocumentSaver::clear()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_writing; });
    // The writer thread waits for work and touches nothing meanwhile.
    m_writer.clear();
}

std::vector<DocumentSaver::Outcome> DocumentSaver::takeOutcomes()
{
    std::lock_guard guard(m_mutex);
    return std::exchange(m_outcomes, {});
}

void DocumentSaver::waitForWritersOf(const QString &documentPath)
{
    std::lock_guard guard(registry().mutex);
    for (DocumentSaver *saver : registry().savers.values(documentPath))
        saver->waitUntilIdle();
}

void DocumentSaver::waitForAllWriters()
{
    std::lock_guard guard(registry().mutex);
    for (DocumentSaver *saver : std::as_const(registry().savers))
        saver->waitUntilIdle();
}

void DocumentSaver::setWriteHook(std::function<void()> hook)
{
    std::lock_guard guard(registry().hookMutex);
    registry().writeHook = std::move(hook);
}

void DocumentSaver::setCheckHook(std::function<void()> hook)
{
    std::lock_guard guard(registry().hookMutex);
    registry().checkHook = std::move(hook);
}

void DocumentSaver::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_pending || m_stopping; });
            if (!m_pending)
                return;
            job = std::move(*m_pending);
            m_pending.reset();
            m_writing = true;
            m_writingDocument = job.write;
        }

        if (job.primed) {
            std::function<void()> hook;
            {
                std::lock_guard guard(registry().hookMutex);
                hook = registry().checkHook;
            }
            if (hook)
                hook();
        }
        if (job.primed)
            m_writer.prime(std::move(job.primed->change), std::move(job.primed->base), std::move(job.primed->spans));
        if (job.change)
            m_writer.apply(std::move(*job.change));
        Written written;
        // Taking in a whole library (after a load) freed what checking it
        // took, which glibc would keep.
        if (!job.write)
            common::returnFreedHeap();
        if (job.write)
            written = writeDocument();

        {
            // The outcome is queued in the same step that makes the saver idle:
            // whoever waited for idle finds it, and whoever is told below finds
            // the saver idle, unless a newer save has begun (which tells again).
            std::lock_guard guard(m_mutex);
            if (job.write)
                m_outcomes.push_back({job.generation, std::move(written.error), written.needsWhole});
            m_writing = false;
            m_writingDocument = false;
            m_telling = true;
        }
        if (m_notify)
            m_notify();
        {
            // Whoever waits until idle finds the outcome told by then: the
            // events that take it in are already queued.
            std::lock_guard guard(m_mutex);
            m_telling = false;
        }
        m_idle.notify_all();
    }
}

DocumentSaver::Written DocumentSaver::writeDocument()
{
    if (!QDir().mkpath(m_folder))
        return {QStringLiteral("The folder “%1” couldn't be created.").arg(m_folder)};
    QSaveFile file(m_documentPath);
    // The text goes straight to the file's descriptor; a buffer would only
    // copy it again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {file.errorString()};
    const QString notePath = QDir(m_folder).filePath(LibraryFolder::savingNoteName);
    const bool noted = noteTemporary(m_folder, notePath, file);
    Written written = writeOpenDocument(file, noted ? QString() : notePath);
    QFile::remove(notePath);
    return written;
}

namespace {

// Writes into the open temporary file's descriptor. Runs of the base are
// read into memory and written like the rest: copy_file_range(2) measured
// slower here (ext4 splices page by page).
class FileSink : public LibraryDocumentWriter::Sink
{
public:
    FileSink(int fd, qint64 largest)
        : m_fd(fd)
        , m_largest(largest)
    {
    }

    bool write(std::string_view piece) override
    {
        if (!take(piece.size()))
            return false;
        while (!piece.empty()) {
            const ssize_t done = ::write(m_fd, piece.data(), piece.size());
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                m_error = done < 0 ? qt_error_string(errno) : qt_error_string(EIO);
                return false;
            }
            piece.remove_prefix(std::size_t(done));
        }
        return true;
    }

    bool tooLarge() const { return m_tooLarge; }
    qint64 total() const { return m_total; }
    const QString &error() const { return m_error; }

private:
    // What the next start can't read is never written.
    bool take(quint64 count)
    {
        m_total += qint64(count);
        if (m_total > m_largest) {
            m_tooLarge = true;
            return false;
        }
        return true;
    }

    int m_fd;
    qint64 m_largest;
    qint64 m_total = 0;
    bool m_tooLarge = false;
    QString m_error;
};

} // namespace

DocumentSaver::Written DocumentSaver::writeOpenDocument(QSaveFile &file, const QString &notePath)
{
    {
        std::function<void()> hook;
        {
            std::lock_guard guard(registry().hookMutex);
            hook = registry().writeHook;
        }
        if (hook)
            hook();
    }
    const qint64 largest = largestDocumentSize();
    FileSink sink(file.handle(), largest);
    const auto written = m_writer.write(sink);
    if (!written) {
        // Nothing replaces the document: the earlier one stays as it was.
        file.cancelWriting();
        using Kind = LibraryDocumentWriter::Failure::Kind;
        if (written.error().kind == Kind::needsWhole)
            return {std::nullopt, true};
        if (sink.tooLarge())
            return {tooLargeMessage(largest)};
        if (written.error().kind == Kind::record && written.error().error)
            return {written.error().error->message};
        return {sink.error().isEmpty() ? file.errorString() : sink.error()};
    }
    if (!notePath.isEmpty())
        noteWrittenTemporary(notePath, file);
    struct stat temporary{};
    const bool known = ::fstat(file.handle(), &temporary) == 0;
    if (!file.commit())
        return {file.errorString()};
    // Later saves copy from the document just written: the very file, read
    // back through a descriptor of its own, adopted after the rename so that
    // only a change made to it later counts.
    DocumentBase base;
    const int fd = known ? ::open(QFile::encodeName(m_documentPath).constData(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat placed{};
    if (fd >= 0 && ::fstat(fd, &placed) == 0 && placed.st_dev == temporary.st_dev && placed.st_ino == temporary.st_ino)
        base = DocumentBase::adopt(fd, sink.total());
    else if (fd >= 0)
        ::close(fd);
    m_writer.written(std::move(base));
    return {};
}

} // namespace tarnwick::library
