#include "library/librarylock.h"

#include "common/filenames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::library {

namespace {

QString quittingPath(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(LibraryLock::quittingFileName));
}

// The process id a quitting note names; none when there is no readable one.
std::optional<qint64> quittingProcess(const QString &folder)
{
    QFile note(quittingPath(folder));
    if (!note.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool read = false;
    const qint64 pid = note.read(32).trimmed().toLongLong(&read);
    return read && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

// Why nothing can be written in `folder`: what the system says when a small
// file is made there and written.
QString whyUnwritable(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".library-probe-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    if (probe.write(QByteArray(64, ' ')) != 64 || !probe.flush())
        return probe.errorString();
    return QStringLiteral("The lock file “%1” couldn't be written.").arg(QString::fromLatin1(LibraryLock::fileName));
}

struct TakeOverHook
{
    std::mutex mutex;
    std::function<void()> hook;
};

TakeOverHook &takeOverHook()
{
    static TakeOverHook instance;
    return instance;
}

// The system's locks as QLockFile takes them on the file it holds: flock for
// processes on this machine, a record lock for those on a network share.
bool lockNatively(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &whole) == 0;
}

enum class TakeOver {
    // The stale file is gone: a fresh lock can be made.
    removed,
    // The name now leads to another file than the one locked: look again.
    replaced,
    // A process holds the file, or it can't be opened.
    held,
};

// Removes the lock file no process holds. Its name is looked up twice, to
// open and to remove, and another start may take the same stale file over in
// between and put its fresh lock in its place: the file is removed only while
// the system lock on the descriptor is held and the name still leads to that
// very file. (QLockFile::removeStaleLockFile() removes whatever the name
// leads to then, a fresh lock of another start included.)
TakeOver removeStaleLockFile(const QString &path)
{
    // QLockFile::tryLock() takes the file of a process that has ended over
    // by itself, without that check, while it holds "<name>.rmlock": taking
    // one over here holds it too, so that the two never interleave. Taking a
    // file over is a matter of microseconds; a start that waits longer finds
    // the file taken.
    QLockFile removing(path + QStringLiteral(".rmlock"));
    if (!removing.tryLock(500))
        return TakeOver::held;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? TakeOver::replaced : TakeOver::held;
    {
        std::function<void()> hook;
        {
            std::lock_guard guard(takeOverHook().mutex);
            hook = takeOverHook().hook;
        }
        if (hook)
            hook();
    }
    TakeOver result = TakeOver::held;
    if (lockNatively(fd)) {
        struct stat locked{};
        struct stat named{};
        if (::fstat(fd, &locked) == 0 && ::stat(native.constData(), &named) == 0 && locked.st_dev == named.st_dev
            && locked.st_ino == named.st_ino)
            result = ::unlink(native.constData()) == 0 || errno == ENOENT ? TakeOver::removed : TakeOver::held;
        else
            result = TakeOver::replaced;
    }
    ::close(fd);
    return result;
}

} // namespace

void LibraryLock::setTakeOverHook(std::function<void()> hook)
{
    std::lock_guard guard(takeOverHook().mutex);
    takeOverHook().hook = std::move(hook);
}

LibraryLock::LibraryLock(std::unique_ptr<QLockFile> file, QString folder)
    : m_file(std::move(file))
    , m_folder(std::move(folder))
{
}

LibraryLock::LibraryLock(LibraryLock &&other) noexcept
    : m_file(std::move(other.m_file))
    , m_folder(std::move(other.m_folder))
    , m_quitting(std::exchange(other.m_quitting, false))
{
}

LibraryLock &LibraryLock::operator=(LibraryLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_file = std::move(other.m_file);
        m_folder = std::move(other.m_folder);
        m_quitting = std::exchange(other.m_quitting, false);
    }
    return *this;
}

LibraryLock::~LibraryLock()
{
    release();
}

void LibraryLock::release()
{
    if (!m_file)
        return;
    m_file.reset();
    // Only after the lock is free: a start that saw the note meanwhile waits
    // for the lock and then finds it free.
    if (m_quitting && quittingProcess(m_folder) == qint64(::getpid()))
        QFile::remove(quittingPath(m_folder));
    m_quitting = false;
}

void LibraryLock::markQuitting()
{
    if (!m_file || m_quitting)
        return;
    m_quitting = true;
    // A plain write: a note that can't be written only makes a start meanwhile
    // refuse as it would have anyway.
    QFile note(quittingPath(m_folder));
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        note.write(QByteArray::number(qint64(::getpid())) + '\n');
}

void LibraryLock::clearQuitting()
{
    if (!m_file || !m_quitting)
        return;
    m_quitting = false;
    if (quittingProcess(m_folder) == qint64(::getpid()))
        QFile::remove(quittingPath(m_folder));
}

std::expected<LibraryLock, LibraryLockFailure> LibraryLock::acquire(const QString &folder)
{
    if (auto made = common::makeFolders(folder); !made)
        return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, made.error()});
    const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
    auto file = std::make_unique<QLockFile>(path);
    // Held for the life of the process: never stale by age while its owner
    // runs. Whether anyone still holds it is asked below instead.
    file->setStaleLockTime(0);
    bool unreadableSeen = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (file->tryLock(0)) {
            // A note left by a holder that died while quitting.
            if (quittingProcess(folder) != qint64(::getpid()))
                QFile::remove(quittingPath(folder));
            return LibraryLock(std::move(file), folder);
        }
        if (file->error() != QLockFile::LockFailedError)
            return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, whyUnwritable(folder)});

        qint64 pid = 0;
        QString host;
        QString application;
        if (!file->getLockInfo(&pid, &host, &application) && !unreadableSeen) {
            // Empty or unreadable: a start killed before it wrote the file,
            // or one that is writing it right now. Give the latter a moment.
            unreadableSeen = true;
            QThread::msleep(100);
            continue;
        }
        // A running holder keeps the file locked by the system as well; the
        // file goes only when no process does, whatever it says.
        if (removeStaleLockFile(path) != TakeOver::held)
            continue;
        const std::optional<qint64> quitting = quittingProcess(folder);
        if (quitting && pid > 0 && *quitting == pid)
            return std::unexpected(LibraryLockFailure{LibraryLockError::quitting, {}});
        return std::unexpected(LibraryLockFailure{LibraryLockError::inUse, {}});
    }
    return std::unexpected(LibraryLockFailure{LibraryLockError::inUse, {}});
}

} // namespace tarnwick::library
