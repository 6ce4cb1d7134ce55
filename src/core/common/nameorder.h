#pragma once

#include <QCollator>
#include <QString>

namespace tarnwick::common {

// Names ordered as a file manager lists them for the user's locale: case
// aside, digit runs by their value ("Kit 2" before "Kit 10"). The C locale has
// no collation of its own (Qt compares code points there, digits one by one),
// so it sorts as English.
QCollator nameCollator();

// Plain string order: by the Unicode scalar values of the strings, not by the
// locale and not by UTF-16 code units.
bool plainLess(const QString &a, const QString &b);

} // namespace tarnwick::common
