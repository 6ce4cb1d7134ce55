#pragma once

#include "common/nameorder.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick::library {

// The one tag rule: trimmed, lower-cased, every leading "#" dropped, trimmed of
// spaces and tabs again (line breaks stay), in composed Unicode form so that
// equal-looking tags compare equal. None when nothing is left.
std::optional<QString> normalizedTag(const QString &text);

// Tags are sorted in plain string order, compared in their composed form
// already.
using common::plainLess;

// Sorts ascending in plain string order and drops repeats.
void sortTags(std::vector<QString> &tags);

// Whether a tag list keeps a tag it holds twice. Lists read from a manifest
// or handed to the store keep what they were given; lists the store gathers
// from several places (suggestions, extra tags) hold each tag once.
enum class Repeats {
    keep,
    drop,
};

// Each tag in normal form, those that give none dropped, sorted ascending in
// plain string order (repeats in their given order).
std::vector<QString> normalizedTags(const std::vector<QString> &tags, Repeats repeats);

namespace AutoTagger {

// Tag suggestions for a name (a file name without its extension, a sample's
// name): whole words of the name and fragments anywhere in it, looked up in
// two fixed tables. Each tag once, ascending; already in normal form.
std::vector<QString> tags(const QString &name);

} // namespace AutoTagger

} // namespace tarnwick::library
