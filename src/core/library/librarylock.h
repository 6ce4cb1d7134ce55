#pragma once

#include <QString>

#include <expected>
#include <memory>

class QLockFile;

namespace tarnwick::library {

enum class LibraryLockError {
    // Another running instance holds the library folder.
    inUse,
    // The lock file couldn't be made (the folder can't be created or written).
    unavailable,
};

// The library is open in this process alone while one of these lives: a
// second instance of the application on the same folder would otherwise write
// over its saves. A lock left behind by a process that died is taken over.
class LibraryLock
{
public:
    // The lock file's name inside the library folder.
    static constexpr const char *fileName = ".library.lock";

    // Makes the folder when it is missing.
    static std::expected<LibraryLock, LibraryLockError> acquire(const QString &folder);

    LibraryLock(LibraryLock &&) noexcept;
    LibraryLock &operator=(LibraryLock &&) noexcept;
    ~LibraryLock();

private:
    explicit LibraryLock(std::unique_ptr<QLockFile> file);

    std::unique_ptr<QLockFile> m_file;
};

} // namespace tarnwick::library
