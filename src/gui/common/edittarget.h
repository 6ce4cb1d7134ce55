#pragma once

namespace tarnwick::gui {

// The Edit menu's commands that a screen can answer for itself.
enum class EditCommand {
    cut,
    copy,
    paste,
    deleteSelection,
    selectAll,
};

// A widget that answers the Edit menu's commands while it, or a child of
// it, holds the keyboard focus. The menu asks the nearest one above the
// focus; where there is none the command goes to the focused widget as its
// standard key.
class EditTarget
{
public:
    virtual ~EditTarget() = default;
    // True when the command was taken.
    virtual bool performEdit(EditCommand command) = 0;
    // True when the command would do something now; the menu shows it
    // enabled only then.
    virtual bool canEdit(EditCommand command) const = 0;
};

} // namespace tarnwick::gui
