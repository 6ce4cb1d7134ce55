#include "library/librarylock.h"

#include <QDir>
#include <QLockFile>

namespace tarnwick::library {

LibraryLock::LibraryLock(std::unique_ptr<QLockFile> file)
    : m_file(std::move(file))
{
}

LibraryLock::LibraryLock(LibraryLock &&) noexcept = default;
LibraryLock &LibraryLock::operator=(LibraryLock &&) noexcept = default;
LibraryLock::~LibraryLock() = default;

std::expected<LibraryLock, LibraryLockError> LibraryLock::acquire(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return std::unexpected(LibraryLockError::unavailable);
    auto file = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(fileName)));
    // Held for the life of the process: never stale while its owner runs.
    file->setStaleLockTime(0);
    if (file->tryLock(0))
        return LibraryLock(std::move(file));
    if (file->error() == QLockFile::LockFailedError)
        return std::unexpected(LibraryLockError::inUse);
    return std::unexpected(LibraryLockError::unavailable);
}

} // namespace tarnwick::library
