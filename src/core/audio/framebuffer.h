#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace tarnwick::audio {

// Frames read per call by the streaming readers: a multiple of 256, so the
// overview's columns stay aligned to the file.
inline constexpr qint64 kReadChunkFrames = 65536;

// An interleaved float buffer of a fixed number of frames. Creation fails
// instead of throwing when the memory cannot be had.
class FrameBuffer
{
public:
    static std::optional<FrameBuffer> make(qint64 frames, int channels)
    {
        if (frames < 0 || channels < 0)
            return std::nullopt;
        const qint64 floats = frames * std::max(channels, 1);
        if (channels > 0 && floats / channels != frames)
            return std::nullopt;
        float *data = new (std::nothrow) float[static_cast<size_t>(std::max<qint64>(floats, 1))];
        if (!data)
            return std::nullopt;
        return FrameBuffer(data, frames, channels);
    }

    float *data() { return m_data.get(); }
    const float *data() const { return m_data.get(); }
    qint64 frames() const { return m_frames; }
    int channels() const { return m_channels; }

private:
    FrameBuffer(float *data, qint64 frames, int channels)
        : m_data(data)
        , m_frames(frames)
        , m_channels(channels)
    {
    }

    std::unique_ptr<float[]> m_data;
    qint64 m_frames;
    int m_channels;
};

} // namespace tarnwick::audio
