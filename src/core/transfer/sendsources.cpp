#include "transfer/sendsources.h"

#include <algorithm>
#include <thread>

namespace tarnwick::transfer {

PartSwitch::PartSwitch(int channels)
    : m_channels(std::max(channels, 1))
{
}

qint64 PartSwitch::render(float *interleaved, qint64 frames) noexcept
{
    m_cycles.fetch_add(1, std::memory_order_acq_rel);
    // Announced before the part is read: detach() stores null, then waits
    // while a render is announced, so with sequentially consistent order a
    // render either sees null or is waited for.
    m_inRender.store(true);
    qint64 got = 0;
    auto *part = m_part.load();
    // Silence first while the pause before the part is not yet whole.
    qint64 quiet = frames;
    if (part)
        quiet = m_started.load() ? 0 : std::clamp<qint64>(m_wait.load() - m_silence, 0, frames);
    std::fill_n(interleaved, quiet * m_channels, 0.0f);
    if (quiet < frames) {
        m_started.store(true);
        got = part->render(interleaved + quiet * m_channels, frames - quiet);
    }
    // Where sound came, the silence counts from its last frame.
    m_silence = got > 0 ? frames - quiet - got : m_silence + frames;
    m_inRender.store(false);
    return got;
}

void PartSwitch::attach(audio::RenderSource &part, qint64 afterSilence) noexcept
{
    // Set before the part is published, so the device's thread sees them with it.
    m_started.store(false);
    m_wait.store(std::max<qint64>(afterSilence, 0));
    m_part.store(&part);
}

void PartSwitch::detach() noexcept
{
    m_part.store(nullptr);
    while (m_inRender.load())
        std::this_thread::yield();
}

BufferSource::BufferSource(std::vector<float> interleaved, int channels)
    : m_frames(std::move(interleaved))
    , m_channels(std::max(channels, 1))
    , m_total(qint64(m_frames.size()) / m_channels)
{
}

qint64 BufferSource::render(float *interleaved, qint64 frames) noexcept
{
    m_cycles.fetch_add(1, std::memory_order_acq_rel);
    const qint64 position = m_position.load(std::memory_order_relaxed);
    const qint64 n = std::clamp<qint64>(m_total - position, 0, frames);
    std::copy_n(m_frames.data() + position * m_channels, n * m_channels, interleaved);
    std::fill(interleaved + n * m_channels, interleaved + frames * m_channels, 0.0f);
    m_position.store(position + n, std::memory_order_release);
    return n;
}

bool BufferSource::exhausted() const noexcept
{
    return m_position.load(std::memory_order_acquire) >= m_total;
}

} // namespace tarnwick::transfer
