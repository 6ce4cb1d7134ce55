#pragma once

#include <QFile>
#include <QString>

#include <mutex>

namespace tarnwick::capture::detail {

// Shared by the session and a worker (or a save) that uses the take file.
// Whoever comes last removes the file when the session no longer wants it:
// the worker when it finishes after the session gave the file up, the
// session when it gives the file up after the worker finished.
struct FileHandoff
{
    explicit FileHandoff(QString filePath)
        : path(std::move(filePath))
    {
    }

    // The worker is done with the file.
    void release()
    {
        std::lock_guard guard(mutex);
        busy = false;
        if (unwanted)
            QFile::remove(path);
    }

    // The session no longer wants the file.
    void abandon()
    {
        std::lock_guard guard(mutex);
        unwanted = true;
        if (!busy)
            QFile::remove(path);
    }

    bool isUnwanted() const
    {
        std::lock_guard guard(mutex);
        return unwanted;
    }

    const QString path;

private:
    mutable std::mutex mutex;
    bool busy = true;
    bool unwanted = false;
};

} // namespace tarnwick::capture::detail
