#include "library/documentsaver.h"

#include "common/heap.h"
#include "library/libraryfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <sys/stat.h>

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
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// Notes which file the open QSaveFile writes (its device and inode: the
// temporary file may have no name until it is put in place) so that the next
// load removes it should the save be cut short. A plain write: a torn note
// names no file and removes nothing.
void noteTemporary(const QString &notePath, const QSaveFile &file)
{
    struct stat info{};
    if (::fstat(file.handle(), &info) != 0)
        return;
    QFile note(notePath);
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        note.write(QByteArray::number(quint64(info.st_dev)) + ' ' + QByteArray::number(quint64(info.st_ino)) + '\n');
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
    m_wake.notify_all();
    m_thread.join();
}

void DocumentSaver::prime(LibraryChange change)
{
    submit(std::move(change), false);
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
        if (m_pending) {
            m_pending->change.merge(std::move(change));
            m_pending->write = m_pending->write || write;
        } else {
            m_pending = Job{std::move(change), 0, write};
        }
        m_pending->generation = m_generation;
    }
    m_wake.notify_all();
}

void DocumentSaver::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_writing; });
}

bool DocumentSaver::isBusy() const
{
    std::lock_guard guard(m_mutex);
    return m_pending || m_writing;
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
        }

        m_writer.apply(std::move(job.change));
        std::optional<QString> error;
        // Taking in a whole library (after a load) freed a copy of every
        // record, which glibc would keep.
        if (!job.write)
            common::returnFreedHeap();
        if (job.write) {
            error = writeDocument();
        }

        {
            // The outcome is queued in the same step that makes the saver idle:
            // whoever waited for idle finds it, and whoever is told below finds
            // the saver idle, unless a newer save has begun (which tells again).
            std::lock_guard guard(m_mutex);
            if (job.write)
                m_outcomes.push_back({job.generation, std::move(error)});
            m_writing = false;
        }
        m_idle.notify_all();
        if (m_notify)
            m_notify();
    }
}

std::optional<QString> DocumentSaver::writeDocument()
{
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("The folder “%1” couldn't be created.").arg(m_folder);
    QSaveFile file(m_documentPath);
    // The writer hands over large pieces; a buffer would only copy them again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const QString notePath = QDir(m_folder).filePath(LibraryFolder::savingNoteName);
    noteTemporary(notePath, file);
    const std::optional<QString> error = writeOpenDocument(file);
    QFile::remove(notePath);
    return error;
}

std::optional<QString> DocumentSaver::writeOpenDocument(QSaveFile &file)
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
    // What the next start can't read is never written.
    const qint64 largest = largestDocumentSize();
    qint64 total = 0;
    bool tooLarge = false;
    const auto written = m_writer.write([&](std::string_view piece) {
        total += qint64(piece.size());
        if (total > largest) {
            tooLarge = true;
            return false;
        }
        return file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
    });
    if (!written) {
        // Nothing replaces the document: the earlier one stays as it was.
        const QString reason = tooLarge ? tooLargeMessage(largest)
            : written.error()           ? written.error()->message
                                        : file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace tarnwick::library
