#pragma once

#include <QCollator>

namespace tarnwick::library {

// Names ordered as a file manager lists them for the user's locale: case
// aside, digit runs by their value ("Kit 2" before "Kit 10"). The C locale has
// no collation of its own (Qt compares code points there, digits one by one),
// so it sorts as English.
QCollator nameCollator();

} // namespace tarnwick::library
