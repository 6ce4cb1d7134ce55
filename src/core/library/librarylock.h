#pragma once

#include "common/nativefile.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace tarnwick::library {

enum class LibraryLockError {
    // Another running instance holds the library folder.
    inUse,
    // Another instance holds it while it quits: it lets go once its last
    // save is on disk.
    quitting,
    // The lock file couldn't be made, or one that no process holds couldn't
    // be taken over (the folder can't be created or written, the disk is
    // full).
    unavailable,
    // Something that isn't a regular file (a FIFO, a link, a folder) is
    // where the lock file or its take-over guard goes: it is left as it is,
    // and the library isn't opened.
    notRegular,
    // No system lock tells whether a lock file is held or left over: the
    // folder's file system keeps none, or its holder holds none. It (or the
    // guard of a take-over of it) names a process that still runs on this
    // machine, one of another machine or of another sandbox where no locks
    // are kept, or none and was changed lately.
    unconfirmed,
};

struct LibraryLockFailure
{
    LibraryLockError kind = LibraryLockError::unavailable;
    // For unavailable: the system's reason, as a sentence. For notRegular:
    // a sentence naming the file. For unconfirmed: a sentence naming the
    // file and the holder it names (process and machine).
    QString reason;
    // For unconfirmed: the take-over guard beside the lock, not the lock,
    // keeps the start out.
    bool byGuard = false;

    bool operator==(LibraryLockError other) const { return kind == other; }
};

// The library is open in this process alone while one of these lives: a
// second instance of the application on the same folder would otherwise write
// over its saves. A lock no running process holds (left by a process that
// died, empty or unreadable after a crash or power cut) is taken over, but
// never one naming a live process of this machine running the program it
// names, which may hold it without a system lock. Where the file system keeps
// no locks at all, only a lock that names a process of this machine that no
// longer runs is, or one naming none that is older than QLockFile's stale
// time; its take-over guard is judged alike. A process id is judged only in
// the sandbox (pid namespace) it belongs to, and never names this start, a
// process that has ended and waits to be reaped, or one that started after
// the file was written. A lock no process holds in a folder that can't be
// written is refused as unavailable.
class LibraryLock
{
public:
    // The lock file's name inside the library folder.
    static constexpr const char *fileName = ".library.lock";
    // Beside it while its holder quits: the holder's process id.
    static constexpr const char *quittingFileName = ".library.lock.quitting";

    // Makes the folder when it is missing.
    static std::expected<LibraryLock, LibraryLockFailure> acquire(const QString &folder);

    LibraryLock(LibraryLock &&) noexcept;
    LibraryLock &operator=(LibraryLock &&) noexcept;
    ~LibraryLock();

    // Tells instances starting meanwhile that this one is quitting, so that
    // they wait for the lock instead of refusing to start.
    void markQuitting();
    // The quit was abandoned: starts meanwhile are refused again.
    void clearQuitting();

    // For tests: called once a start has made its lock file, before it takes
    // the system lock on it.
    static void setCreateHook(std::function<void()> hook);
    // For tests: called while a stale lock file is taken over, after it is
    // opened and before the system lock on it is taken (with the lock that
    // keeps QLockFile's own take-over out held).
    static void setTakeOverHook(std::function<void()> hook);
    // For tests: called while the lock is let go, between its two steps.
    static void setReleaseHook(std::function<void()> hook);

private:
    LibraryLock(int fd, QString folder);
    void release();

    // The lock file, open and locked by the system while the lock is held;
    // -1 once let go (or moved from).
    int m_fd = -1;
    QString m_folder;
    bool m_quitting = false;
    // The quitting note as written: only that file is ever removed.
    std::optional<common::FileIdentity> m_note;
};

} // namespace tarnwick::library
