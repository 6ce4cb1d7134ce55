#pragma once

#include "audio/outputstream.h"

#include <atomic>
#include <vector>

namespace tarnwick::transfer {

// What a send's one open stream pulls from between its start and its stop:
// the part attached now, or silence during the pauses, so that the output
// stays ours from the first part to the last.
class PartSwitch final : public audio::RenderSource
{
public:
    explicit PartSwitch(int channels);

    qint64 render(float *interleaved, qint64 frames) noexcept override;
    // Never: a send's stream renders silence until it is stopped.
    bool exhausted() const noexcept override { return false; }

    // GUI thread. The part must stay alive until detach() returns. It starts
    // once the stream has played `afterSilence` frames of silence since the
    // last frame of sound: the pause between parts is counted in frames the
    // device takes, not by a timer.
    void attach(audio::RenderSource &part, qint64 afterSilence = 0) noexcept;
    // Whether the part attached last has begun to play.
    bool started() const noexcept { return m_started.load(); }
    // Once this returns the device's thread no longer touches the part.
    void detach() noexcept;

    // Device cycles so far; one that stops counting is a device that stopped.
    qint64 cycles() const noexcept { return m_cycles.load(std::memory_order_acquire); }

private:
    int m_channels;
    std::atomic<audio::RenderSource *> m_part{nullptr};
    std::atomic<qint64> m_wait{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_inRender{false};
    // Frames of silence since the last frame of sound; the device's thread
    // alone touches it.
    qint64 m_silence = 0;
    std::atomic<qint64> m_cycles{0};
};

// Frames held in memory, rendered once from the start (the test tone).
class BufferSource final : public audio::RenderSource
{
public:
    // `interleaved` holds frames of `channels` channels.
    BufferSource(std::vector<float> interleaved, int channels);

    qint64 render(float *interleaved, qint64 frames) noexcept override;
    bool exhausted() const noexcept override;

    qint64 cycles() const noexcept { return m_cycles.load(std::memory_order_acquire); }

private:
    std::vector<float> m_frames;
    int m_channels;
    qint64 m_total;
    std::atomic<qint64> m_position{0};
    std::atomic<qint64> m_cycles{0};
};

} // namespace tarnwick::transfer
