#pragma once

#include <QByteArray>
#include <QString>

#include <expected>
#include <vector>

namespace tarnwick::common {

// File names on disk are bytes. Names that are not valid UTF-8 (common in old
// sample packs: "caf\xe9.wav") have no QString of their own, and Qt leaves
// them out of folder listings. A path read here keeps each such byte as the
// lone surrogate U+DC80 + (byte - 0x80), which nativePath() turns back into
// the byte, so every path found on disk can be opened again. Such a path is
// for opening files only: readableText() is what people see.
QByteArray nativePath(const QString &path);
QString pathFromNative(const QByteArray &bytes);
// `path` as the locale reads its bytes (a byte it can't read shows as U+FFFD).
QString readableText(const QString &path);
// Whether `path` holds bytes that are not valid UTF-8.
bool hasRawBytes(const QString &path);

// One entry of a folder, read without following links.
struct NativeEntry
{
    enum class Kind { file, folder, other };
    QString name; // as pathFromNative gives it
    Kind kind = Kind::other;
    bool isLink = false;
    qint64 size = 0;
};
// The entries of `folder` but "." and "..", unsorted; empty when it can't be
// listed.
std::vector<NativeEntry> listFolder(const QString &folder);

// A regular file open for reading. A FIFO, device or folder is refused
// without blocking on it, and so is a file larger than `limit` bytes.
class RegularFile
{
public:
    enum class Links { follow, refuse };

    static std::expected<RegularFile, QString> open(const QString &path, qint64 limit, Links links = Links::follow);
    RegularFile(RegularFile &&other) noexcept;
    RegularFile &operator=(RegularFile &&other) noexcept;
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;
    ~RegularFile();

    qint64 size() const { return m_size; }
    // The open descriptor, still owned by this object.
    int handle() const { return m_fd; }
    // Up to `count` bytes; 0 at the end, -1 on an error (errorString() says
    // which).
    qint64 read(char *data, qint64 count);
    QString errorString() const { return m_error; }

private:
    RegularFile(int fd, qint64 size, qint64 limit);

    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_limit = 0;
    qint64 m_read = 0;
    QString m_error;
};

// The whole of a regular file of at most `limit` bytes.
std::expected<QByteArray, QString> readRegularFile(const QString &path, qint64 limit);

// Copies the regular file at `source` to `destination` atomically (nothing
// is left under that name unless the copy is whole). With Links::refuse a
// link in place of the file is not followed: the copy is of the file that
// is there, or nothing.
std::expected<void, QString> copyRegularFile(const QString &source, const QString &destination,
                                             RegularFile::Links links);

// Writes every byte to `fd`, going on after an interruption: 0 once all is
// written, else the system's error (ENOSPC where the file takes no more).
int writeAll(int fd, const QByteArray &bytes);

// Which file a name led to when it was written: its device and inode.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
};

// Puts a new regular file holding `bytes` under `path`: it is made beside it
// under a name of its own and then renamed over it, so that whatever was
// there (a file, a link, a FIFO) is replaced itself, never written through,
// truncated or waited for. It has its name from the start, so this works
// where the file system has no unnamed temporary files. A folder in the way
// is left as it is and refuses the write.
std::expected<FileIdentity, QString> replaceWithNewFile(const QString &path, const QByteArray &bytes);
// Removes what `path` names only while it is still the regular file
// `written`, itself and not a link to it. Whether it went.
bool removeIfStill(const QString &path, FileIdentity written);

} // namespace tarnwick::common
