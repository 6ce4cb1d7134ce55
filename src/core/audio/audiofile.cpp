#include "audio/audiofile.h"

#include "common/nativefile.h"

#include <sndfile.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tarnwick::audio {

namespace {

// libsndfile keeps the reason an open failed in one global, so one thread's
// failure could be reported with another's reason. Files are opened side by
// side under a shared lock; a failed open is tried again alone, so that
// nothing else writes that global before its reason is read.
std::shared_mutex &openLock()
{
    static std::shared_mutex lock;
    return lock;
}

AudioFileError openError(const QString &path)
{
    return AudioFileError{QStringLiteral("Couldn't open “%1”: %2")
                              .arg(path, QString::fromUtf8(sf_strerror(nullptr)))};
}

// Opens the file, or gives the reason it can't be opened.
std::expected<SNDFILE *, AudioFileError> openFile(const QString &path, int mode, SF_INFO &info)
{
    const QByteArray native = common::nativePath(path);
    const SF_INFO asked = info;
    {
        const std::shared_lock lock(openLock());
        if (SNDFILE *file = sf_open(native.constData(), mode, &info))
            return file;
    }
    const std::unique_lock lock(openLock());
    info = asked;
    if (SNDFILE *file = sf_open(native.constData(), mode, &info))
        return file;
    return std::unexpected(openError(path));
}

} // namespace

void AudioFile::Closer::operator()(sf_private_tag *file) const
{
    if (file)
        sf_close(file);
}

AudioFile::AudioFile(sf_private_tag *file, Format format, qint64 frames, QString path)
    : m_file(file)
    , m_format(format)
    , m_frames(frames)
    , m_path(std::move(path))
{
}

AudioFile::~AudioFile() = default;

std::expected<AudioFile, AudioFileError> AudioFile::openRead(const QString &path)
{
    SF_INFO info{};
    auto file = openFile(path, SFM_READ, info);
    if (!file)
        return std::unexpected(file.error());
    return AudioFile(*file, Format{info.format, info.channels, info.samplerate}, info.frames, path);
}

std::expected<AudioFile, AudioFileError> AudioFile::create(const QString &path, const Format &format)
{
    SF_INFO info{};
    info.format = format.format;
    info.channels = format.channels;
    info.samplerate = format.sampleRate;
    if (!sf_format_check(&info)) {
        return std::unexpected(AudioFileError{
            QStringLiteral("Couldn't create “%1”: the audio format is not supported.").arg(path)});
    }
    auto opened = openFile(path, SFM_WRITE, info);
    if (!opened)
        return std::unexpected(opened.error());
    SNDFILE *file = *opened;
    // Full-scale float samples would otherwise wrap around in integer files.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return AudioFile(file, format, 0, path);
}

int AudioFile::container() const
{
    return m_format.format & SF_FORMAT_TYPEMASK;
}

int AudioFile::subtype() const
{
    return m_format.format & SF_FORMAT_SUBMASK;
}

bool AudioFile::isShallowIntegerPCM() const
{
    switch (container()) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_CAF:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_RAW:
    case SF_FORMAT_AU:
        break;
    default:
        return false;
    }
    switch (subtype()) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
        return true;
    default:
        return false;
    }
}

AudioFileError AudioFile::lastError() const
{
    return AudioFileError{QString::fromUtf8(sf_strerror(m_file.get()))};
}

std::expected<void, AudioFileError> AudioFile::seek(qint64 frame)
{
    // The MPEG decoder starts cold after a jump: without the bit reservoir of
    // the frames before, its first frame decodes as silence. Landing a few
    // frames early and decoding up to the target gives the samples a read
    // from the start would.
    constexpr qint64 kMpegPreroll = 4 * 1152;
    const qint64 preroll = container() == SF_FORMAT_MPEG ? std::min(frame, kMpegPreroll) : 0;
    if (sf_seek(m_file.get(), frame - preroll, SEEK_SET) < 0)
        return std::unexpected(lastError());
    if (preroll > 0) {
        std::vector<float> discard(static_cast<size_t>(preroll) * static_cast<size_t>(std::max(channels(), 1)));
        if (sf_readf_float(m_file.get(), discard.data(), preroll) != preroll)
            return std::unexpected(lastError());
    }
    return {};
}

std::expected<qint64, AudioFileError> AudioFile::read(float *interleaved, qint64 frames)
{
    const sf_count_t got = sf_readf_float(m_file.get(), interleaved, frames);
    if (got < frames && sf_error(m_file.get()) != SF_ERR_NO_ERROR)
        return std::unexpected(lastError());
    return got;
}

std::expected<void, AudioFileError> AudioFile::write(const float *interleaved, qint64 frames)
{
    const sf_count_t put = sf_writef_float(m_file.get(), interleaved, frames);
    if (put != frames)
        return std::unexpected(lastError());
    m_frames += put;
    return {};
}

std::expected<void, AudioFileError> AudioFile::write(const qint16 *interleaved, qint64 frames)
{
    const sf_count_t put = sf_writef_short(m_file.get(), interleaved, frames);
    if (put != frames)
        return std::unexpected(lastError());
    m_frames += put;
    return {};
}

std::expected<void, AudioFileError> AudioFile::close()
{
    if (!m_file)
        return {};
    const int rc = sf_close(m_file.release());
    if (rc != 0)
        return std::unexpected(AudioFileError{QString::fromUtf8(sf_error_number(rc))});
    return {};
}

} // namespace tarnwick::audio
