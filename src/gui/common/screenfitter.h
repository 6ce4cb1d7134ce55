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
// lower part and its buttons would lie past the edge.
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
    // The window manager's frame around the window once shown; before, room
    // for a title bar and thin borders.
    static QMargins frameAllowance(const QWidget &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace tarnwick::gui
