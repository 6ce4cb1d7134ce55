#include "common/standardorder.h"

#include <QCollator>
#include <QLocale>

namespace tarnwick::common {

bool standardLess(const QString &a, const QString &b)
{
    // A collator may be used by one thread at a time: one per thread.
    thread_local const QCollator collator = [] {
        // Qt compares plainly, ignoring numeric mode, under the C locale that
        // a bare environment has; file managers there still sort "Take 9"
        // before "Take 10". The root collation stands in for it.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator.compare(a, b) < 0;
}

} // namespace tarnwick::common
