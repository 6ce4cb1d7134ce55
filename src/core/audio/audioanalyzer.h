#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <vector>

namespace tarnwick::audio {

struct AudioAnalysis
{
    double duration = 0;
    double sampleRate = 0;
    int channels = 0;
    qint64 frameCount = 0;
    std::vector<float> peaks;

    bool operator==(const AudioAnalysis &) const = default;
};

namespace AudioAnalyzer {

// Reads the file once: its length, rate, channels and `peakCount` peak
// magnitudes (each 0 ... 1) over evenly divided buckets. peakCount >= 1.
AudioResult<AudioAnalysis> analyze(const QString &path, int peakCount);

} // namespace AudioAnalyzer

} // namespace tarnwick::audio
