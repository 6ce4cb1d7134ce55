#pragma once

#include <vector>

namespace tarnwick::transfer::TestTone {

// A short, quiet beep that shows which outputs the transfer reaches: 660 Hz
// for 0.8 s at a peak of 0.12, faded in over 0.02 s and out over 0.05 s.
inline constexpr double kFrequency = 660.0;
inline constexpr double kSeconds = 0.8;
inline constexpr double kPeak = 0.12;
inline constexpr double kFadeIn = 0.02;
inline constexpr double kFadeOut = 0.05;
inline constexpr int kRate = 44100;

// The tone's frames at `rate` (35,280 at 44,100 Hz), the same value on both
// channels, interleaved.
std::vector<float> samples(int rate = kRate);

} // namespace tarnwick::transfer::TestTone
