#pragma once

#include <mutex>
#include <utility>

namespace tarnwick::common {

// A value reachable only while its lock is held. The lock is held for the
// length of one closure and never across a wait; a closure must not call
// back into the same Locked.
template <typename T>
class Locked
{
public:
    explicit Locked(T value = T{})
        : m_value(std::move(value))
    {
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

    template <typename F>
    decltype(auto) withLock(F &&body)
    {
        std::lock_guard guard(m_mutex);
        return std::forward<F>(body)(m_value);
    }

    template <typename F>
    decltype(auto) withLock(F &&body) const
    {
        std::lock_guard guard(m_mutex);
        return std::forward<F>(body)(m_value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

} // namespace tarnwick::common
