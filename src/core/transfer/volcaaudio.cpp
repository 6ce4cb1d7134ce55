#include "transfer/volcaaudio.h"

#include "audio/audiofile.h"
#include "audio/framebuffer.h"

#include <soxr.h>

#include <cmath>
#include <limits>
#include <new>

namespace tarnwick::transfer {

QString errorMessage(const PcmError &error)
{
    if (const auto *converter = std::get_if<ConverterError>(&error))
        return converter->message;
    if (const auto *file = std::get_if<audio::AudioFileError>(&error))
        return file->message;
    return audio::errorMessage(std::get<audio::AudioAnalyzerError>(error));
}

namespace VolcaAudio {

namespace {

using audio::AudioAnalyzerError;

// Reads the whole file and mixes each frame to the mean of its channels,
// summed in channel order in single precision. Reads on to the true end,
// whatever length the header claims.
std::expected<std::vector<float>, PcmError> readMono(audio::AudioFile &file)
{
    const int channels = file.channels();
    if (channels < 1 || file.frames() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    auto buffer = audio::FrameBuffer::make(audio::kReadChunkFrames, channels);
    if (!buffer)
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    std::vector<float> mono;
    try {
        mono.reserve(static_cast<std::size_t>(std::max<qint64>(file.frames(), 0)));
        for (;;) {
            auto got = file.read(buffer->data(), audio::kReadChunkFrames);
            if (!got)
                return std::unexpected(got.error());
            if (*got == 0)
                break;
            const float *frame = buffer->data();
            for (qint64 i = 0; i < *got; ++i, frame += channels) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += frame[c];
                mono.push_back(sum / static_cast<float>(channels));
            }
        }
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    }
    return mono;
}

} // namespace

qint16 deviceValue(float x)
{
    if (std::isnan(x) || x >= 1.0f)
        return 32767;
    if (x <= -1.0f)
        return -32767;
    return static_cast<qint16>(std::trunc(static_cast<double>(x) * 32767.0));
}

std::expected<std::vector<qint16>, PcmError> pcm(const QString &path)
{
    auto file = audio::AudioFile::openRead(path);
    if (!file)
        return std::unexpected(file.error());
    auto mono = readMono(*file);
    if (!mono)
        return std::unexpected(mono.error());
    if (mono->empty())
        return std::unexpected(AudioAnalyzerError::emptyFile);

    const double sourceRate = file->sampleRate();
    if (!(sourceRate > 0))
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    const auto frames = static_cast<double>(mono->size());
    const auto capacity = static_cast<std::size_t>(std::floor(frames * kDeviceSampleRate / sourceRate)) + 1024;

    std::vector<float> converted;
    try {
        converted.resize(capacity);
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    }
    // One call over the whole signal: the converter sees the end of its input
    // and flushes its filter into the output.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t produced = 0;
    const soxr_error_t error = soxr_oneshot(sourceRate, kDeviceSampleRate, 1, mono->data(), mono->size(),
                                            nullptr, converted.data(), converted.size(), &produced, &io,
                                            &quality, nullptr);
    if (error) {
        const QString message = QString::fromUtf8(error);
        if (message.isEmpty())
            return std::unexpected(AudioAnalyzerError::bufferAllocation);
        return std::unexpected(ConverterError{message});
    }

    std::vector<qint16> values;
    try {
        values.reserve(produced);
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    }
    for (std::size_t i = 0; i < produced; ++i)
        values.push_back(deviceValue(converted[i]));
    return values;
}

} // namespace VolcaAudio

} // namespace tarnwick::transfer
