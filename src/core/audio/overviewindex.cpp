/*
 * Answers minimum and maximum queries over runs of overview buckets through two array-based trees.
 * The constructor copies the buckets into the leaves and folds them upwards once; after that
 * nothing changes. columns() turns each display column into a bucket run and asks range() for its
 * extremes.
 */
#include "audio/overviewindex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::audio {

// Taking the shorter of the two lists keeps both copies below in bounds if their lengths differ.
OverviewIndex::OverviewIndex(SourceOverview overview)
    : m_overview(std::move(overview))
    , m_buckets(static_cast<qint64>(std::min(m_overview.mins.size(), m_overview.maxs.size())))
{
    const auto n = static_cast<size_t>(m_buckets);
    m_minTree.resize(2 * n);
    m_maxTree.resize(2 * n);
    std::copy_n(m_overview.mins.begin(), n, m_minTree.begin() + static_cast<std::ptrdiff_t>(n));
    std::copy_n(m_overview.maxs.begin(), n, m_maxTree.begin() + static_cast<std::ptrdiff_t>(n));
    // Runs from n - 1 down to 1, so children are ready before their parent. Entry 0 stays unused,
    // and with 0 or 1 buckets the loop does nothing.
    for (size_t i = n; i-- > 1;) {
        m_minTree[i] = std::min(m_minTree[2 * i], m_minTree[2 * i + 1]);
        m_maxTree[i] = std::max(m_maxTree[2 * i], m_maxTree[2 * i + 1]);
    }
}

std::pair<float, float> OverviewIndex::range(qint64 first, qint64 last) const
{
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    // Short runs are cheaper to scan than to climb the tree for.
    if (last - first <= 16) {
        for (qint64 b = first; b < last; ++b) {
            lo = std::min(lo, m_overview.mins[static_cast<size_t>(b)]);
            hi = std::max(hi, m_overview.maxs[static_cast<size_t>(b)]);
        }
        return {lo, hi};
    }
    // Climbs from both ends, taking a node only where its parent would reach outside the run. With
    // 100 buckets, [1, 21) starts at 101 and 121 and takes nodes 101, 120, 51, 13 and 14, which
    // cover 1 + 1 + 2 + 8 + 8 = 20 buckets.
    auto l = static_cast<size_t>(first + m_buckets);
    auto r = static_cast<size_t>(last + m_buckets);
    while (l < r) {
        if (l & 1) {
            lo = std::min(lo, m_minTree[l]);
            hi = std::max(hi, m_maxTree[l]);
            ++l;
        }
        if (r & 1) {
            --r;
            lo = std::min(lo, m_minTree[r]);
            hi = std::max(hi, m_maxTree[r]);
        }
        l >>= 1;
        r >>= 1;
    }
    return {lo, hi};
}

SourceOverview::Columns OverviewIndex::columns(double start, double length, int count) const
{
    SourceOverview::Columns result;
    if (count <= 0)
        return result;
    result.mins.assign(static_cast<size_t>(count), 0.0f);
    result.maxs.assign(static_cast<size_t>(count), 0.0f);
    if (length <= 0 || m_buckets == 0)
        return result;

    // The same arithmetic as SourceOverview::columns, so both agree exactly.
    const double step = length / count;
    const double columnFrames = static_cast<double>(SourceOverview::kColumnFrames);
    for (int i = 0; i < count; ++i) {
        const double x = i * step + start;
        const qint64 lo = std::max<qint64>(0, static_cast<qint64>(std::floor(x / columnFrames)));
        // Rounding outwards lets neighbours share a bucket: at 2.5 buckets per column from 0, the
        // first takes 0 to 2 and the second 2 to 4. At least one bucket is asked for, and columns
        // past the end stay at zero.
        const qint64 hi =
            std::min(std::max(static_cast<qint64>(std::ceil((x + step) / columnFrames)), lo + 1), m_buckets);
        if (lo < hi) {
            const auto [a, b] = range(lo, hi);
            result.mins[static_cast<size_t>(i)] = a;
            result.maxs[static_cast<size_t>(i)] = b;
        }
    }
    return result;
}

} // namespace tarnwick::audio
