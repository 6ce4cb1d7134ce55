#include "library/librarylock.h"

#include "common/filenames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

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

struct Hook
{
    std::mutex mutex;
    std::function<void()> hook;

    void run()
    {
        std::function<void()> copy;
        {
            std::lock_guard guard(mutex);
            copy = hook;
        }
        if (copy)
            copy();
    }
};

Hook &createHook()
{
    static Hook instance;
    return instance;
}

Hook &takeOverHook()
{
    static Hook instance;
    return instance;
}

Hook &releaseHook()
{
    static Hook instance;
    return instance;
}

QString lockPath(const QString &folder)
{
    return QDir(folder).filePath(QString::fromLatin1(LibraryLock::fileName));
}

// What QLockFile writes into its file, so that QLockFile::getLockInfo() (and
// an earlier version of the application taking the file over) reads this
// one alike: the process id, the program's file name, the host, the
// machine's and the boot's ids, a line each.
QByteArray lockFileContents()
{
    QByteArray program;
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    if (length > 0 && std::size_t(length) < sizeof target) {
        program = QByteArray(target, length);
        if (program.endsWith(" (deleted)"))
            program.chop(10);
        program = program.mid(program.lastIndexOf('/') + 1);
    }
    return QByteArray::number(qint64(::getpid())) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
        + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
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
    // An earlier version of the application (QLockFile::tryLock()) takes the
    // file of a process that has ended over by itself, without that check,
    // while it holds "<name>.rmlock": taking one over here holds it too, so
    // that the two never interleave. Taking a file over is a matter of
    // microseconds; a start that waits longer finds the file taken.
    QLockFile removing(path + QStringLiteral(".rmlock"));
    if (!removing.tryLock(500))
        return TakeOver::held;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? TakeOver::replaced : TakeOver::held;
    takeOverHook().run();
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

void LibraryLock::setCreateHook(std::function<void()> hook)
{
    std::lock_guard guard(createHook().mutex);
    createHook().hook = std::move(hook);
}

void LibraryLock::setTakeOverHook(std::function<void()> hook)
{
    std::lock_guard guard(takeOverHook().mutex);
    takeOverHook().hook = std::move(hook);
}

void LibraryLock::setReleaseHook(std::function<void()> hook)
{
    std::lock_guard guard(releaseHook().mutex);
    releaseHook().hook = std::move(hook);
}

LibraryLock::LibraryLock(int fd, QString folder)
    : m_fd(fd)
    , m_folder(std::move(folder))
{
}

LibraryLock::LibraryLock(LibraryLock &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_folder(std::move(other.m_folder))
    , m_quitting(std::exchange(other.m_quitting, false))
{
}

LibraryLock &LibraryLock::operator=(LibraryLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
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
    if (m_fd < 0)
        return;
    // The file goes while the system lock on it is still held, and only
    // while its name still leads to it: no start can take it over meanwhile,
    // and a start that finds the name free once it is gone makes a fresh
    // file that nothing here removes. (QLockFile lets the system lock go
    // first and then removes whatever the name leads to, a fresh lock of a
    // start in between included.) A start that opened this file before it
    // went finds, once it holds it, that the name no longer leads to it.
    const QByteArray native = QFile::encodeName(lockPath(m_folder));
    struct stat held{};
    struct stat named{};
    if (::fstat(m_fd, &held) == 0 && ::lstat(native.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        ::unlink(native.constData());
    releaseHook().run();
    ::close(std::exchange(m_fd, -1));
    // Only after the lock is free: a start that saw the note meanwhile waits
    // for the lock and then finds it free.
    if (m_quitting && quittingProcess(m_folder) == qint64(::getpid()))
        QFile::remove(quittingPath(m_folder));
    m_quitting = false;
}

void LibraryLock::markQuitting()
{
    if (m_fd < 0 || m_quitting)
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
    if (m_fd < 0 || !m_quitting)
        return;
    m_quitting = false;
    if (quittingProcess(m_folder) == qint64(::getpid()))
        QFile::remove(quittingPath(m_folder));
}

std::expected<LibraryLock, LibraryLockFailure> LibraryLock::acquire(const QString &folder)
{
    if (auto made = common::makeFolders(folder); !made)
        return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, made.error()});
    // The file is made and held here rather than by QLockFile, whose unlock
    // can't remove the file before it lets the system lock go (see release()).
    const QString path = lockPath(folder);
    const QByteArray native = QFile::encodeName(path);
    bool unreadableSeen = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = -1;
        do
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            createHook().run();
            // Locked before anything is written, as QLockFile does it.
            lockNatively(fd);
            if (!writeAll(fd, lockFileContents())) {
                // Nothing is left that would keep the next start out.
                ::unlink(native.constData());
                ::close(fd);
                return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, whyUnwritable(folder)});
            }
            ::fdatasync(fd);
            // A note left by a holder that died while quitting.
            if (quittingProcess(folder) != qint64(::getpid()))
                QFile::remove(quittingPath(folder));
            return LibraryLock(fd, folder);
        }
        if (errno != EEXIST)
            return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, whyUnwritable(folder)});

        qint64 pid = 0;
        QString host;
        QString application;
        if (!QLockFile(path).getLockInfo(&pid, &host, &application) && !unreadableSeen) {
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
