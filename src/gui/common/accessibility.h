#pragma once

class QAbstractItemView;

namespace tarnwick::gui {

// What screen readers are told beyond Qt's own: drop-downs are named by their
// label (their buddy, or their accessible name) and tell their choice as
// their value; on this platform Qt names them by their current choice, so
// "Transfer quality" would be read as "16-bit (lossless)". The cells of a
// list, table or tree are shown only while their view is, and one is focused
// only while the view has the keyboard focus: a screen kept hidden behind
// another reports no focus and no shown cells. Called once at start; calling
// again does nothing.
void installAccessibility();

// Widgets placed on the view's rows (index widgets, such as a section's "+"
// buttons) are no children of the view's accessible tree in Qt, so screen
// readers never reach them. After this call they are: the view's interface
// lists its viewport after its cells, and the viewport lists the widgets on
// it. Call it in the view's constructor, before anything asks for the view's
// interface.
void exposeIndexWidgets(QAbstractItemView *view);

} // namespace tarnwick::gui
