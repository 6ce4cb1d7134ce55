#pragma once

#include "common/locked.h"

#include <QtGlobal>

namespace tarnwick::common {

// A count that a background worker raises by one per item and a screen polls.
// Shared by reference (std::shared_ptr) between the two.
class ProgressCounter
{
public:
    ProgressCounter() = default;

    void increment()
    {
        m_value.withLock([](qint64 &v) { ++v; });
    }

    qint64 count() const
    {
        return m_value.withLock([](const qint64 &v) { return v; });
    }

private:
    Locked<qint64> m_value{0};
};

} // namespace tarnwick::common
