/*
 * Builds a case-insensitive, digit-aware collator for the default locale, with US English put in
 * place of C before the collator is made.
 */
#include "library/nameorder.h"

#include <QLocale>

namespace tarnwick::library {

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

} // namespace tarnwick::library
