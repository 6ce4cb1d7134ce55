#pragma once

#include <QString>

namespace tarnwick::archive::SetArchive {

// The file-safe form of a user-visible name: "/" and ":" become "-", the ends
// are trimmed, leading dots are dropped; an empty result gives the fallback.
QString safeName(const QString &name, const QString &fallback);

} // namespace tarnwick::archive::SetArchive
