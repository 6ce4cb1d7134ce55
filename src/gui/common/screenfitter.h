#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace tarnwick::gui {

// Keeps windows inside the room of the screen they open on, frame and all:
// a window's own size is the size it takes where it fits, and it shrinks
// (down to its minimum, itself lowered to the room when even that is too
// large) where the screen is smaller. Window managers and Qt leave a dialog
// as large as it asks and only centre it, so on a small or scaled screen its
// lower part and its buttons would lie past the edge. A dialog is sized
// before Qt centres it over the window that asked, and moved afterwards only
// where its frame would lie past the screen's edge; it is made wide enough
// for the window manager to show its whole title.
class ScreenFitter : public QObject
{
    Q_OBJECT
public:
    // Installs the fitter on the running application, for every dialog and
    // sheet it shows from then on; later calls do nothing.
    static void install();

    // Moves and, where it must, shrinks `window` so that its frame lies
    // inside `available` (a screen's room without panels). A window larger
    // than the room keeps its title bar on the screen.
    static void fitInto(QWidget &window, const QRect &available);
    // The same on the screen the window is on (its parent's before it has
    // one of its own).
    static void fitOnItsScreen(QWidget &window);
    // Only shrinks `window` where it is larger than its screen's room,
    // leaving its place alone.
    static void shrinkOnItsScreen(QWidget &window);
    // The width a window needs for the window manager to show its whole
    // title (as the platform writes it, with the application's name) beside
    // its buttons, estimated from the window's font.
    static int titleRoom(const QWidget &window);
    // Widens `window` to its title's room, at most `roomWidth`; a message
    // box through its text's least width, as it sizes itself when shown.
    static void widenForTitle(QWidget &window, int roomWidth);
    // The window manager's frame around the window once shown; before, room
    // for a title bar and thin borders.
    static QMargins frameAllowance(const QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace tarnwick::gui
