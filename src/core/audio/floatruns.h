#pragma once

#include <QtGlobal>

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::audio {

// Minimum, maximum and largest magnitude over runs of floats. The compiler
// will not turn `v < m ? v : m` into vector code without fast-math, so the
// hot loops use SSE min/max, which keep exactly that meaning: a NaN sample
// never replaces the running value.

inline void foldMinMax(const float *samples, qint64 count, float &lo, float &hi)
{
    qint64 i = 0;
    float a = lo;
    float b = hi;
#if defined(__SSE2__)
    if (count >= 8) {
        __m128 mn0 = _mm_set1_ps(a), mn1 = mn0;
        __m128 mx0 = _mm_set1_ps(b), mx1 = mx0;
        for (; i + 8 <= count; i += 8) {
            const __m128 v0 = _mm_loadu_ps(samples + i);
            const __m128 v1 = _mm_loadu_ps(samples + i + 4);
            mn0 = _mm_min_ps(v0, mn0);
            mn1 = _mm_min_ps(v1, mn1);
            mx0 = _mm_max_ps(v0, mx0);
            mx1 = _mm_max_ps(v1, mx1);
        }
        alignas(16) float mins[8];
        alignas(16) float maxs[8];
        _mm_store_ps(mins, mn0);
        _mm_store_ps(mins + 4, mn1);
        _mm_store_ps(maxs, mx0);
        _mm_store_ps(maxs + 4, mx1);
        for (int k = 0; k < 8; ++k) {
            a = mins[k] < a ? mins[k] : a;
            b = maxs[k] > b ? maxs[k] : b;
        }
    }
#endif
    for (; i < count; ++i) {
        const float v = samples[i];
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    lo = a;
    hi = b;
}

inline float largestMagnitude(const float *samples, qint64 count)
{
    qint64 i = 0;
    float peak = 0.0f;
#if defined(__SSE2__)
    if (count >= 8) {
        const __m128 signBits = _mm_set1_ps(-0.0f);
        __m128 m0 = _mm_setzero_ps(), m1 = m0;
        for (; i + 8 <= count; i += 8) {
            m0 = _mm_max_ps(_mm_andnot_ps(signBits, _mm_loadu_ps(samples + i)), m0);
            m1 = _mm_max_ps(_mm_andnot_ps(signBits, _mm_loadu_ps(samples + i + 4)), m1);
        }
        alignas(16) float lanes[8];
        _mm_store_ps(lanes, m0);
        _mm_store_ps(lanes + 4, m1);
        for (float lane : lanes)
            peak = lane > peak ? lane : peak;
    }
#endif
    for (; i < count; ++i) {
        const float v = std::fabs(samples[i]);
        peak = v > peak ? v : peak;
    }
    return peak;
}

} // namespace tarnwick::audio
