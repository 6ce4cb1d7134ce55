#include "common/nameorder.h"

#include "common/codepoints.h"

#include <QLocale>

namespace tarnwick::common {

QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool plainLess(const QString &a, const QString &b)
{
    CodePoints left(a);
    CodePoints right(b);
    while (left.hasNext() && right.hasNext()) {
        const char32_t l = left.next();
        const char32_t r = right.next();
        if (l != r)
            return l < r;
    }
    return !left.hasNext() && right.hasNext();
}

} // namespace tarnwick::common
