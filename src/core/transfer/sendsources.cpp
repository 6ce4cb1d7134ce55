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
    if (auto *part = m_part.load())
        got = part->render(interleaved, frames);
    else
        std::fill_n(interleaved, frames * m_channels, 0.0f);
    m_inRender.store(false);
    return got;
}

void PartSwitch::attach(audio::RenderSource &part) noexcept
{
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
