#include "gui/common/screenfitter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tarnwick::gui {

namespace {

// Set on a dialog between its showing and the window manager's frame being
// known: the first fit was made on a guessed frame.
constexpr const char *kFramePending = "tarnwickFramePending";

QScreen *screenOf(const QWidget &window)
{
    if (QScreen *under = QGuiApplication::screenAt(window.geometry().center()))
        return under;
    if (const QWidget *parent = window.parentWidget())
        if (QScreen *parentScreen = parent->window()->screen())
            return parentScreen;
    return window.screen();
}

} // namespace

void ScreenFitter::install()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->findChild<ScreenFitter *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ScreenFitter(app));
}

QMargins ScreenFitter::frameAllowance(const QWidget &window)
{
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    const QMargins known(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    if (!known.isNull())
        return known;
    const int title = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QMargins(0, std::max(title, 24), 0, 0);
}

void ScreenFitter::fitInto(QWidget &window, const QRect &available)
{
    if (available.isEmpty())
        return;
    const QMargins frame = frameAllowance(window);
    const QSize room = available.marginsRemoved(frame).size();
    // A minimum larger than the screen would push the window past its edge:
    // the sheets scroll, so they stay usable smaller.
    const QSize minimum = window.minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height())
        window.setMinimumSize(minimum.boundedTo(room));
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    const QSize size = window.size().boundedTo(room).expandedTo(least);
    QRect client(window.geometry().topLeft(), size);
    QRect outer = client.marginsAdded(frame);
    // Into the room from the right and bottom first, so that a window larger
    // than the screen keeps its title bar on it.
    outer.moveRight(std::min(outer.right(), available.right()));
    outer.moveBottom(std::min(outer.bottom(), available.bottom()));
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    client = outer.marginsRemoved(frame);
    if (client.size() != window.size())
        window.resize(client.size());
    if (client.topLeft() != window.geometry().topLeft())
        window.move(outer.topLeft());
}

void ScreenFitter::fitOnItsScreen(QWidget &window)
{
    if (QScreen *screen = screenOf(window))
        fitInto(window, screen->availableGeometry());
}

bool ScreenFitter::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes here: only two types are looked at.
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::WindowActivate)
        return false;
    auto *dialog = qobject_cast<QDialog *>(watched);
    if (!dialog || !dialog->isWindow())
        return false;
    if (type == QEvent::Show) {
        // Placed before it maps, on a guessed frame; once the window manager
        // has framed it (by its activation, or the next turn of the loop on
        // a display without one) the real frame is allowed for.
        fitOnItsScreen(*dialog);
        dialog->setProperty(kFramePending, true);
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog->isVisible())
                fitOnItsScreen(*dialog);
        });
    } else if (dialog->property(kFramePending).toBool()) {
        dialog->setProperty(kFramePending, false);
        fitOnItsScreen(*dialog);
    }
    return false;
}

} // namespace tarnwick::gui
