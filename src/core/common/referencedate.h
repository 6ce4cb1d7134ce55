#pragma once

#include <QDateTime>

namespace tarnwick::common {

// Dates in records are seconds (with fraction) since 2001-01-01 00:00:00 UTC,
// kept as double so they read back exactly as written.
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

// The current time, to the microsecond.
double referenceNow();

QDateTime dateTimeFromReference(double seconds);
double referenceSeconds(const QDateTime &dateTime);

} // namespace tarnwick::common
