#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick::library {

// The one tag rule: trimmed, lower-cased, every leading "#" dropped, trimmed of
// spaces and tabs again (line breaks stay), in composed Unicode form so that
// equal-looking tags compare equal. None when nothing is left.
std::optional<QString> normalizedTag(const QString &text);

// Plain string order: by the Unicode scalar values of the strings, not by the
// locale and not by UTF-16 code units. Tags are compared in their composed
// form already.
bool plainLess(const QString &a, const QString &b);

// Sorts ascending in plain string order and drops repeats.
void sortTags(std::vector<QString> &tags);

namespace AutoTagger {

// Tag suggestions for a name (a file name without its extension, a sample's
// name): whole words of the name and fragments anywhere in it, looked up in
// two fixed tables. Each tag once, ascending; already in normal form.
std::vector<QString> tags(const QString &name);

} // namespace AutoTagger

} // namespace tarnwick::library
