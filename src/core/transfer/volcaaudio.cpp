#include "transfer/volcaaudio.h"

#include "audio/audiofile.h"
#include "audio/framebuffer.h"
#include "audio/resampler.h"


#include <algorithm>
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

PcmError converterError(const audio::ResamplerError &error)
{
    if (error.message.isEmpty())
        return AudioAnalyzerError::bufferAllocation;
    return ConverterError{error.message};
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

// Streams the file a block at a time: read, mix each frame to the mean of
// its channels (summed in channel order in single precision), convert, turn
// into device values. Only the output grows with the file. Reads on to the
// true end, whatever length the header claims.
std::expected<std::vector<qint16>, PcmError> pcm(const QString &path)
{
    auto file = audio::AudioFile::openRead(path);
    if (!file)
        return std::unexpected(file.error());
    const int channels = file->channels();
    if (channels < 1 || file->frames() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    const double sourceRate = file->sampleRate();
    if (!(sourceRate > 0))
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    auto resampler = audio::StreamResampler::create(sourceRate, kDeviceSampleRate, 1,
                                                    audio::StreamResampler::Quality::veryHigh);
    if (!resampler)
        return std::unexpected(converterError(resampler.error()));

    // Blocks no longer than the file says it is: a short sample needs no
    // buffers of a long one.
    const qint64 kBlock = std::clamp<qint64>(file->frames(), 1024, audio::kReadChunkFrames);
    const auto outputBlock = qint64(std::ceil(double(kBlock) * kDeviceSampleRate / sourceRate)) + 1024;
    auto buffer = audio::FrameBuffer::make(kBlock, channels);
    if (!buffer)
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    std::vector<float> mono;
    std::vector<float> converted;
    std::vector<qint16> values;
    qint64 frames = 0;
    const auto append = [&](qint64 produced) {
        for (qint64 i = 0; i < produced; ++i)
            values.push_back(deviceValue(converted[std::size_t(i)]));
    };
    try {
        mono.resize(std::size_t(kBlock));
        converted.resize(std::size_t(outputBlock));
        // Room for what the header promises: the output is never copied.
        values.reserve(std::size_t(std::floor(double(std::max<qint64>(file->frames(), 0)) * kDeviceSampleRate /
                                              sourceRate)) +
                       1024);
        for (;;) {
            auto got = file->read(buffer->data(), kBlock);
            if (!got)
                return std::unexpected(got.error());
            if (*got == 0)
                break;
            frames += *got;
            const float *frame = buffer->data();
            for (qint64 i = 0; i < *got; ++i, frame += channels) {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += frame[c];
                mono[std::size_t(i)] = sum / static_cast<float>(channels);
            }
            for (qint64 offset = 0; offset < *got;) {
                qint64 used = 0;
                auto produced = resampler->process(mono.data() + offset, *got - offset, used, converted.data(),
                                                   outputBlock);
                if (!produced)
                    return std::unexpected(converterError(produced.error()));
                append(*produced);
                offset += used;
                if (used == 0 && *produced == 0)
                    return std::unexpected(AudioAnalyzerError::bufferAllocation);
            }
        }
        if (frames == 0)
            return std::unexpected(AudioAnalyzerError::emptyFile);
        for (;;) {
            auto produced = resampler->flush(converted.data(), outputBlock);
            if (!produced)
                return std::unexpected(converterError(produced.error()));
            if (*produced == 0)
                break;
            append(*produced);
        }
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    }
    // The one-pass conversion had room for the expected length and 1,024
    // frames more; nothing beyond that was ever kept.
    const auto capacity = static_cast<std::size_t>(std::floor(double(frames) * kDeviceSampleRate / sourceRate)) + 1024;
    if (values.size() > capacity)
        values.resize(capacity);
    return values;
}

} // namespace VolcaAudio

} // namespace tarnwick::transfer
