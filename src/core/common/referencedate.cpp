/*
 * Converts between the system clock, QDateTime and seconds counted from the reference date, by
 * adding or subtracting one fixed offset.
 */
#include "common/referencedate.h"

#include <chrono>
#include <cmath>

namespace tarnwick::common {

double referenceNow()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    return double(micros) / 1e6 - kReferenceDateUnixSeconds;
}

QDateTime dateTimeFromReference(double seconds)
{
    // Rounding keeps a value a hair below a whole millisecond from losing it; 0 gives
    // 978307200000. NaN fails the comparison below, so it too gives an invalid QDateTime.
    const double millis = std::round((seconds + kReferenceDateUnixSeconds) * 1000.0);
    // Beyond about 292 million years either way there is no QDateTime.
    if (!(std::abs(millis) < 9.2e18))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(millis), Qt::UTC);
}

double referenceSeconds(const QDateTime &dateTime)
{
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateUnixSeconds;
}

} // namespace tarnwick::common
