/*
 * Converts paths between QString and the bytes that system calls take, and builds the listing,
 * reading, replacing, copying and removing of files on that. Paths handed to system calls go
 * through nativePath(), and listFolder() names its entries with pathFromNative(), so a listed name
 * leads back to the same bytes. RegularFile owns one descriptor, checks type and size at opening
 * and counts what is read; readRegularFile() and copyRegularFile() loop over it until a read gives
 * 0. replaceWithNewFile() returns the device and inode that removeIfStill() compares before it
 * deletes.
 */
#include "common/nativefile.h"

#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::common {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The length of the valid UTF-8 sequence at `i`, or 0 when it isn't one.
qsizetype validSequence(const unsigned char *bytes, qsizetype size, qsizetype i, char32_t &code)
{
    const unsigned char lead = bytes[i];
    qsizetype length = 0;
    // Bounds for the second byte only. E0 and F0 raise the lower one to rule out overlong forms,
    // and F4 lowers the upper one so that nothing above U+10FFFF passes.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only encode ASCII in two bytes. Plain ASCII
    // returns 0 here as well, so the caller has to take it first.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is refused before its missing bytes are touched.
    if (i + length > size)
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        const unsigned char next = bytes[i + k];
        if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF))
            return 0;
        // Each further byte adds six bits: for C3 A9, 0x03 shifted by six is 0xC0, and with 0x29
        // it makes U+00E9. After a failure `code` holds a partial value, so it counts only when
        // the length isn't 0.
        code = (code << 6) | (next & 0x3F);
    }
    return length;
}

} // namespace

QByteArray nativePath(const QString &path)
{
    QByteArray out;
    // One UTF-16 unit gives at most three bytes, and a surrogate pair gives four for its two
    // units, so the buffer never has to grow.
    out.reserve(path.size() * 3);
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = path.at(i).unicode();
        // The second half of a real pair can lie in this range too: U+1F480 is D83D DC80. It is
        // not mistaken for a raw byte, because the pair branch below takes both units at once and
        // steps over the second.
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out += char(c - kEscapeBase);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(path.at(i + 1).unicode())) {
            out += QStringView(path).mid(i, 2).toUtf8();
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c)) {
            // Any other lone surrogate stands for no byte and has no UTF-8 form, so the path that
            // comes out differs from the one given.
            out += '?';
            continue;
        }
        out += QStringView(path).mid(i, 1).toUtf8();
    }
    return out;
}

QString pathFromNative(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        if (data[i] < 0x80) {
            out += QChar(char16_t(data[i]));
            ++i;
            continue;
        }
        char32_t code = 0;
        if (const qsizetype length = validSequence(data, size, i, code)) {
            const char32_t one[] = {code};
            out += QString::fromUcs4(one, 1);
            i += length;
            continue;
        }
        // Only one byte is consumed, so the next one is tried afresh as the start of a sequence.
        // ASCII was handled above, so the byte is at least 0x80 and lands in U+DC80 to U+DCFF: E9
        // becomes U+DCE9.
        out += QChar(char16_t(kEscapeBase + data[i]));
        ++i;
    }
    return out;
}

QString readableText(const QString &path)
{
    return hasRawBytes(path) ? QString::fromLocal8Bit(nativePath(path)) : path;
}

bool hasRawBytes(const QString &path)
{
    for (const QChar c : path)
        if (c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF)
            return true;
    return false;
}

std::vector<NativeEntry> listFolder(const QString &folder)
{
    std::vector<NativeEntry> entries;
    // O_DIRECTORY makes the open fail for anything but a folder, which then gives the same empty
    // list as a missing one.
    const int fd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return entries;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    // From a successful fdopendir() on, the descriptor belongs to the stream. closedir() closes
    // both, so a separate close of `fd` here would be a second one.
    const std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
    while (const dirent *item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        NativeEntry entry;
        entry.name = pathFromNative(QByteArray(item->d_name));
        struct stat info{};
        // Looking the name up relative to `fd` keeps to the folder being read even if its path is
        // renamed meanwhile, and uses the raw bytes of the name. If it fails, the entry is still
        // listed, as `other` with size 0.
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isLink = S_ISLNK(info.st_mode);
            if (entry.isLink) {
                entry.kind = NativeEntry::Kind::other;
            } else if (S_ISREG(info.st_mode)) {
                entry.kind = NativeEntry::Kind::file;
                entry.size = qint64(info.st_size);
            } else if (S_ISDIR(info.st_mode)) {
                entry.kind = NativeEntry::Kind::folder;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

RegularFile::RegularFile(int fd, qint64 size, qint64 limit)
    : m_fd(fd)
    , m_size(size)
    , m_limit(limit)
{
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
RegularFile::RegularFile(RegularFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(other.m_size)
    , m_limit(other.m_limit)
    , m_read(other.m_read)
    , m_error(std::move(other.m_error))
{
}

RegularFile &RegularFile::operator=(RegularFile &&other) noexcept
{
    // Without this test, assigning an object to itself would close its own descriptor.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
        m_limit = other.m_limit;
        m_read = other.m_read;
        m_error = std::move(other.m_error);
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<RegularFile, QString> RegularFile::open(const QString &path, qint64 limit, Links links)
{
    // Non-blocking, so that opening a FIFO never waits for a writer.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(nativePath(path).constData(), flags);
    if (fd < 0) {
        // errno is copied at once, since later calls may overwrite it.
        const int error = errno;
        // With O_NOFOLLOW, a link as the last part of the path makes open() fail with ELOOP.
        if (error == ELOOP && links == Links::refuse)
            return std::unexpected(QStringLiteral("It is now a link, not the file that was found."));
        return std::unexpected(systemError(error));
    }
    struct stat info{};
    // Asking the descriptor rather than the path means the checks below are about the file that
    // was opened, whatever the name leads to by now.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(systemError(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(QStringLiteral("It isn't a regular file."));
    }
    // A file of exactly `limit` bytes is accepted.
    if (qint64(info.st_size) > limit) {
        ::close(fd);
        return std::unexpected(QStringLiteral("It is larger than any such file can be."));
    }
    // Reads of a regular file never block; clear the flag all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return RegularFile(fd, qint64(info.st_size), limit);
}

qint64 RegularFile::read(char *data, qint64 count)
{
    for (;;) {
        const ssize_t got = ::read(m_fd, data, size_t(count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_error = systemError(errno);
            return -1;
        }
        // The count runs over all calls: with a limit of 100, a read of 60 passes and a following
        // one of 41 makes 101 and fails, though its bytes are already in `data`.
        m_read += got;
        // A file that grows past the limit while it is read is refused too.
        if (m_read > m_limit) {
            m_error = QStringLiteral("It is larger than any such file can be.");
            return -1;
        }
        return qint64(got);
    }
}

std::expected<QByteArray, QString> readRegularFile(const QString &path, qint64 limit)
{
    auto file = RegularFile::open(path, limit);
    if (!file)
        return std::unexpected(file.error());
    QByteArray bytes;
    // The spare byte leaves room for the read that reports the end. A file of 10 bytes gets 11:
    // the first read can fill 10, and the next asks for 1 and gets 0, with no growth. It also
    // keeps the buffer of an empty file from having no room.
    bytes.resize(qsizetype(file->size()) + 1);
    qsizetype filled = 0;
    for (;;) {
        // The buffer fills up only if the file grew after opening. It may reach one byte past the
        // limit so that read() can see the excess; stopping at the limit would ask for 0 bytes and
        // look like the end. With limit 10 and size 6 it goes from 7 to 11, and an 11th byte is
        // refused. The test against the maximum keeps `limit + 1` from overflowing.
        if (filled == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(limit < std::numeric_limits<qint64>::max() ? limit + 1 : limit,
                                                    qint64(bytes.size()) * 2)));
        const qint64 got = file->read(bytes.data() + filled, qint64(bytes.size() - filled));
        if (got < 0)
            return std::unexpected(file->errorString());
        if (got == 0)
            break;
        filled += qsizetype(got);
    }
    bytes.resize(filled);
    return bytes;
}

int writeAll(int fd, const QByteArray &bytes)
{
    // A write may take only part of the bytes, so the next one starts where it stopped. Empty
    // input returns 0 without writing.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        // No progress and no error would otherwise repeat forever.
        if (written == 0)
            return ENOSPC;
        done += written;
    }
    return 0;
}

std::expected<FileIdentity, QString> replaceWithNewFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = nativePath(path);
    // mkostemp() overwrites the six X's in place, so this array then holds the real name. Being in
    // the same folder keeps the rename within one file system.
    QByteArray temporary = native + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(systemError(errno));
    // The error arrives by value, so errno is read before unlink() and close() can change it.
    const auto fail = [&](int error) {
        ::unlink(temporary.constData());
        ::close(fd);
        return std::unexpected(systemError(error));
    };
    if (const int error = writeAll(fd, bytes))
        return fail(error);
    // The identity is taken before the rename, which keeps the inode, so it also holds for the
    // file under its final name.
    struct stat info{};
    if (::fstat(fd, &info) != 0)
        return fail(errno);
    if (::rename(temporary.constData(), native.constData()) != 0)
        return fail(errno);
    ::close(fd);
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino)};
}

bool removeIfStill(const QString &path, FileIdentity written)
{
    const QByteArray native = nativePath(path);
    struct stat named{};
    // lstat() looks at a link itself, so a link to the written file fails the type test. Both
    // numbers are compared because an inode number is unique only within its device.
    if (::lstat(native.constData(), &named) != 0 || !S_ISREG(named.st_mode) || quint64(named.st_dev) != written.device
        || quint64(named.st_ino) != written.inode)
        return false;
    return ::unlink(native.constData()) == 0;
}

std::expected<void, QString> copyRegularFile(const QString &source, const QString &destination,
                                             RegularFile::Links links)
{
    // The largest possible limit means that size alone never refuses a copy.
    auto file = RegularFile::open(source, std::numeric_limits<qint64>::max(), links);
    if (!file)
        return std::unexpected(file.error());
    QSaveFile out(destination);
    // Unbuffered: a buffered QSaveFile commits a file cut short by a write
    // that only partly succeeded; here the short write itself is seen.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(out.errorString());
    // Copying in pieces of 1 MiB keeps memory use the same for a file of any size.
    constexpr qint64 kChunk = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    for (;;) {
        const qint64 got = file->read(buffer.get(), kChunk);
        if (got < 0) {
            out.cancelWriting();
            return std::unexpected(file->errorString());
        }
        if (got == 0)
            break;
        if (const qint64 written = out.write(buffer.get(), got); written != got) {
            QString reason = written < 0 ? out.errorString() : QStringLiteral("Only part of the file could be written.");
            // The write of the rest tells the system's reason (a full disk).
            if (written >= 0 && out.write(buffer.get() + written, got - written) < 0)
                reason += QLatin1Char(' ') + out.errorString();
            out.cancelWriting();
            return std::unexpected(reason);
        }
    }
    // Only here does the new content take the destination's name; every earlier return leaves what
    // was there.
    if (!out.commit())
        return std::unexpected(out.errorString());
    return {};
}

} // namespace tarnwick::common
