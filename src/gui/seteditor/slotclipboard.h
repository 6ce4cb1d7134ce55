#pragma once

#include "library/requests.h"

#include <QString>

#include <vector>

namespace tarnwick::gui::seteditor {

// The process-wide slot clipboard shared by every set editor. A copy puts a
// plain-text list of the slots on the system clipboard together with a
// private token; the copied slots can be pasted only while that token is
// still there, so anything copied later, here or in another application,
// turns slot pasting off until the next slot copy.
namespace SlotClipboard {

// The private type holding the copy's token.
inline constexpr char kTokenType[] = "application/x-tarnwick-slot-copy";

// Keeps `clips` and replaces the system clipboard's content with `text`.
void put(std::vector<library::SlotClip> clips, const QString &text);
// The slots of the last copy, in ascending slot order; kept after the
// clipboard changes, but then no longer current.
const std::vector<library::SlotClip> &clips();
// The last slot copy is still on the clipboard and holds at least one slot.
bool isCurrent();

} // namespace SlotClipboard

} // namespace tarnwick::gui::seteditor
