/*
 * Reads REX files through a C shim around an external library and gives back their properties, or
 * their loop and slices as float channels. info() and render() first need isAvailable(), which
 * loads the library once, then read the file into memory and enter the library under one
 * process-wide lock. writeTemporaryWAV() works on a finished Rendered without the library, so it
 * takes no lock. Library codes and file errors travel in one Error type, which errorMessage()
 * turns into text.
 */
#include "audio/rex/rexdecoder.h"

#include "audio/audiofile.h"
#include "audio/framebuffer.h"
#include "audio/rex/rexlibrary.h"
#include "audio/rex/rexshim.h"
#include "audio/temporaryfolder.h"
#include "common/filenames.h"
#include "common/locked.h"

#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <new>

namespace tarnwick::audio::REXDecoder {

namespace {

// The library takes a file's size as a signed 32-bit number.
constexpr qint64 kMaxFileBytes = qint64(1) << 31;
// No loop or slice is allowed to claim more frames than this (about 50
// minutes at 44.1 kHz, 512 MiB per channel), so a damaged record never sizes
// a buffer of gigabytes.
constexpr std::int32_t kMaxRenderFrames = std::int32_t(1) << 27;
// Converts the library's length to quarter notes: 61440 ticks are 4.
constexpr double kTicksPerQuarterNote = 15360.0;

// Serialises every call into the library across the whole process.
common::Locked<std::monostate> &libraryLock()
{
    // The lock guards no value of its own, hence the monostate; what it protects is the library's
    // global state.
    static common::Locked<std::monostate> lock;
    return lock;
}

std::expected<QByteArray, Error> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(AudioFileError{QStringLiteral("Couldn't open “%1”: %2").arg(path, file.errorString())});
    // Checked before reading so an oversized file isn't loaded. The largest size let through is
    // 2147483647 bytes, which still fits the 32-bit size given to the library.
    if (file.size() >= kMaxFileBytes)
        return std::unexpected(DecodeError::rex(REXCode::outOfMemory));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(AudioFileError{QStringLiteral("Couldn't read “%1”: %2").arg(path, file.errorString())});
    // Checked again on the bytes actually read, since the file may have grown since the first
    // test.
    if (bytes.size() >= kMaxFileBytes)
        return std::unexpected(DecodeError::rex(REXCode::outOfMemory));
    return bytes;
}

QString sliceName(const QString &loopName, std::int32_t index)
{
    // Slices count from 1 and are padded to two digits: index 0 gives "slice 01", index 9 "slice
    // 10" and index 99 "slice 100".
    const std::int32_t number = index + 1;
    QString digits = QString::number(number);
    if (number <= 9)
        digits.prepend(QLatin1Char('0'));
    return loopName + QStringLiteral(" slice ") + digits;
}

// Zero-filled channel arrays, or none when the memory cannot be had.
std::optional<std::vector<std::vector<float>>> makeChannels(bool stereo, std::int32_t frames)
{
    // `frames` must not be negative, as the cast would turn it into a huge size; callers check the
    // range first.
    try {
        std::vector<std::vector<float>> channels(stereo ? 2 : 1);
        for (auto &channel : channels)
            channel.assign(static_cast<size_t>(frames), 0.0f);
        return channels;
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

// Null stands for "no right channel" in the shim's render calls. The pointer is borrowed and holds
// as long as the channel's vector isn't resized.
float *rightOf(std::vector<std::vector<float>> &channels)
{
    return channels.size() > 1 ? channels[1].data() : nullptr;
}

// Closes the library's handle on every way out of renderLocked(), including the early refusals,
// while the lock is still held. Copying is ruled out because two owners would close the same
// handle twice.
class OpenHandle
{
public:
    explicit OpenHandle(void *handle)
        : m_handle(handle)
    {
    }
    OpenHandle(const OpenHandle &) = delete;
    OpenHandle &operator=(const OpenHandle &) = delete;
    ~OpenHandle() { volca_rex_close(m_handle); }
    void *get() const { return m_handle; }

private:
    void *m_handle;
};

// Runs with the library lock held, from opening to closing the file.
std::expected<std::vector<Rendered>, Error> renderLocked(const QByteArray &bytes, const QString &name, bool loop,
                                                         bool slices)
{
    auto refuse = [](std::int32_t code) { return std::unexpected(Error(DecodeError::rex(code))); };

    void *rawHandle = nullptr;
    VolcaREXInfo record{};
    const std::int32_t opened =
        volca_rex_open(bytes.constData(), static_cast<std::int32_t>(bytes.size()), &rawHandle, &record);
    if (opened != REXCode::ok || !rawHandle)
        return refuse(opened);
    const OpenHandle handle(rawHandle);
    const bool stereo = record.channels == 2;
    std::vector<Rendered> result;

    if (loop) {
        // The tempo is a divisor below, so zero has to be refused here.
        if (record.tempo <= 0)
            return refuse(REXCode::fileCorrupt);
        // Tempo is in thousandths of a beat per minute, and 256 is 15360 ticks divided by 60
        // seconds. For 61440 ticks at 44100 Hz and a tempo of 120000, the result is 61440 *
        // 44100000 / 30720000 = 88200 frames, or two seconds. The product is formed in doubles
        // because it far exceeds 32 bits.
        const double frames = std::floor(double(record.ppqLength) * (double(record.sampleRate) * 1000.0)
                                         / (double(record.tempo) * 256.0));
        // Must come before the cast, since converting a double that doesn't fit an int32 is
        // undefined. NaN would pass both comparisons, so it needs the isfinite test.
        if (!std::isfinite(frames) || frames < 0 || frames > kMaxRenderFrames)
            return refuse(REXCode::fileCorrupt);
        const auto length = static_cast<std::int32_t>(frames);
        auto channels = makeChannels(stereo, length);
        if (!channels)
            return refuse(REXCode::outOfMemory);
        // Rendered at the file's own tempo, the one `length` was worked out for; another tempo
        // would need another length.
        const std::int32_t code =
            volca_rex_render_loop(handle.get(), record.tempo, length, channels->front().data(), rightOf(*channels));
        if (code != REXCode::ok)
            return refuse(code);
        result.push_back(Rendered{name, record.sampleRate, std::move(*channels)});
    }

    if (slices) {
        // A failure in one slice gives up the whole result, including a loop that has already been
        // rendered.
        for (std::int32_t i = 0; i < record.sliceCount; ++i) {
            std::int32_t position = 0;
            std::int32_t length = 0;
            std::int32_t code = volca_rex_slice_length(handle.get(), i, &position, &length);
            if (code != REXCode::ok)
                return refuse(code);
            if (length < 0 || length > kMaxRenderFrames)
                return refuse(REXCode::fileCorrupt);
            // An empty slice is left out but keeps its number: if the third is empty, the names go
            // from "slice 02" to "slice 04".
            if (length == 0)
                continue;
            auto channels = makeChannels(stereo, length);
            if (!channels)
                return refuse(REXCode::outOfMemory);
            code = volca_rex_render_slice(handle.get(), i, length, channels->front().data(), rightOf(*channels));
            if (code != REXCode::ok)
                return refuse(code);
            result.push_back(Rendered{sliceName(name, i), record.sampleRate, std::move(*channels)});
        }
    }
    return result;
}

// `interleaved` supplies the samples and channel count, `rendered` the sample rate alone. The file
// is closed explicitly so that a late write error is reported instead of lost.
AudioResult<QString> writeFile(const Rendered &rendered, const FrameBuffer &interleaved, const QString &path)
{
    auto file = AudioFile::create(path, AudioFile::Format{SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                                                          interleaved.channels(), rendered.sampleRate});
    if (!file)
        return std::unexpected(file.error());
    if (auto written = file->write(interleaved.data(), interleaved.frames()); !written)
        return std::unexpected(written.error());
    if (auto closed = file->close(); !closed)
        return std::unexpected(closed.error());
    return path;
}

} // namespace

QString errorMessage(const DecodeError &error)
{
    // The kind is tested first, because the code has no say when the library is unavailable.
    if (error.kind == DecodeError::Kind::unavailable)
        return QStringLiteral("REX support isn't installed in this build of the app.");
    switch (error.code) {
    case REXCode::outOfMemory:
        return QStringLiteral("Not enough memory to open the REX file.");
    case REXCode::fileCorrupt:
        return QStringLiteral("The REX file is damaged.");
    case REXCode::fileTooNew:
        return QStringLiteral("The REX file was made by a newer version of ReCycle.");
    case REXCode::noLoopLength:
        return QStringLiteral("The REX file has no loop length set.");
    default:
        return QStringLiteral("The REX library reported error ") + QString::number(error.code) + QLatin1Char('.');
    }
}

QString errorMessage(const Error &error)
{
    // std::get below throws if Error holds something other than these two types, so a new
    // alternative needs its own branch here.
    if (const auto *decode = std::get_if<DecodeError>(&error))
        return errorMessage(*decode);
    return std::get<AudioFileError>(error).message;
}

// Lower case and without the dot; the lookup is case-sensitive, so a caller has to lower a file's
// suffix first.
const QSet<QString> &extensions()
{
    static const QSet<QString> set{QStringLiteral("rx2"), QStringLiteral("rex"), QStringLiteral("rcy")};
    return set;
}

bool isAvailable()
{
    // Runs once per process, with other threads waiting for the first caller, and the answer is
    // kept even when it is false. Initialising takes the library lock, which is why info() and
    // render() ask before they take it themselves.
    static const bool available = [] {
        if (volca_rex_compiled() == 0)
            return false;
        const QString resources = REXLoader::resourceFolder();
        if (resources.isEmpty())
            return false;
        const auto folder = REXLoader::libraryFolder(resources);
        if (!folder)
            return false;
        const QByteArray path = folder->toUtf8();
        return libraryLock().withLock([&](std::monostate &) { return volca_rex_initialize(path.constData()); })
            == REXCode::ok;
    }();
    return available;
}

std::expected<Info, Error> info(const QString &path)
{
    if (!isAvailable())
        return std::unexpected(DecodeError::unavailable());
    // Read before the lock is taken, so a slow disk doesn't hold up other users of the library.
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    VolcaREXInfo record{};
    const std::int32_t code = libraryLock().withLock([&](std::monostate &) {
        return volca_rex_info_from_buffer(bytes->constData(), static_cast<std::int32_t>(bytes->size()), &record);
    });
    if (code != REXCode::ok)
        return std::unexpected(DecodeError::rex(code));
    // Dividing by 1000.0 keeps fractions of a beat: a tempo of 92500 becomes 92.5. The time
    // signature becomes text such as "3/4".
    return Info{
        record.channels,
        record.sampleRate,
        record.sliceCount,
        record.tempo / 1000.0,
        record.ppqLength / kTicksPerQuarterNote,
        QString::number(record.timeSignatureNumerator) + QLatin1Char('/')
            + QString::number(record.timeSignatureDenominator),
    };
}

std::expected<std::vector<Rendered>, Error> render(const QString &path, bool loop, bool slices)
{
    if (!isAvailable())
        return std::unexpected(DecodeError::unavailable());
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    // The file's stem names the loop and is the prefix of the slice names.
    const QString name = common::fileStem(path);
    return libraryLock().withLock([&](std::monostate &) { return renderLocked(*bytes, name, loop, slices); });
}

AudioResult<QString> writeTemporaryWAV(const Rendered &rendered)
{
    // Comes first because front() on an empty list is undefined.
    if (rendered.channels.empty() || rendered.channels.front().empty())
        return std::unexpected(AudioAnalyzerError::emptyFile);
    const auto frames = static_cast<qint64>(rendered.channels.front().size());
    const auto channelCount = static_cast<int>(rendered.channels.size());
    // Without a rate or with ragged channels there is no format to write in.
    if (rendered.sampleRate <= 0)
        return std::unexpected(AudioAnalyzerError::emptyFile);
    // The copy below indexes each channel up to the first one's length, so a shorter channel would
    // be read past its end.
    for (const auto &channel : rendered.channels)
        if (static_cast<qint64>(channel.size()) != frames)
            return std::unexpected(AudioAnalyzerError::emptyFile);
    auto interleaved = FrameBuffer::make(frames, channelCount);
    if (!interleaved)
        return std::unexpected(AudioAnalyzerError::emptyFile);
    // Turns separate channels into frames: left {a0, a1} and right {b0, b1} become a0 b0 a1 b1.
    float *out = interleaved->data();
    for (qint64 f = 0; f < frames; ++f)
        for (const auto &channel : rendered.channels)
            *out++ = channel[static_cast<size_t>(f)];

    auto folder = makeTemporaryFolder(QStringLiteral("rex-"));
    if (!folder)
        return std::unexpected(folder.error());
    const QString fileName =
        common::safeName(rendered.name, QStringLiteral("Sample")) + QStringLiteral(".wav");
    auto written = writeFile(rendered, *interleaved, QDir(*folder).filePath(fileName));
    // On failure the folder goes, with whatever part of the file was written. On success it stays,
    // and removing it falls to whoever receives the path.
    if (!written)
        QDir(*folder).removeRecursively();
    return written;
}

} // namespace tarnwick::audio::REXDecoder
