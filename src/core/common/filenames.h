#pragma once

#include <QString>

#include <expected>

namespace tarnwick::common {

// A file name splits at its last dot: "Take.01.wav" has the stem "Take.01"
// and the extension "wav". A name without a dot, or whose only dot leads it
// (".wav"), has no extension. Both take the last component of a path.
QString fileStem(const QString &path);
// As written, not lower-cased.
QString fileExtension(const QString &path);

// The file-safe form of a user-visible name: "/" and ":" become "-", the ends
// are trimmed, leading dots are dropped; an empty result gives the fallback.
QString safeName(const QString &name, const QString &fallback);

// Creates the folder with any missing folder above it; the reason on failure,
// also when something that isn't a folder is in the way.
std::expected<void, QString> makeFolders(const QString &path);

} // namespace tarnwick::common
