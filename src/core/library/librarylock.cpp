#include "library/librarylock.h"

#include "common/filenames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryFile>
#include <QThread>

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

} // namespace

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
    auto file = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(fileName)));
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
        if (file->removeStaleLockFile())
            continue;
        const std::optional<qint64> quitting = quittingProcess(folder);
        if (quitting && pid > 0 && *quitting == pid)
            return std::unexpected(LibraryLockFailure{LibraryLockError::quitting, {}});
        return std::unexpected(LibraryLockFailure{LibraryLockError::inUse, {}});
    }
    return std::unexpected(LibraryLockFailure{LibraryLockError::inUse, {}});
}

} // namespace tarnwick::library
