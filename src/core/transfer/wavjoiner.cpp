/*
 * Writes one 16-bit stereo WAV out of many, at once with join() or part by part through Stream.
 * openPart() checks a part and finds its audio, State::append() leaves the pause and has Copier
 * move the bytes, and finish() fills in the header once the total is known. Both ways share State,
 * whose write position stays 44 bytes ahead of its audio byte count. The low-level helpers return
 * 0, an errno value or kEndOfFile, which their callers turn into messages naming the file. The
 * first failure ends a stream: its file is deleted and later calls return that error.
 */
#include "transfer/wavjoiner.h"

#include "common/nativefile.h"
#include "transfer/signalencoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::transfer::WavJoiner {

namespace {

constexpr int kChannels = 2;
constexpr int kBitsPerValue = 16;
// 2 channels × 16 bits / 8 = 4 bytes. Pauses come in as frames while positions and lengths are
// kept in bytes.
constexpr qint64 kBytesPerFrame = kChannels * kBitsPerValue / 8;
// 12 bytes of RIFF head, 24 of format chunk and 8 of data chunk head, as header() lays them out.
constexpr qint64 kHeaderBytes = 44;
// The largest single copy asked of the kernel; it may copy less.
constexpr qint64 kKernelChunk = qint64(1) << 30;
constexpr qint64 kBufferBytes = qint64(1) << 20;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

audio::AudioFileError readError(const QString &path, const QString &reason)
{
    return audio::AudioFileError{QStringLiteral("Couldn't read “%1”: %2").arg(path, reason)};
}

audio::AudioFileError writeError(const QString &path, const QString &reason)
{
    return audio::AudioFileError{QStringLiteral("Couldn't write “%1”: %2").arg(path, reason)};
}

QString notAPart()
{
    return QStringLiteral("It isn't a 16-bit stereo 44,100 Hz WAV file.");
}

QString endsEarly()
{
    return QStringLiteral("The file ends before its audio does.");
}

// An open file descriptor, closed when it goes away. Errors of that implicit
// close are lost, so a file that was written is closed with close() instead.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    // The source is left at -1, so two objects never close the same descriptor.
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // Moving onto itself must not reach reset(), which would close the descriptor being kept.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

    // 0, or the error that closing reported. Linux releases the descriptor
    // even when close() is interrupted, so that is no failure.
    int close()
    {
        // Cleared before the system call, so neither a second close() nor the destructor can close
        // a number the system has since given to another file.
        const int fd = std::exchange(m_fd, -1);
        if (fd < 0 || ::close(fd) == 0 || errno == EINTR)
            return 0;
        return errno;
    }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

    int m_fd = -1;
};

// An open() that is retried when a signal interrupts it.
Descriptor openFile(const QString &path, int flags, mode_t mode = 0)
{
    const QByteArray native = common::nativePath(path);
    for (;;) {
        const int fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
        if (fd < 0 && errno == EINTR)
            continue;
        return Descriptor(fd);
    }
}

// Results of the reading and writing helpers: 0, an errno value, or this
// for a file that ends before the bytes asked for.
constexpr int kEndOfFile = -1;

// Reads exactly `count` bytes or fails: pread() may deliver less than asked, so the loop goes on
// from where it stopped.
int readAt(int fd, void *data, qint64 count, qint64 offset)
{
    auto *bytes = static_cast<char *>(data);
    while (count > 0) {
        const ssize_t got = ::pread(fd, bytes, std::size_t(count), off_t(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return kEndOfFile;
        bytes += got;
        count -= got;
        offset += got;
    }
    return 0;
}

int writeAt(int fd, const void *data, qint64 count, qint64 offset)
{
    const auto *bytes = static_cast<const char *>(data);
    while (count > 0) {
        const ssize_t put = ::pwrite(fd, bytes, std::size_t(count), off_t(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that accepts nothing would be repeated forever, so it counts as an error.
        if (put == 0)
            return EIO;
        bytes += put;
        count -= put;
        offset += put;
    }
    return 0;
}

// Sets the file's length; a longer file reads as zeros up to it without
// anything being written.
int resize(int fd, qint64 length)
{
    for (;;) {
        if (::ftruncate(fd, off_t(length)) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Each byte is widened to unsigned 32 bits first, as shifting a promoted int by 24 could reach its
// sign bit. The bytes 44 AC 00 00 give 0xAC44 = 44,100 on a machine of either byte order.
quint32 littleEndian32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 littleEndian16(const unsigned char *p)
{
    return quint16(p[0] | p[1] << 8);
}

void putLittleEndian(unsigned char *p, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The array type holds four characters and the closing zero, so an ID of another length doesn't
// compile.
bool isChunk(const unsigned char *p, const char (&id)[5])
{
    return std::memcmp(p, id, 4) == 0;
}

// A part open for reading, and where its audio lies.
struct Part
{
    QString path;
    // Stays open from the check to the copy, so the audio comes from the file that was checked
    // even if its path is replaced meanwhile.
    Descriptor file;
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
};

// Reads only chunk heads and the format, not the audio. The walk stops at the first data chunk, so
// whatever follows it is ignored.
std::expected<Part, audio::AudioFileError> openPart(const QString &path)
{
    Descriptor file = openFile(path, O_RDONLY);
    if (!file.isOpen())
        return std::unexpected(readError(path, systemError(errno)));
    struct stat info{};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(readError(path, systemError(errno)));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(readError(path, QStringLiteral("It isn't a regular file.")));
    const qint64 size = qint64(info.st_size);

    const auto failed = [&](int rc, const QString &atEnd) {
        return std::unexpected(readError(path, rc == kEndOfFile ? atEnd : systemError(rc)));
    };
    std::array<unsigned char, 12> riff{};
    if (const int rc = readAt(file.get(), riff.data(), qint64(riff.size()), 0); rc != 0)
        return failed(rc, notAPart());
    if (!isChunk(riff.data(), "RIFF") || !isChunk(riff.data() + 8, "WAVE"))
        return std::unexpected(readError(path, notAPart()));

    // Other chunks may come before the audio, so the chunks are walked rather
    // than the header's usual length assumed.
    bool formatSeen = false;
    // Each turn moves at least the 8 bytes of a chunk head forward, so the walk ends at the audio
    // or at the end of the file. A chunk of 5 bytes moves it by 8 + 5 + 1 = 14.
    for (qint64 offset = qint64(riff.size());;) {
        std::array<unsigned char, 8> head{};
        if (const int rc = readAt(file.get(), head.data(), qint64(head.size()), offset); rc != 0)
            return failed(rc, formatSeen ? endsEarly() : notAPart());
        const qint64 chunkBytes = littleEndian32(head.data() + 4);
        const qint64 body = offset + qint64(head.size());
        if (isChunk(head.data(), "fmt ")) {
            std::array<unsigned char, 16> format{};
            if (chunkBytes < qint64(format.size()))
                return std::unexpected(readError(path, notAPart()));
            if (const int rc = readAt(file.get(), format.data(), qint64(format.size()), body); rc != 0)
                return failed(rc, endsEarly());
            constexpr quint16 kIntegerPCM = 1;
            // Only the plain integer PCM tag passes; the extensible tag is refused even for 16-bit
            // values. The byte rate, bytes 8 to 11, isn't compared.
            if (littleEndian16(format.data()) != kIntegerPCM || littleEndian16(format.data() + 2) != kChannels
                || littleEndian32(format.data() + 4) != quint32(SignalEncoder::kSignalRate)
                || littleEndian16(format.data() + 12) != kBytesPerFrame
                || littleEndian16(format.data() + 14) != kBitsPerValue)
                return std::unexpected(readError(path, notAPart()));
            formatSeen = true;
        } else if (isChunk(head.data(), "data")) {
            // The audio must be whole frames: 6 bytes, one and a half frames, would make the left
            // and right channels of everything joined after it trade places.
            if (!formatSeen || chunkBytes % kBytesPerFrame != 0)
                return std::unexpected(readError(path, notAPart()));
            // Checked against the real size up front, so a cut-off part fails before any of it is
            // copied.
            if (body + chunkBytes > size)
                return std::unexpected(readError(path, endsEarly()));
            return Part{path, std::move(file), body, chunkBytes};
        }
        // Chunks are padded to an even length.
        offset = body + chunkBytes + (chunkBytes & 1);
    }
}

// The RIFF size counts what follows its own field, 36 + dataBytes: 1,240 bytes of audio give
// 1,276. The caller must have ruled out tooLong(), or the sum would wrap.
std::array<unsigned char, kHeaderBytes> header(quint32 dataBytes)
{
    std::array<unsigned char, kHeaderBytes> h{};
    unsigned char *p = h.data();
    std::memcpy(p, "RIFF", 4);
    putLittleEndian(p + 4, quint32(kHeaderBytes - 8) + dataBytes, 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    putLittleEndian(p + 16, 16, 4);
    putLittleEndian(p + 20, 1, 2); // integer PCM
    putLittleEndian(p + 22, kChannels, 2);
    putLittleEndian(p + 24, quint32(SignalEncoder::kSignalRate), 4);
    putLittleEndian(p + 28, quint32(SignalEncoder::kSignalRate * kBytesPerFrame), 4);
    putLittleEndian(p + 32, kBytesPerFrame, 2);
    putLittleEndian(p + 34, kBitsPerValue, 2);
    std::memcpy(p + 36, "data", 4);
    putLittleEndian(p + 40, dataBytes, 4);
    return h;
}

// Errors saying that the kernel can't do this copy, where reading and writing may still work.
// Others, such as a full disk, end the join.
bool kernelCannotCopy(int error)
{
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

// Copies parts into the joined file through the kernel, or through a buffer
// where the file system can't.
class Copier
{
public:
    explicit Copier(Copy copy)
        : m_copy(copy)
    {
    }

    // Copies the part's audio to `at` in `out`.
    std::expected<void, audio::AudioFileError> copy(const Part &part, const QString &path, const Descriptor &out,
                                                    qint64 at)
    {
        qint64 from = part.dataOffset;
        qint64 left = part.dataBytes;
        while (left > 0 && m_copy == Copy::inKernel) {
            // The call advances only these copies; `from`, `at` and `left` move by what it
            // returns. The buffered loop can thus take over in the middle of a part.
            loff_t in = loff_t(from);
            loff_t outAt = loff_t(at);
            const ssize_t copied = ::copy_file_range(part.file.get(), &in, out.get(), &outAt,
                                                     std::size_t(std::min(left, kKernelChunk)), 0);
            if (copied < 0) {
                if (errno == EINTR)
                    continue;
                if (!kernelCannotCopy(errno))
                    return std::unexpected(writeError(path, systemError(errno)));
                // Remembered for the parts that follow, which then skip the refused call.
                m_copy = Copy::buffered;
                break;
            }
            // Some file systems report nothing copied instead of refusing;
            // reading tells whether the part really ended.
            if (copied == 0)
                break;
            from += copied;
            at += copied;
            left -= copied;
        }
        if (left == 0)
            return {};
        // Made at first need and kept for later parts; a join done wholly in the kernel doesn't
        // allocate it.
        m_buffer.resize(std::size_t(kBufferBytes));
        while (left > 0) {
            const qint64 n = std::min(left, kBufferBytes);
            if (const int rc = readAt(part.file.get(), m_buffer.data(), n, from); rc != 0)
                return std::unexpected(readError(part.path, rc == kEndOfFile ? endsEarly() : systemError(rc)));
            if (const int rc = writeAt(out.get(), m_buffer.data(), n, at); rc != 0)
                return std::unexpected(writeError(path, systemError(rc)));
            from += n;
            at += n;
            left -= n;
        }
        return {};
    }

private:
    Copy m_copy;
    std::vector<char> m_buffer;
};

// The RIFF size must fit 32 bits. In whole frames that allows 4,294,967,256 bytes of audio, pauses
// included.
bool tooLong(qint64 dataBytes)
{
    return kHeaderBytes - 8 + dataBytes > qint64(std::numeric_limits<quint32>::max());
}

QString tooLongReason()
{
    return QStringLiteral("The audio is too long for a WAV file.");
}

} // namespace

struct Stream::State
{
    State(const QString &path_, Descriptor out_, qint64 pauseBytes_, Copy copy)
        : path(path_)
        , out(std::move(out_))
        , pauseBytes(pauseBytes_)
        , copier(copy)
    {
    }

    // Ends the stream with `error`: an older file of that name must not pass
    // for the joined one.
    std::unexpected<audio::AudioFileError> fail(audio::AudioFileError error)
    {
        // Only the first error is kept, and the file is deleted just once.
        if (!failure) {
            failure = error;
            abandon();
        }
        return std::unexpected(std::move(error));
    }

    void abandon()
    {
        out.close();
        ::unlink(common::nativePath(path).constData());
    }

    // With pauses of 10 frames (40 bytes), parts of 400 and 800 bytes start at 44 and 484; the
    // file then ends at 1,284 and dataBytes is 1,240. A part without audio still counts, so the
    // next one gets its pause.
    std::expected<void, audio::AudioFileError> append(const Part &part)
    {
        if (failure)
            return std::unexpected(*failure);
        const qint64 pause = parts > 0 ? pauseBytes : 0;
        // Checked before the file or the counters change, which also keeps the total within the
        // header's 32-bit fields.
        if (tooLong(dataBytes + pause + part.dataBytes))
            return fail(writeError(path, tooLongReason()));
        // The pause is a hole: silence is zero values, which cost no write.
        if (pause > 0) {
            at += pause;
            if (const int rc = resize(out.get(), at); rc != 0)
                return fail(writeError(path, systemError(rc)));
        }
        if (auto copied = copier.copy(part, path, out, at); !copied)
            return fail(copied.error());
        at += part.dataBytes;
        dataBytes += pause + part.dataBytes;
        ++parts;
        return {};
    }

    QString path;
    Descriptor out;
    qint64 pauseBytes = 0;
    Copier copier;
    std::optional<audio::AudioFileError> failure;
    bool finished = false;
    std::size_t parts = 0;
    qint64 dataBytes = 0;
    // Where the next part's audio goes; the header is written last.
    qint64 at = kHeaderBytes;
};

std::expected<Stream, audio::AudioFileError> Stream::create(const QString &path, qint64 pauseFrames, Copy copy)
{
    Descriptor out = openFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!out.isOpen()) {
        // Saved first, since unlink() may overwrite errno.
        const int error = errno;
        ::unlink(common::nativePath(path).constData());
        return std::unexpected(writeError(path, systemError(error)));
    }
    return Stream(std::make_unique<State>(path, std::move(out), std::max<qint64>(pauseFrames, 0) * kBytesPerFrame, copy));
}

Stream::Stream(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// Defined here, where State is complete, as the unique_ptr needs that to delete it. A moved-from
// stream has no state, so append() and finish() must not be called on it.
Stream::Stream(Stream &&) noexcept = default;
Stream &Stream::operator=(Stream &&) noexcept = default;

Stream::~Stream()
{
    // A finished stream keeps its file, a failed one has already deleted it, and a moved-from one
    // has none.
    if (m_state && !m_state->finished && !m_state->failure)
        m_state->abandon();
}

// The part is closed again on return, so a stream holds one part open at a time, where join()
// holds them all.
std::expected<void, audio::AudioFileError> Stream::append(const QString &part)
{
    if (m_state->failure)
        return std::unexpected(*m_state->failure);
    auto opened = openPart(part);
    if (!opened)
        return m_state->fail(opened.error());
    return m_state->append(*opened);
}

// To be called once, after the last append(), as success closes the file. The count returned
// includes the pauses; without any part it is 0 and the file is a bare header.
std::expected<qint64, audio::AudioFileError> Stream::finish()
{
    State &s = *m_state;
    if (s.failure)
        return std::unexpected(*s.failure);
    const auto head = header(quint32(s.dataBytes));
    if (const int rc = writeAt(s.out.get(), head.data(), qint64(head.size()), 0); rc != 0)
        return s.fail(writeError(s.path, systemError(rc)));
    // A last part without audio still ends the file where the header says.
    if (const int rc = resize(s.out.get(), s.at); rc != 0)
        return s.fail(writeError(s.path, systemError(rc)));
    // Some file systems report a failed write only on closing, so the stream counts as finished
    // only after that.
    if (const int rc = s.out.close(); rc != 0)
        return s.fail(writeError(s.path, systemError(rc)));
    s.finished = true;
    return s.dataBytes / kBytesPerFrame;
}

std::expected<qint64, audio::AudioFileError> join(std::span<const QString> parts, const QString &path,
                                                  qint64 pauseFrames, Copy copy)
{
    // Every part is checked before anything is written.
    std::vector<Part> opened;
    opened.reserve(parts.size());
    qint64 dataBytes = 0;
    // Removes an older file that could be taken for the result. From create() on, the stream sees
    // to that itself.
    const auto failed = [&](audio::AudioFileError error) {
        ::unlink(common::nativePath(path).constData());
        return std::unexpected(std::move(error));
    };
    for (const QString &part : parts) {
        auto open = openPart(part);
        if (!open)
            return failed(open.error());
        // The same sum that State::append() builds up: three parts of 400 bytes with pauses of 40
        // make 1,280.
        dataBytes += open->dataBytes + (opened.empty() ? 0 : std::max<qint64>(pauseFrames, 0) * kBytesPerFrame);
        opened.push_back(std::move(*open));
    }
    if (tooLong(dataBytes))
        return failed(writeError(path, tooLongReason()));

    auto stream = Stream::create(path, pauseFrames, copy);
    if (!stream)
        return std::unexpected(stream.error());
    for (const Part &part : opened) {
        // Goes straight to the state, because the public append() would open and check the part
        // again.
        if (auto appended = stream->m_state->append(part); !appended)
            return std::unexpected(appended.error());
    }
    return stream->finish();
}

} // namespace tarnwick::transfer::WavJoiner
