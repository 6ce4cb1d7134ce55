#include "transfer/testtone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::transfer::TestTone {

std::vector<float> samples(int rate)
{
    if (rate <= 0)
        return {};
    // At the stream's own rate, so that no converter stands between the tone
    // and the output; at 44,100 Hz these are the tone's defining values.
    const auto frames = static_cast<std::size_t>(std::llround(kSeconds * rate));
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / double(rate);
        const double envelope = kPeak * std::min((kSeconds - t) / kFadeOut, std::min(t / kFadeIn, 1.0));
        const auto value = static_cast<float>(std::sin(2.0 * std::numbers::pi * kFrequency * t) * envelope);
        out[2 * i] = value;
        out[2 * i + 1] = value;
    }
    return out;
}

} // namespace tarnwick::transfer::TestTone
