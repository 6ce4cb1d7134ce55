#pragma once

#include "audio/sourceoverview.h"

#include <vector>

namespace tarnwick::audio {

// A recording's overview with a min/max tree over its buckets, so that the
// columns of any window cost about the number of columns instead of the
// number of buckets they span (an hour at 48 kHz has ~675,000 buckets).
// Built once per overview, off the GUI thread when it can be; read-only
// afterwards and safe to share between threads.
class OverviewIndex
{
public:
    OverviewIndex() = default;
    explicit OverviewIndex(SourceOverview overview);

    const SourceOverview &overview() const { return m_overview; }
    qint64 frameCount() const { return m_overview.frameCount; }
    qint64 bucketCount() const { return m_buckets; }

    // Exactly SourceOverview::columns(start, length, count).
    SourceOverview::Columns columns(double start, double length, int count) const;

    // The minimum and maximum of buckets [first, last); last > first, both
    // within the bucket count.
    std::pair<float, float> range(qint64 first, qint64 last) const;

private:
    SourceOverview m_overview;
    qint64 m_buckets = 0;
    // Bottom-up trees of 2 × buckets entries: leaves at [buckets, 2 × buckets),
    // each inner node i holding the fold of 2i and 2i + 1.
    std::vector<float> m_minTree;
    std::vector<float> m_maxTree;
};

} // namespace tarnwick::audio
