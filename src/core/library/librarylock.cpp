#include "library/librarylock.h"

#include "common/filenames.h"
#include "common/nativefile.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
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

// What a lock file (or a quitting note) says of its holder, in the lines
// QLockFile writes: the process id, the program's file name, the host, the
// machine's and the boot's ids; and in one more line, the pid namespace its
// id belongs to (empty in a file of QLockFile or an earlier build).
struct Holder
{
    qint64 pid = 0;
    QByteArray program;
    QByteArray host;
    QByteArray machine;
    QByteArray boot;
    QByteArray pidSpace;
};

// None when `bytes` name no process.
std::optional<Holder> holderIn(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    bool read = false;
    Holder holder;
    holder.pid = lines.constFirst().trimmed().toLongLong(&read);
    if (!read || holder.pid <= 0)
        return std::nullopt;
    holder.program = lines.value(1).trimmed();
    holder.host = lines.value(2).trimmed();
    holder.machine = lines.value(3).trimmed();
    holder.boot = lines.value(4).trimmed();
    holder.pidSpace = lines.value(5).trimmed();
    return holder;
}

// The holder the file at `path` names; none when there is no readable one.
// What isn't a regular file is neither read nor waited for, and a link isn't
// followed.
std::optional<Holder> holderNamedIn(const QString &path)
{
    auto file = common::RegularFile::open(path, 4096, common::RegularFile::Links::refuse);
    if (!file)
        return std::nullopt;
    char bytes[4096];
    const qint64 got = file->read(bytes, qint64(sizeof bytes));
    if (got <= 0)
        return std::nullopt;
    return holderIn(QByteArray(bytes, got));
}

// The process id on the first line of the file at `path`.
std::optional<qint64> processNamedIn(const QString &path)
{
    const std::optional<Holder> holder = holderNamedIn(path);
    return holder ? std::optional<qint64>(holder->pid) : std::nullopt;
}

// The process id a quitting note names; none when there is no readable one.
std::optional<qint64> quittingProcess(const QString &folder)
{
    return processNamedIn(quittingPath(folder));
}

// Removes a quitting note left by a holder that died: a regular file, never
// what a link leads to, a FIFO or a folder put under its name.
void removeLeftNote(const QString &folder)
{
    const QByteArray native = QFile::encodeName(quittingPath(folder));
    struct stat named{};
    if (::lstat(native.constData(), &named) == 0 && S_ISREG(named.st_mode))
        ::unlink(native.constData());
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

// The pid namespace this process runs in ("pid:[4026531836]"): in a sandbox
// (Flatpak, bubblewrap, a container) process ids are its own, and repeat at
// every start. None where it can't be read.
std::optional<QByteArray> ownPidSpace()
{
    char target[256];
    const ssize_t length = ::readlink("/proc/self/ns/pid", target, sizeof target);
    if (length <= 0 || std::size_t(length) >= sizeof target)
        return std::nullopt;
    return QByteArray(target, length);
}

// What QLockFile writes into its file, so that QLockFile::getLockInfo() (and
// an earlier version of the application taking the file over) reads this
// one alike: the process id, the program's file name, the host, the
// machine's and the boot's ids, a line each. The pid namespace the id
// belongs to follows, where it can be read: those read only the first five.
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
    QByteArray contents = QByteArray::number(qint64(::getpid())) + '\n' + program + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
    if (const std::optional<QByteArray> space = ownPidSpace())
        contents += *space + '\n';
    return contents;
}

// Whether a lock failed because another holds the file, rather than because
// the file system keeps no locks (where nobody can take one, and no start
// takes a file over).
bool heldByAnother(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES || error == EINTR;
}

bool recordLock(int fd)
{
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &whole) == 0;
}

// Which system locks hold a file in a folder, as QLockFile takes them on the
// file it holds: flock for processes on this machine, a record lock for those
// on a network share.
enum class Locking {
    both,
    // NFS clients (and SMB since Linux 5.5) carry flock out as a record lock
    // on the whole file owned by the open file: a record lock of the process
    // on the same file conflicts with it, and flock alone keeps everyone out.
    flockOnly,
    // The file system keeps no locks at all (an NFS mount without its lock
    // daemon): a lock file is judged by the holder it names.
    none,
};

// The time since this machine's boot (its CLOCK_BOOTTIME, the clock process
// start times are kept in) when the clock of the folder's file system read
// `files`: a file's time and a process's start compare through it, whatever
// the difference between the two clocks (a share's server may keep a time of
// its own).
struct FolderClock
{
    qint64 files = 0;
    qint64 boot = 0;
};

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + qint64(time.tv_nsec);
}

// Tried on a file of its own in `folder` each time, since two libraries may
// lie on different file systems. It goes at once. Where nothing can be made
// there, no lock can be either, but one left there is still judged: the
// locks are tried on it instead (read only). The time the file is made with
// sets `clock`; none where no file can be made.
Locking lockingIn(const QString &folder, std::optional<FolderClock> &clock)
{
    const QByteArray lock = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(LibraryLock::fileName)));
    QByteArray probe = lock + ".probe-XXXXXX";
    int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    const bool ownFile = fd >= 0;
    if (ownFile) {
        // Read after the file is made: a process's start comes out no later
        // than it was.
        struct stat made{};
        struct timespec boot{};
        if (::fstat(fd, &made) == 0 && ::clock_gettime(CLOCK_BOOTTIME, &boot) == 0)
            clock = FolderClock{nanoseconds(made.st_mtim), nanoseconds(boot)};
        ::unlink(probe.constData());
    } else {
        fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    }
    if (fd < 0)
        return Locking::both;
    Locking locking = Locking::both;
    // On a file open for reading only, a share takes only a shared flock;
    // whether it holds its own flock against a record lock doesn't matter
    // where nothing can be locked for writing anyway.
    if (::flock(fd, (ownFile ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        locking = heldByAnother(errno) ? Locking::both : Locking::none;
    else if (ownFile && !recordLock(fd))
        locking = Locking::flockOnly;
    ::close(fd);
    return locking;
}

enum class Locked {
    yes,
    // Another process holds the file.
    byAnother,
    // Ours by flock, while another holds a record lock on it.
    partly,
    // The file system keeps no locks.
    unsupported,
};

// Where the probe saw no locks, flock is still tried on the file itself: the
// probe may have met a passing failure, and a start that sees working locks
// is kept out by the flock alone.
Locked lockNatively(int fd, Locking locking)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return heldByAnother(errno) ? Locked::byAnother : Locked::unsupported;
    if (locking != Locking::both || recordLock(fd))
        return Locked::yes;
    return heldByAnother(errno) ? Locked::partly : Locked::yes;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the name still leads to the file open as `fd`, itself and not
// through a link.
bool stillNamed(int fd, const QByteArray &native)
{
    struct stat opened{};
    struct stat named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(native.constData(), &named) == 0 && sameFile(opened, named);
}

// Whether something other than a regular file (a FIFO, a link, a folder, a
// device) is at `native`. Such a file would block a start that reads it, or
// lead it elsewhere: it is never read, opened or removed.
bool isNoRegularFile(const QByteArray &native)
{
    struct stat named{};
    return ::lstat(native.constData(), &named) == 0 && !S_ISREG(named.st_mode);
}

LibraryLockFailure noRegularFile(const QString &path)
{
    return {LibraryLockError::notRegular,
            QStringLiteral("“%1” is in the way of the library's lock and isn't a regular file.")
                .arg(QDir::toNativeSeparators(path))};
}

// How long an empty take-over guard that no process holds must stay so,
// unchanged, before it is taken for abandoned. A live start locks the guard
// it makes at once and writes into it right after: a matter of microseconds.
constexpr unsigned long kGuardGraceMs = 2000;

// QLockFile reads no process from a take-over guard left empty by a start
// killed between making it and writing into it, and takes it for held until
// it is 30 s old: every start meanwhile would be refused. Such a guard goes
// once it is certainly abandoned: a regular file, empty, locked by no process,
// and still so, unchanged and under its name, a while later (held locked from
// here meanwhile). A guard that is written, held or changed is left to
// QLockFile's own judgement.
void removeAbandonedGuard(const QByteArray &guard, Locking locking)
{
    struct stat seen{};
    if (::lstat(guard.constData(), &seen) != 0 || !S_ISREG(seen.st_mode) || seen.st_size != 0)
        return;
    const int fd = ::open(guard.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat opened{};
    if (::fstat(fd, &opened) == 0 && sameFile(opened, seen) && opened.st_size == 0
        && lockNatively(fd, locking) == Locked::yes) {
        QThread::msleep(kGuardGraceMs);
        struct stat later{};
        if (::fstat(fd, &later) == 0 && later.st_size == 0 && later.st_ctim.tv_sec == opened.st_ctim.tv_sec
            && later.st_ctim.tv_nsec == opened.st_ctim.tv_nsec && stillNamed(fd, guard))
            ::unlink(guard.constData());
    }
    ::close(fd);
}

enum class TakeOver {
    // The stale file is gone: a fresh lock can be made.
    removed,
    // The name now leads to another file than the one locked: look again.
    replaced,
    // A process holds the file, or it can't be opened.
    held,
    // Where no locks are kept: the guard of another take-over keeps it.
    guarded,
    // No system lock holds the file, but it names a live process of this
    // machine running the program, which may hold it without one.
    heldByName,
    // No process holds the file, but the folder can't be written: it can't
    // be taken over (its guard can't be made, the file can't be opened for
    // writing or removed).
    unwritable,
};

// Whether the holder a lock file names is a process of this machine, as
// QLockFile tells it: by the host's name.
bool ofThisMachine(const Holder &holder)
{
    return holder.host.isEmpty() || holder.host == QSysInfo::machineHostName().toUtf8();
}

// The file name of the program process `pid` runs, as a lock file names it;
// none when it can't be read.
std::optional<QByteArray> programOf(qint64 pid)
{
    char target[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || std::size_t(length) >= sizeof target)
        return std::nullopt;
    QByteArray program(target, length);
    if (program.endsWith(" (deleted)"))
        program.chop(10);
    return program.mid(program.lastIndexOf('/') + 1);
}

// Whether `program` is the program process `pid` runs. A process of another
// user hides its program's file but not its name, cut to 15 bytes.
std::optional<bool> runsProgram(qint64 pid, const QByteArray &program)
{
    if (const std::optional<QByteArray> running = programOf(pid))
        return *running == program;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray name = comm.readAll().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name == program.left(15);
}

// Whose ids a lock file's holder has.
enum class PidSpace {
    // This process's; or the file doesn't say, as QLockFile's and an earlier
    // build's don't: its id is judged as it always was.
    ours,
    // Another sandbox's: its id names nothing here.
    another,
    // The file names one, but this process can't read its own: it can't be
    // told from another.
    unknown,
};

PidSpace pidSpaceOf(const Holder &holder)
{
    if (holder.pidSpace.isEmpty())
        return PidSpace::ours;
    const std::optional<QByteArray> own = ownPidSpace();
    if (!own)
        return PidSpace::unknown;
    return *own == holder.pidSpace ? PidSpace::ours : PidSpace::another;
}

// What /proc says of a process: its state ('Z' once it has ended and waits
// for its parent to reap it), and when it started, in nanoseconds since the
// machine's boot.
struct ProcessStatus
{
    char state = 0;
    qint64 started = 0;
};

// None when it can't be read: the process is gone, or /proc's mount hides
// the processes of other users.
std::optional<ProcessStatus> statusOf(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    char bytes[1024];
    ssize_t got = -1;
    do
        got = ::read(fd, bytes, sizeof bytes);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0)
        return std::nullopt;
    // The program's name comes in parentheses, and may hold spaces and
    // parentheses of its own: the fields are counted from its end. The
    // state is the third field, the start the twenty-second.
    const QByteArray line(bytes, qsizetype(got));
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    bool read = false;
    const qint64 ticks = fields.value(19).toLongLong(&read);
    if (fields.value(0).isEmpty() || !read || ticksPerSecond <= 0)
        return std::nullopt;
    return ProcessStatus{fields.constFirst().at(0), ticks * (1'000'000'000 / ticksPerSecond)};
}

// How far apart a file's time and the start of the process that wrote it may
// seem: a file system may keep whole seconds only (two on FAT).
constexpr qint64 kFileTimeGrainNs = 2'000'000'000;

// The latest time since the machine's boot at which the holder the file open
// as `fd` names can have started: it started before it wrote the file. A
// process that started in the same seconds may still be its holder. None
// without the folder's clock.
std::optional<qint64> latestHolderStart(int fd, const std::optional<FolderClock> &clock)
{
    struct stat written{};
    if (!clock || ::fstat(fd, &written) != 0)
        return std::nullopt;
    return clock->boot - (clock->files - nanoseconds(written.st_mtim)) + kFileTimeGrainNs;
}

// Whether process `pid` of this pid space is not the holder of a lock file
// that names it: it is this very start (which holds no lock yet, but has the
// id its holder had where ids repeat at every start), it no longer runs, it
// has ended and waits to be reaped, or it started after the holder wrote the
// file (`startedBy`): the id has been given to another process since.
bool notTheHolder(qint64 pid, std::optional<qint64> startedBy)
{
    if (pid == qint64(::getpid()))
        return true;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const std::optional<ProcessStatus> status = statusOf(pid);
    if (!status)
        return false;
    return status->state == 'Z' || status->state == 'X' || (startedBy && status->started > *startedBy);
}

// Whether the process of this machine a lock file names still runs: a
// process with its id that runs the program it names, since the machine last
// started. One of another sandbox, whose id names nothing here, may.
bool stillRuns(const Holder &holder, std::optional<qint64> startedBy)
{
    if (!holder.boot.isEmpty() && holder.machine == QSysInfo::machineUniqueId()
        && holder.boot != QSysInfo::bootUniqueId())
        return false;
    if (pidSpaceOf(holder) != PidSpace::ours)
        return true;
    if (notTheHolder(holder.pid, startedBy))
        return false;
    if (holder.program.isEmpty())
        return true;
    // Its id given to another program since.
    return runsProgram(holder.pid, holder.program).value_or(true);
}

// Whether a lock file names, beyond doubt, a live process of this machine
// (its host, machine and boot) that runs the program it names. Such a holder
// may hold the library without a system lock, having found none at its
// start: its file is never taken over, whatever the system locks say. One of
// another sandbox can't be told by its id: there the system lock decides.
bool runsHere(const Holder &holder, std::optional<qint64> startedBy)
{
    if (holder.program.isEmpty() || holder.host != QSysInfo::machineHostName().toUtf8())
        return false;
    if (!holder.machine.isEmpty() && holder.machine != QSysInfo::machineUniqueId())
        return false;
    if (!holder.boot.isEmpty() && holder.boot != QSysInfo::bootUniqueId())
        return false;
    if (pidSpaceOf(holder) != PidSpace::ours || notTheHolder(holder.pid, startedBy))
        return false;
    return runsProgram(holder.pid, holder.program).value_or(false);
}

// The holder the file open as `fd` names; none when it names none.
std::optional<Holder> holderReadFrom(int fd)
{
    char bytes[4096];
    ssize_t got = -1;
    do
        got = ::pread(fd, bytes, sizeof bytes, 0);
    while (got < 0 && errno == EINTR);
    return got > 0 ? holderIn(QByteArray(bytes, qsizetype(got))) : std::nullopt;
}

// QLockFile's stale time. A start writes its lock file (or guard) right after
// it makes it: one that still names no process this long after its last
// change was left by a start killed in between.
constexpr qint64 kStaleSeconds = 30;

bool olderThanStaleTime(int fd)
{
    struct stat seen{};
    struct timespec now{};
    if (::fstat(fd, &seen) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    // Either way, as QLockFile has it: a share's clock may run ahead.
    return std::abs(qint64(now.tv_sec) - qint64(seen.st_mtim.tv_sec)) > kStaleSeconds;
}

// Where the file system keeps no locks: whether the lock file (or guard) open
// as `fd` (for reading) was left by a start that has ended: it names a
// process of this machine that no longer runs, or none and is older than the
// stale time. A flock on it (of a start that found locks after all) keeps
// it. What it names is told in `named`.
bool leftWithoutLocks(int fd, std::optional<Holder> &named, const std::optional<FolderClock> &clock)
{
    named = holderReadFrom(fd);
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && heldByAnother(errno))
        return false;
    return named ? ofThisMachine(*named) && !stillRuns(*named, latestHolderStart(fd, clock)) : olderThanStaleTime(fd);
}

// Where the file system keeps locks: whether no process holds the lock file
// open as `fd`. Open for writing, its system locks are taken, and held until
// it is closed; open for reading only, a lock of another is looked for and a
// shared flock taken (a write lock needs a file open for writing, and so
// does a flock on a share). What it names is told in `named`; `byName`, when
// no system lock keeps it but the live holder it names.
bool leftWithLocks(int fd, bool writable, Locking locking, std::optional<Holder> &named,
                   const std::optional<FolderClock> &clock, bool &byName)
{
    named = holderReadFrom(fd);
    if (writable) {
        if (lockNatively(fd, locking) != Locked::yes)
            return false;
    } else {
        struct flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &whole) != 0 || whole.l_type != F_UNLCK || ::flock(fd, LOCK_SH | LOCK_NB) != 0)
            return false;
    }
    byName = named && runsHere(*named, latestHolderStart(fd, clock));
    return !byName;
}

// Whether a file can't be made, written, opened for writing or removed for
// want of room or of leave to write, rather than because of another start.
bool cantWrite(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT
        || error == EFBIG;
}

enum class Guard {
    taken,
    // Another start holds it, or it names a process that may run.
    held,
    // It can't be made or written here; one left over can't be removed.
    unwritable,
};

// Where the file system keeps no locks, QLockFile can't remove a guard left by
// a start killed during a take-over (it must lock it first), and would keep
// every start out for good. There the guard is made here, in QLockFile's own
// way (so that an earlier build's QLockFile reads it alike), and one found is
// judged by the holder it names, as the lock is. A guard that stays held for
// as long as QLockFile would wait for it refuses the take-over; `named` tells
// what it names. `fd` is the guard made, to be let go with letGoGuard().
Guard takeGuardWithoutLocks(const QByteArray &guard, int &fd, std::optional<Holder> &named,
                            const std::optional<FolderClock> &clock)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        do
            fd = ::open(guard.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            lockNatively(fd, Locking::none);
            if (common::writeAll(fd, lockFileContents()) != 0) {
                ::unlink(guard.constData());
                ::close(std::exchange(fd, -1));
                return Guard::unwritable;
            }
            return Guard::taken;
        }
        if (errno != EEXIST)
            return cantWrite(errno) ? Guard::unwritable : Guard::held;
        if (isNoRegularFile(guard))
            return Guard::held;
        const int found = ::open(guard.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (found < 0 && errno != ENOENT)
            return Guard::held;
        if (found >= 0) {
            const bool left = leftWithoutLocks(found, named, clock) && stillNamed(found, guard);
            const bool removed = left && (::unlink(guard.constData()) == 0 || errno == ENOENT);
            const int why = errno;
            ::close(found);
            if (left && !removed)
                return cantWrite(why) ? Guard::unwritable : Guard::held;
        }
        if (waited.elapsed() >= 500)
            return Guard::held;
        QThread::msleep(50);
    }
}

void letGoGuard(const QByteArray &guard, int fd)
{
    if (stillNamed(fd, guard))
        ::unlink(guard.constData());
    ::close(fd);
}

enum class LeftGuard {
    kept,
    // Gone: look again.
    removed,
    // Left over, but the folder can't be written.
    unwritable,
};

// A take-over guard QLockFile takes for held, though no process holds it by
// its system lock and the holder it names isn't running here: left by a
// start killed during a take-over, in a folder QLockFile can't remove it
// from, or in a sandbox where its holder's id is now another process's
// (QLockFile would wait out its stale time). It goes as a lock left over
// does. One that names no holder may be a live start's not yet written.
LeftGuard removeLeftGuard(const QByteArray &guard, Locking locking, const std::optional<FolderClock> &clock)
{
    const int fd = ::open(guard.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? LeftGuard::removed : LeftGuard::kept;
    std::optional<Holder> named;
    bool byName = false;
    struct stat opened{};
    const bool left = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && leftWithLocks(fd, false, locking, named, clock, byName) && named && stillNamed(fd, guard);
    LeftGuard result = LeftGuard::kept;
    if (left && (::unlink(guard.constData()) == 0 || errno == ENOENT))
        result = LeftGuard::removed;
    else if (left && cantWrite(errno))
        result = LeftGuard::unwritable;
    ::close(fd);
    return result;
}

// Removes the lock file no process holds. Its name is looked up twice, to
// open and to remove, and another start may take the same stale file over in
// between and put its fresh lock in its place: the file is removed only while
// the system lock on the descriptor is held and the name still leads to that
// very file. (QLockFile::removeStaleLockFile() removes whatever the name
// leads to then, a fresh lock of another start included.) Where the file
// system keeps no locks, the file goes only when it was left by a start that
// has ended; `named` tells what it names, `guardNamed` what a guard that
// keeps it names.
TakeOver removeStaleLockFile(const QString &path, Locking locking, const std::optional<FolderClock> &clock,
                             std::optional<Holder> &named, std::optional<Holder> &guardNamed)
{
    // An earlier version of the application (QLockFile::tryLock()) takes the
    // file of a process that has ended over by itself, without that check,
    // while it holds "<name>.rmlock": taking one over here holds it too, so
    // that the two never interleave. Taking a file over is a matter of
    // microseconds; a start that waits longer finds the file taken.
    const QString guard = path + QStringLiteral(".rmlock");
    const QByteArray guardNative = QFile::encodeName(guard);
    // Where the guard can't be made, the file is still judged: a start kept
    // out only by a folder it can't write opens the library for reading.
    bool guarded = true;
    int guardFd = -1;
    std::optional<QLockFile> removing;
    if (locking == Locking::none) {
        const Guard taken = takeGuardWithoutLocks(guardNative, guardFd, guardNamed, clock);
        if (taken == Guard::held)
            return TakeOver::guarded;
        guarded = taken == Guard::taken;
    } else {
        removeAbandonedGuard(guardNative, locking);
        removing.emplace(guard);
        if (!removing->tryLock(500)) {
            if (removing->error() == QLockFile::LockFailedError) {
                const LeftGuard left = removeLeftGuard(guardNative, locking, clock);
                if (left == LeftGuard::removed)
                    return TakeOver::replaced;
                if (left == LeftGuard::kept)
                    return TakeOver::held;
            }
            guarded = false;
        }
    }
    const QByteArray native = QFile::encodeName(path);
    // Neither waiting for a FIFO's other end nor following a link put there
    // meanwhile. Open for writing too only where its system locks are taken
    // (a write lock needs it).
    bool writable = guarded && locking != Locking::none;
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(native.constData(), (writable ? O_RDWR : O_RDONLY) | flags);
    if (fd < 0 && writable && cantWrite(errno)) {
        writable = false;
        fd = ::open(native.constData(), O_RDONLY | flags);
    }
    TakeOver result = TakeOver::held;
    if (fd < 0) {
        result = errno == ENOENT ? TakeOver::replaced : TakeOver::held;
    } else {
        takeOverHook().run();
        struct stat opened{};
        bool byName = false;
        const bool left = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && (locking == Locking::none ? leftWithoutLocks(fd, named, clock)
                                         : leftWithLocks(fd, writable, locking, named, clock, byName));
        // Once the name leads elsewhere, what the file opened says (its
        // holder gone meanwhile) no longer counts.
        if (!stillNamed(fd, native))
            result = TakeOver::replaced;
        else if (left && !guarded)
            result = TakeOver::unwritable;
        else if (left && (::unlink(native.constData()) == 0 || errno == ENOENT))
            result = TakeOver::removed;
        else if (left)
            result = cantWrite(errno) ? TakeOver::unwritable : TakeOver::held;
        else if (byName)
            result = TakeOver::heldByName;
        ::close(fd);
    }
    if (guardFd >= 0)
        letGoGuard(guardNative, guardFd);
    return result;
}

QString machineOf(const Holder &named)
{
    return ofThisMachine(named) ? QStringLiteral("on this computer (“%1”)").arg(QSysInfo::machineHostName())
                                : QStringLiteral("on the computer “%1”").arg(QString::fromUtf8(named.host));
}

// Where no locks are kept, or no system lock holds it: why a lock file,
// named, keeps the start out.
LibraryLockFailure unconfirmed(const QString &path, const std::optional<Holder> &named)
{
    const QString file = QDir::toNativeSeparators(path);
    if (!named)
        return {LibraryLockError::unconfirmed,
                QStringLiteral("The library's lock “%1” names no process that holds it.").arg(file)};
    // An id of another sandbox's processes would name a process of this one.
    const QString process = ofThisMachine(*named) && pidSpaceOf(*named) == PidSpace::another
        ? QStringLiteral("process %1 of another sandbox").arg(named->pid)
        : QStringLiteral("process %1").arg(named->pid);
    return {LibraryLockError::unconfirmed,
            QStringLiteral("The library's lock “%1” is held by %2 %3.").arg(file, process, machineOf(*named))};
}

// Where no locks are kept: why the guard of a take-over, named, keeps the
// start out.
LibraryLockFailure unconfirmedGuard(const QString &guard, const std::optional<Holder> &named)
{
    const QString file = QDir::toNativeSeparators(guard);
    if (!named)
        return {LibraryLockError::unconfirmed,
                QStringLiteral("The take-over guard “%1” of the library's lock names no process that holds it.")
                    .arg(file),
                true};
    return {LibraryLockError::unconfirmed,
            QStringLiteral("The take-over guard “%1” of the library's lock is held by process %2 %3.")
                .arg(file)
                .arg(named->pid)
                .arg(machineOf(*named)),
            true};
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
    , m_note(std::exchange(other.m_note, std::nullopt))
{
}

LibraryLock &LibraryLock::operator=(LibraryLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
        m_folder = std::move(other.m_folder);
        m_quitting = std::exchange(other.m_quitting, false);
        m_note = std::exchange(other.m_note, std::nullopt);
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
    if (m_note)
        common::removeIfStill(quittingPath(m_folder), *m_note);
    m_note.reset();
    m_quitting = false;
}

void LibraryLock::markQuitting()
{
    if (m_fd < 0 || m_quitting)
        return;
    m_quitting = true;
    // A fresh file put in place of whatever is under the note's name (a link
    // put there meanwhile leads to the library's document as easily as to a
    // file of the user's, a FIFO would hold the quit up). A note that can't
    // be written only makes a start meanwhile refuse as it would have anyway.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (auto written = common::replaceWithNewFile(quittingPath(m_folder), pid))
        m_note = *written;
}

void LibraryLock::clearQuitting()
{
    if (m_fd < 0 || !m_quitting)
        return;
    m_quitting = false;
    if (m_note)
        common::removeIfStill(quittingPath(m_folder), *m_note);
    m_note.reset();
}

std::expected<LibraryLock, LibraryLockFailure> LibraryLock::acquire(const QString &folder)
{
    if (auto made = common::makeFolders(folder); !made)
        return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, made.error()});
    // The file is made and held here rather than by QLockFile, whose unlock
    // can't remove the file before it lets the system lock go (see release()).
    const QString path = lockPath(folder);
    const QByteArray native = QFile::encodeName(path);
    std::optional<FolderClock> clock;
    const Locking locking = lockingIn(folder, clock);
    bool unreadableSeen = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fd = -1;
        do
            fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            createHook().run();
            // Locked before anything is written, as QLockFile does it. Only a
            // lock on the file the name still leads to holds the library:
            // meanwhile another start may have found this file empty, taken
            // it for one a killed start left, removed it and made its own. A
            // lock on this file, no longer in the folder, would keep nobody
            // out. Either way, look again. Where the file system keeps no
            // locks, making the file is all there is (but for a flock it
            // may take after all).
            const Locked locked = lockNatively(fd, locking);
            const bool named = stillNamed(fd, native);
            if (locked == Locked::byAnother || locked == Locked::partly || !named) {
                // Given up while it is still ours alone: nothing is left that
                // would keep the next start out.
                if (locked == Locked::partly && named)
                    ::unlink(native.constData());
                ::close(fd);
                continue;
            }
            if (common::writeAll(fd, lockFileContents()) != 0) {
                // Nothing is left that would keep the next start out.
                ::unlink(native.constData());
                ::close(fd);
                return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, whyUnwritable(folder)});
            }
            ::fdatasync(fd);
            // A note left by a holder that died while quitting; nothing else
            // that has its name.
            if (quittingProcess(folder) != qint64(::getpid()))
                removeLeftNote(folder);
            return LibraryLock(fd, folder);
        }
        if (errno != EEXIST)
            return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, whyUnwritable(folder)});

        if (isNoRegularFile(native))
            return std::unexpected(noRegularFile(path));
        std::optional<Holder> holder = holderNamedIn(path);
        if (!holder && !unreadableSeen) {
            // Empty or unreadable: a start killed before it wrote the file,
            // or one that is writing it right now. Give the latter a moment.
            unreadableSeen = true;
            QThread::msleep(100);
            continue;
        }
        // QLockFile reads the guard, and would block on a FIFO.
        const QString guard = path + QStringLiteral(".rmlock");
        if (isNoRegularFile(QFile::encodeName(guard)))
            return std::unexpected(noRegularFile(guard));
        // A running holder keeps the file locked by the system as well; the
        // file goes only when no process does, whatever it says.
        std::optional<Holder> guardHolder;
        const TakeOver takeOver = removeStaleLockFile(path, locking, clock, holder, guardHolder);
        if (takeOver == TakeOver::removed || takeOver == TakeOver::replaced)
            continue;
        if (takeOver == TakeOver::unwritable)
            return std::unexpected(LibraryLockFailure{LibraryLockError::unavailable, whyUnwritable(folder)});
        if (takeOver == TakeOver::guarded)
            return std::unexpected(unconfirmedGuard(guard, guardHolder));
        const qint64 pid = holder ? holder->pid : 0;
        const std::optional<qint64> quitting = quittingProcess(folder);
        if (quitting && pid > 0 && *quitting == pid)
            return std::unexpected(LibraryLockFailure{LibraryLockError::quitting, {}});
        if (locking == Locking::none || takeOver == TakeOver::heldByName)
            return std::unexpected(unconfirmed(path, holder));
        return std::unexpected(LibraryLockFailure{LibraryLockError::inUse, {}});
    }
    return std::unexpected(LibraryLockFailure{LibraryLockError::inUse, {}});
}

} // namespace tarnwick::library
