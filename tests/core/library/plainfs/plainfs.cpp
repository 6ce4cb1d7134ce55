// Preloaded into a test's child process: the files it writes behave as on a
// file system that has neither unnamed temporary files nor inode generations
// (NFS, CIFS, vfat and exFAT, most FUSE file systems). Opening with O_TMPFILE
// fails as it does there, and asking for a file's generation fails too.
//
// With TARNWICK_PLAINFS_DIE_AFTER=<n> set, the process is killed once <n>
// bytes are written into a file it made under the name of the document's
// temporary file ("library.json." and more): a kill in the middle of a save,
// at a point the test chooses.
//
// TARNWICK_PLAINFS_LOCKS stands in for the locks of a network share:
// "record" makes flock(2) a whole-file record lock owned by the open file, as
// NFS clients (and SMB since Linux 5.5) carry it out, so that flock and a
// record lock of the process on one file conflict with each other; "none"
// makes both fail with ENOLCK, as on an NFSv3 mount without its lock daemon.
// With TARNWICK_PLAINFS_PROBE=nolocks, both fail so only on the throwaway file
// a start tries the folder's locks on (".library.lock.probe-..."): a start
// whose look at the locks met a passing failure.

// The system's headers would otherwise define some of these calls inline.
#undef _FORTIFY_SOURCE

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kDescriptors = 65536;
// The descriptors of files made under the temporary's name.
std::atomic<bool> tracked[kDescriptors];
std::atomic<long long> written{0};

long long dieAfter()
{
    static const long long bytes = [] {
        const char *value = std::getenv("TARNWICK_PLAINFS_DIE_AFTER");
        return value ? std::atoll(value) : -1LL;
    }();
    return bytes;
}

enum class Locks { native, record, none };

Locks locks()
{
    static const Locks kind = [] {
        const char *value = std::getenv("TARNWICK_PLAINFS_LOCKS");
        if (value && std::strcmp(value, "record") == 0)
            return Locks::record;
        if (value && std::strcmp(value, "none") == 0)
            return Locks::none;
        return Locks::native;
    }();
    return kind;
}

// Whether `fd` is the file a start tries the folder's locks on, and a
// failure there is asked for.
bool failsAsProbe(int fd)
{
    static const bool asked = [] {
        const char *value = std::getenv("TARNWICK_PLAINFS_PROBE");
        return value && std::strcmp(value, "nolocks") == 0;
    }();
    if (!asked)
        return false;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return std::strstr(target, "/.library.lock.probe-") != nullptr;
}

bool isRecordLockCommand(int command)
{
    return command == F_GETLK || command == F_SETLK || command == F_SETLKW || command == F_OFD_GETLK
        || command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int fcntlCall(int fd, int command, va_list rest)
{
    void *argument = va_arg(rest, void *);
    if ((locks() == Locks::none || failsAsProbe(fd)) && isRecordLockCommand(command)) {
        errno = ENOLCK;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}

bool isTemporaryName(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return std::strncmp(slash ? slash + 1 : path, "library.json.", 13) == 0;
}

bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int openAt(int folder, const char *path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
    if (fd >= 0 && fd < kDescriptors)
        tracked[fd] = (flags & O_CREAT) != 0 && isTemporaryName(path);
    return fd;
}

ssize_t writeAll(int fd, const char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = static_cast<ssize_t>(::syscall(SYS_write, fd, data + done, size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got;
        done += size_t(got);
    }
    return ssize_t(done);
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    return openAt(AT_FDCWD, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    return openAt(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    return openAt(folder, path, flags, mode);
}

int openat64(int folder, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, mode_t);
        va_end(rest);
    }
    return openAt(folder, path, flags, mode);
}

// What code built with _FORTIFY_SOURCE calls when it passes no mode.
int __open_2(const char *path, int flags)
{
    return openAt(AT_FDCWD, path, flags, 0);
}

int __open64_2(const char *path, int flags)
{
    return openAt(AT_FDCWD, path, flags, 0);
}

int __openat_2(int folder, const char *path, int flags)
{
    return openAt(folder, path, flags, 0);
}

int __openat64_2(int folder, const char *path, int flags)
{
    return openAt(folder, path, flags, 0);
}

int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list rest;
    va_start(rest, request);
    void *argument = va_arg(rest, void *);
    va_end(rest);
    if (request == FS_IOC_GETVERSION) {
        errno = ENOTTY;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
}

ssize_t write(int fd, const void *data, size_t size)
{
    const long long limit = dieAfter();
    if (limit >= 0 && fd >= 0 && fd < kDescriptors && tracked[fd].load()) {
        const long long before = written.load();
        if (before + static_cast<long long>(size) > limit) {
            writeAll(fd, static_cast<const char *>(data), size_t(limit - before));
            ::raise(SIGKILL);
        }
        const ssize_t done = static_cast<ssize_t>(::syscall(SYS_write, fd, data, size));
        if (done > 0)
            written += done;
        return done;
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, data, size));
}

int flock(int fd, int operation) noexcept
{
    if (locks() == Locks::none || failsAsProbe(fd)) {
        errno = ENOLCK;
        return -1;
    }
    if (locks() == Locks::native)
        return static_cast<int>(::syscall(SYS_flock, fd, operation));
    // An open file description's record lock is owned by the open file, and
    // conflicts with the process's own record locks as with everyone's.
    struct flock whole{};
    whole.l_whence = SEEK_SET;
    switch (operation & ~LOCK_NB) {
    case LOCK_EX:
        whole.l_type = F_WRLCK;
        break;
    case LOCK_SH:
        whole.l_type = F_RDLCK;
        break;
    case LOCK_UN:
        whole.l_type = F_UNLCK;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    const int command = (operation & LOCK_NB) != 0 ? F_OFD_SETLK : F_OFD_SETLKW;
    if (::syscall(SYS_fcntl, fd, command, &whole) == 0)
        return 0;
    if (errno == EACCES)
        errno = EWOULDBLOCK;
    return -1;
}

int fcntl(int fd, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    const int result = fcntlCall(fd, command, rest);
    va_end(rest);
    return result;
}

int fcntl64(int fd, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    const int result = fcntlCall(fd, command, rest);
    va_end(rest);
    return result;
}

int close(int fd)
{
    if (fd >= 0 && fd < kDescriptors)
        tracked[fd] = false;
    return static_cast<int>(::syscall(SYS_close, fd));
}

} // extern "C"
