#pragma once

#include "audio/audioerror.h"

#include <QString>

#include <optional>
#include <vector>

// Turning a finished recording into a take: trimming, the review waveform
// and the take's file.
namespace tarnwick::capture::CaptureProcessing {

// The samples from 3 ms before the first sample louder than the threshold
// up to 30 ms after the last one, with a 5 ms fade-out at the end; none when
// no sample is louder than the threshold.
std::optional<std::vector<float>> trim(const std::vector<float> &samples, double sampleRate, float threshold);

// `count` buckets over the samples, each the largest absolute value in it,
// capped at 1. Empty for empty input.
std::vector<float> peaks(const std::vector<float> &samples, qint64 count);

// Writes the samples as a mono 24-bit integer WAV file at the given rate;
// values beyond full scale are clipped.
audio::AudioResult<void> writeWAV(const std::vector<float> &samples, double sampleRate, const QString &path);

// The path of a new take file: "capture-<UUID>.wav" in the temporary folder.
QString newTemporaryTakePath();

// writeWAV to a new temporary take path, which is returned. A file that could
// not be written completely is removed.
audio::AudioResult<QString> writeTemporaryWAV(const std::vector<float> &samples, double sampleRate);

} // namespace tarnwick::capture::CaptureProcessing
