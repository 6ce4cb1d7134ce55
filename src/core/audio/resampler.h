#pragma once

#include <QString>

#include <expected>
#include <memory>

struct soxr;

namespace tarnwick::audio {

struct ResamplerError
{
    QString message;

    bool operator==(const ResamplerError &) const = default;
};

// A streaming sample-rate converter over soxr for interleaved floats, fed
// a block at a time and flushed at the end.
class StreamResampler
{
public:
    // The filter: high quality for players, very high for what is kept or sent.
    enum class Quality {
        high,
        veryHigh,
    };

    static std::expected<StreamResampler, ResamplerError> create(double inputRate, double outputRate,
                                                                  int channels, Quality quality = Quality::high);

    StreamResampler(StreamResampler &&) noexcept = default;
    StreamResampler &operator=(StreamResampler &&) noexcept = default;
    ~StreamResampler();

    // Converts up to `inputFrames` frames into at most `outputCapacity`
    // frames; `inputUsed` tells how much input was taken. Returns the frames
    // written.
    std::expected<qint64, ResamplerError> process(const float *input, qint64 inputFrames, qint64 &inputUsed,
                                                  float *output, qint64 outputCapacity);
    // After the last input: drains what the filter still holds. Returns 0 once
    // everything has come out.
    std::expected<qint64, ResamplerError> flush(float *output, qint64 outputCapacity);

private:
    struct Deleter
    {
        void operator()(soxr *resampler) const;
    };
    explicit StreamResampler(soxr *resampler);

    std::unique_ptr<soxr, Deleter> m_soxr;
};

} // namespace tarnwick::audio
