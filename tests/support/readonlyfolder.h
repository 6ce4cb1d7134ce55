#pragma once

#include <QFile>
#include <QString>

#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tarnwick::testing {

// Makes `folder` read-only for this process and the processes it starts,
// root or not (root passes by permissions, not by the immutable flag); false
// when it can't.
inline bool setReadOnly(const QString &folder, bool readOnly)
{
    if (::geteuid() != 0)
        return QFile::setPermissions(folder, readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                                      : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = readOnly ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// While it lives, `folder` is read-only (where setReadOnly() could make it
// so), and writable again after, so that a temporary folder can go.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(QString folder)
        : m_folder(std::move(folder))
        , m_set(setReadOnly(m_folder, true))
    {
    }
    ~ReadOnlyFolder()
    {
        if (m_set)
            setReadOnly(m_folder, false);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Whether the folder is read-only (a test asserts it before relying on it).
    bool isSet() const { return m_set; }

private:
    QString m_folder;
    bool m_set = false;
};

} // namespace tarnwick::testing
