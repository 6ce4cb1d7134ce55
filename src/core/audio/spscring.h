#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace tarnwick::audio {

// A fixed ring of floats between exactly one producer thread and one
// consumer thread. Neither side locks or allocates, so the consumer may be an
// audio callback. The capacity is rounded up to a power of two.
class SpscRing
{
public:
    explicit SpscRing(std::size_t capacity)
    {
        std::size_t size = 1;
        while (size < capacity)
            size <<= 1;
        m_buffer.reset(new (std::nothrow) float[size]);
        m_mask = m_buffer ? size - 1 : 0;
    }
    SpscRing(const SpscRing &) = delete;
    SpscRing &operator=(const SpscRing &) = delete;

    bool isValid() const { return m_buffer != nullptr; }
    std::size_t capacity() const { return m_buffer ? m_mask + 1 : 0; }

    // Producer side.
    std::size_t writable() const noexcept
    {
        return capacity() - (m_head.load(std::memory_order_relaxed) - m_tail.load(std::memory_order_acquire));
    }

    std::size_t push(const float *data, std::size_t count) noexcept
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t tail = m_tail.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, capacity() - (head - tail));
        const std::size_t first = std::min(n, capacity() - (head & m_mask));
        std::copy_n(data, first, m_buffer.get() + (head & m_mask));
        std::copy_n(data + first, n - first, m_buffer.get());
        m_head.store(head + n, std::memory_order_release);
        return n;
    }

    // Consumer side.
    std::size_t readable() const noexcept
    {
        return m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_relaxed);
    }

    std::size_t pop(float *data, std::size_t count) noexcept
    {
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const std::size_t head = m_head.load(std::memory_order_acquire);
        const std::size_t n = std::min(count, head - tail);
        const std::size_t first = std::min(n, capacity() - (tail & m_mask));
        std::copy_n(m_buffer.get() + (tail & m_mask), first, data);
        std::copy_n(m_buffer.get(), n - first, data + first);
        m_tail.store(tail + n, std::memory_order_release);
        return n;
    }

private:
    std::unique_ptr<float[]> m_buffer;
    std::size_t m_mask = 0;
    // Positions only ever grow; their difference is the fill level.
    alignas(64) std::atomic<std::size_t> m_head{0};
    alignas(64) std::atomic<std::size_t> m_tail{0};
};

} // namespace tarnwick::audio
