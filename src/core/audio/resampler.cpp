/*
 * Wraps a soxr converter for interleaved 32-bit floats and turns soxr's error strings into
 * ResamplerError. After create(), the caller passes blocks to process() until the input ends, then
 * repeats flush() until it returns 0. The filter's state lives in the soxr object between calls,
 * so one converter serves one continuous stream.
 */
#include "audio/resampler.h"

#include <soxr.h>

namespace tarnwick::audio {

namespace {

// A soxr error is a C string, with null meaning success, so callers test for null before coming
// here.
ResamplerError errorFrom(soxr_error_t error)
{
    return ResamplerError{QStringLiteral("Couldn't convert the sample rate: %1").arg(QString::fromUtf8(error))};
}

} // namespace

void StreamResampler::Deleter::operator()(soxr *resampler) const
{
    soxr_delete(resampler);
}

StreamResampler::StreamResampler(soxr *resampler)
    : m_soxr(resampler)
{
}

StreamResampler::~StreamResampler() = default;

std::expected<StreamResampler, ResamplerError> StreamResampler::create(double inputRate, double outputRate,
                                                                        int channels, Quality quality)
{
    // Written as !(rate > 0) rather than rate <= 0 so that NaN is refused too.
    if (!(inputRate > 0) || !(outputRate > 0) || channels < 1)
        return std::unexpected(ResamplerError{QStringLiteral("Couldn't convert the sample rate: invalid format.")});
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t spec = soxr_quality_spec(quality == Quality::veryHigh ? SOXR_VHQ : SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t resampler =
        soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &error, &io, &spec, nullptr);
    if (error || !resampler) {
        // soxr_delete accepts null, so this covers both a missing converter and one returned along
        // with an error.
        soxr_delete(resampler);
        return std::unexpected(errorFrom(error ? error : "out of memory"));
    }
    return StreamResampler(resampler);
}

std::expected<qint64, ResamplerError> StreamResampler::process(const float *input, qint64 inputFrames,
                                                               qint64 &inputUsed, float *output,
                                                               qint64 outputCapacity)
{
    size_t used = 0;
    size_t produced = 0;
    // Counts are frames per channel, not samples. soxr may take less than it was offered when the
    // output fills up, and may return 0 frames while the filter is still filling, so the caller
    // must offer the unused input again.
    const soxr_error_t error = soxr_process(m_soxr.get(), input, static_cast<size_t>(inputFrames), &used, output,
                                            static_cast<size_t>(outputCapacity), &produced);
    if (error)
        return std::unexpected(errorFrom(error));
    // Set on success alone; after an error the caller's variable keeps its old value.
    inputUsed = static_cast<qint64>(used);
    return static_cast<qint64>(produced);
}

std::expected<qint64, ResamplerError> StreamResampler::flush(float *output, qint64 outputCapacity)
{
    size_t produced = 0;
    // A null input tells soxr that the stream has ended, so no more input may follow on this
    // converter.
    const soxr_error_t error =
        soxr_process(m_soxr.get(), nullptr, 0, nullptr, output, static_cast<size_t>(outputCapacity), &produced);
    if (error)
        return std::unexpected(errorFrom(error));
    return static_cast<qint64>(produced);
}

} // namespace tarnwick::audio
