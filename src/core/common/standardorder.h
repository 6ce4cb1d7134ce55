#pragma once

#include <QString>

namespace tarnwick::common {

// The order file managers list names in: the current locale's, letter case and
// character width ignored, runs of digits compared by their value ("Take 9"
// before "Take 10"). Names that compare equal here keep their order in a
// stable sort. Safe to call from any thread.
bool standardLess(const QString &a, const QString &b);

} // namespace tarnwick::common
