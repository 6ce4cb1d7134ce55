/*
 * Turns numbers and lengths of time into texts for the screens. Rounding happens once, on plain
 * ASCII digits in fixedDigits, and localized then puts in the locale's digits, decimal point and
 * minus sign. The time functions first bound their input and then split it into minutes and hours,
 * taking care that rounding never shows 60 seconds beside a minute count.
 */
#include "library/format.h"

#include "library/volcaspec.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <string>

namespace tarnwick::library {

namespace {

// Past this the integer steps below would leave a signed 64-bit integer;
// real audio is nowhere near it.
constexpr double kLargestSeconds = 9.0e15;

// NaN counts as 0 and infinity as the limit, while negative values pass through. In milliseconds
// the limit is 9.0e18, just below the 9.22e18 that 64 bits hold.
double clampedSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    return std::min(seconds, kLargestSeconds);
}

// Plain ASCII digits of `value` rounded as the screens show it. to_chars
// rounds the exact binary value to nearest and an exact tie to even, as the
// platform number formatter does.
std::string fixedDigits(double value, int minIntegerDigits, int minFractionDigits, int maxFractionDigits)
{
    // The largest double has 309 integer digits, which leaves room for sign, point and 89 fraction
    // digits.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                      maxFractionDigits);
    std::string text(buffer, result.ptr);

    const std::size_t point = text.find('.');
    if (point != std::string::npos) {
        std::size_t keep = text.size();
        // Drops zeros beyond the minimum: with at least one fraction digit "1.500" becomes "1.5".
        // With none required "2.000" loses its point too.
        while (keep > point + 1 + std::size_t(minFractionDigits) && text[keep - 1] == '0')
            --keep;
        if (keep == point + 1)
            keep = point;
        text.resize(keep);
    }

    const bool negative = !text.empty() && text[0] == '-';
    std::string digits = negative ? text.substr(1) : text;
    // A small negative value may round to "-0.00"; it is formatted again as zero to lose the sign.
    if (digits.find_first_not_of("0.") == std::string::npos && negative)
        return fixedDigits(0.0, minIntegerDigits, minFractionDigits, maxFractionDigits);
    const std::size_t integerDigits = std::min(digits.find('.'), digits.size());
    if (integerDigits < std::size_t(minIntegerDigits))
        digits.insert(0, std::size_t(minIntegerDigits) - integerDigits, '0');
    return negative ? "-" + digits : digits;
}

QString localized(const std::string &ascii)
{
    const QLocale locale;
    const QString zero = locale.zeroDigit();
    const QString point = locale.decimalPoint();
    const bool plainDigits = zero == QLatin1String("0");
    // A locale's digits follow its zero in Unicode: from U+0660, a 3 becomes U+0663.
    const char32_t zeroCode = zero.isEmpty() ? U'0' : zero.toUcs4().value(0, U'0');

    QString out;
    out.reserve(qsizetype(ascii.size()));
    for (char c : ascii) {
        if (c >= '0' && c <= '9') {
            if (plainDigits) {
                out += QLatin1Char(c);
            } else {
                const char32_t code = zeroCode + char32_t(c - '0');
                out += QString::fromUcs4(&code, 1);
            }
        } else if (c == '.') {
            out += point;
        } else if (c == '-') {
            out += locale.negativeSign();
        } else {
            out += QLatin1Char(c);
        }
    }
    return out;
}

QString twoDigits(qint64 value)
{
    return value < 10 ? QLatin1Char('0') + QString::number(value) : QString::number(value);
}

} // namespace

QString Format::localeDigits(double value, int minIntegerDigits, int minFractionDigits, int maxFractionDigits)
{
    // Infinity and NaN have no digits to pad or trim, so the locale words them.
    if (!std::isfinite(value))
        return QLocale().toString(value);
    return localized(fixedDigits(value, minIntegerDigits, minFractionDigits, maxFractionDigits));
}

QString Format::duration(double seconds)
{
    const double x = clampedSeconds(seconds);
    if (x < 60)
        return localeDigits(x, 1, 2, 2) + QStringLiteral(" s");

    qint64 minutes = qint64(std::trunc(x)) / 60;
    double rest = x - double(minutes) * 60.0;
    // Carries a rounded-up minute: 119.97 leaves 59.97, which would show as "60.0", and becomes
    // "2:00.0".
    if (fixedDigits(rest, 1, 1, 1) == "60.0") {
        minutes += 1;
        rest = 0;
    }
    return QString::number(minutes) + QLatin1Char(':') + localeDigits(rest, 2, 1, 1);
}

QString Format::clock(double seconds)
{
    const double x = std::max(0.0, clampedSeconds(seconds));
    const qint64 whole = qint64(std::ceil(x));
    return QString::number(whole / 60) + QLatin1Char(':') + twoDigits(whole % 60);
}

QString Format::position(double seconds)
{
    double x = clampedSeconds(seconds);
    if (!(x > 0))
        x = 0;
    // Rounding to whole milliseconds before splitting makes the carry come out by itself: 59.9996
    // gives 60000 and so "1:00.000".
    const qint64 ms = std::llround(x * 1000.0);
    const QString secs = localeDigits(double(ms % 60000) / 1000.0, 2, 3, 3);
    if (ms < 3600000)
        return QString::number(ms / 60000) + QLatin1Char(':') + secs;
    // 3661.5 seconds are 3661500 ms and give "1:01:01.500".
    return QString::number(ms / 3600000) + QLatin1Char(':') + twoDigits((ms / 60000) % 60)
        + QLatin1Char(':') + secs;
}

QString VolcaSpec::slotLabel(int slot)
{
    return slot > 9 ? QString::number(slot) : QLatin1Char('0') + QString::number(slot);
}

} // namespace tarnwick::library
