/*
 * Turns counts, byte sizes, dates and fractions into text for the user. Apart from the sample
 * count, numbers and dates follow the default locale, asked anew at each call, while the unit
 * words stay English. Dates go from reference seconds to local time before any formatting.
 */
#include "gui/common/displaytext.h"

#include "common/referencedate.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <cmath>

namespace tarnwick::gui {

QString sampleCountText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 sample") : QString::number(count) + QStringLiteral(" samples");
}

QString byteCountText(qint64 bytes)
{
    const QLocale locale;
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    // The absolute value lets negative sizes choose their wording and unit as positive ones do.
    if (std::llabs(bytes) == 1)
        return locale.toString(bytes) + QStringLiteral(" byte");
    if (std::llabs(bytes) < 1000)
        return locale.toString(bytes) + QStringLiteral(" bytes");
    struct Unit
    {
        const char *name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = double(bytes) / 1000.0;
    size_t unit = 0;
    // Tests the value as it will be rounded, so "1000 KB" never appears: 999,600 bytes is 999.6,
    // rounds to 1000 and moves on to 0.9996 MB, shown as "1 MB", while 999,400 stays "999 KB". PB
    // is the last unit, however large the value.
    while (unit + 1 < units.size() && std::abs(std::round(value * std::pow(10, units[unit].decimals)))
                                              / std::pow(10, units[unit].decimals) >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    QString number = locale.toString(value, 'f', units[unit].decimals);
    // "1.0 MB" reads "1 MB".
    if (units[unit].decimals > 0) {
        // Built from the locale's own separator and zero digit. Only a fraction of nothing but
        // zeros goes: "2.00" becomes "2", but "1.50" stays.
        const QString zeros = QString(locale.decimalPoint()) + QString(units[unit].decimals, locale.zeroDigit().at(0));
        if (number.endsWith(zeros))
            number.chop(zeros.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit].name);
}

namespace {

// The locale's long date without the weekday, its month abbreviated.
QString abbreviatedDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    // The first form takes a leading weekday with the separator after it, the second a trailing
    // one with the separator before it: "dddd, MMMM d, yyyy" ends as "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*|\\s*[,.]?\\s*dddd"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

} // namespace

QString abbreviatedDateText(double referenceSeconds)
{
    // Converted before the date is taken, as the day can differ: 23:30 UTC is already the next day
    // two hours further east.
    const QDateTime when = common::dateTimeFromReference(referenceSeconds).toLocalTime();
    return QLocale().toString(when.date(), abbreviatedDateFormat());
}

QString abbreviatedDateTimeText(double referenceSeconds)
{
    const QDateTime when = common::dateTimeFromReference(referenceSeconds).toLocalTime();
    const QLocale locale;
    return locale.toString(when.date(), abbreviatedDateFormat()) + QStringLiteral(", ")
         + locale.toString(when.time(), QLocale::ShortFormat);
}

QString shortTimeText(double referenceSeconds)
{
    const QDateTime when = common::dateTimeFromReference(referenceSeconds).toLocalTime();
    return QLocale().toString(when.time(), QLocale::ShortFormat);
}

QString percentText(double fraction)
{
    const QLocale locale;
    return locale.toString(fraction * 100.0, 'f', 1) + locale.percent();
}

} // namespace tarnwick::gui
