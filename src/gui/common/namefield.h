#pragma once

class QLineEdit;

namespace tarnwick::gui {

// A field that shows a name the user may edit in place. A long name is told
// apart by its start, which the cursor at its end would scroll off.

// Puts the cursor at the name's start, unless the user is typing in the
// field: while they type, the cursor is theirs.
void showNameFromStart(QLineEdit *field);

// From now on the field shows its name from the start again whenever the
// user leaves it; a menu or another window taken up meanwhile leaves the
// edit under way.
void returnToStartOnLeaving(QLineEdit *field);

} // namespace tarnwick::gui
