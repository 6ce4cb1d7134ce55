#pragma once

#include <QString>

namespace tarnwick::library::VolcaSpec {

// Slots of the device and of every set, numbered 0 to 99.
inline constexpr int slotCount = 100;
// The device's sample data: 16-bit mono at this rate.
inline constexpr double sampleRate = 31250.0;
inline constexpr qint64 bytesPerFrame = 2;
// Sample memory, as seconds of sample data at the device's rate.
inline constexpr double memorySeconds = 65.0;

// "00" ... "99".
QString slotLabel(int slot);

} // namespace tarnwick::library::VolcaSpec
