#pragma once

#include <QString>

namespace tarnwick::library::Format {

// Texts of a number of seconds for the screens. `duration` and `position`
// follow the current locale (QLocale()) for their decimal parts at each call;
// `clock` uses plain digits everywhere. None of them groups thousands.

// Below a minute "1.50 s", else "1:05.3" (minutes are not limited).
QString duration(double seconds);
// "m:ss", the seconds rounded up.
QString clock(double seconds);
// "m:ss.sss", from one hour "h:mm:ss.sss"; negative values count as 0.
QString position(double seconds);

// `value` rounded to nearest (an exact tie to even) with at least
// `minIntegerDigits` integer digits and between `minFractionDigits` and
// `maxFractionDigits` fraction digits, in the current locale's digits and
// decimal separator, without grouping.
QString localeDigits(double value, int minIntegerDigits, int minFractionDigits, int maxFractionDigits);

} // namespace tarnwick::library::Format
