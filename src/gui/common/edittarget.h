#pragma once

class QAbstractItemView;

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
// focus first; where none takes the command the menu calls the focused
// widget's own slot (a text field's copy(), a list's selectAll()).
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

// What every list and table does with the commands: Copy puts the current
// item's text on the clipboard, Select All selects every row where more than
// one may be selected; the others are left to the view's screen.
namespace itemview {
bool canEdit(const QAbstractItemView &view, EditCommand command);
// True when the command was taken.
bool performEdit(QAbstractItemView &view, EditCommand command);
} // namespace itemview

} // namespace tarnwick::gui
