#include "gui/common/screenfitter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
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

void ScreenFitter::shrinkOnItsScreen(QWidget &window)
{
    QScreen *screen = screenOf(window);
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().marginsRemoved(frameAllowance(window)).size();
    const QSize minimum = window.minimumSize();
    if (minimum.width() > room.width() || minimum.height() > room.height())
        window.setMinimumSize(minimum.boundedTo(room));
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    const QSize size = window.size().boundedTo(room).expandedTo(least);
    if (size != window.size())
        window.resize(size);
}

int ScreenFitter::titleRoom(const QWidget &window)
{
    QString title = window.windowTitle();
    title.remove(QLatin1String("[*]"));
    // The platform shows the application's name after the window's own.
    const QString application = QGuiApplication::applicationDisplayName();
    if (!application.isEmpty() && !title.endsWith(application))
        title = title.isEmpty() ? application : title + QStringLiteral(" \u2014 ") + application;
    if (title.isEmpty())
        return 0;
    // Window managers draw titles in bold, at most about the size of the
    // desktop's font, beside their symbol and three buttons.
    QFont font = window.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + 4 * (metrics.height() + 8) + 16;
}

void ScreenFitter::widenForTitle(QWidget &window, int roomWidth)
{
    const int wanted = std::min(titleRoom(window), roomWidth);
    if (auto *box = qobject_cast<QMessageBox *>(&window)) {
        // A message box takes its size in its own show handling, from the
        // least width of its layout: its text is given the room.
        QLayout *layout = box->layout();
        auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!layout || !text)
            return;
        const int missing = wanted - layout->totalMinimumSize().width();
        if (missing > 0) {
            const int least = text->minimumWidth() > 0 ? text->minimumWidth() : text->minimumSizeHint().width();
            text->setMinimumWidth(least + missing);
        }
        return;
    }
    const int extra = wanted - window.width();
    if (extra <= 0)
        return;
    if (window.maximumWidth() < wanted)
        window.setMaximumWidth(wanted);
    if (window.minimumWidth() == window.maximumWidth())
        window.setMinimumWidth(wanted);
    // A dialog placed by the program keeps its middle; the others are
    // centred over their window after this.
    const QPoint at = window.pos() - QPoint(extra / 2, 0);
    window.resize(wanted, window.height());
    if (window.testAttribute(Qt::WA_Moved))
        window.move(at);
}

namespace {

// Once framed: a dialog Qt placed is centred again over its window, which
// may itself have moved or grown since (a window and the alert it opens at
// its start are framed at the same time), then fitted to the screen. Neither
// counts as a place the program chose, so a dialog shown again is centred
// over its window again.
void placeOverItsWindow(QDialog &dialog)
{
    const bool placed = dialog.testAttribute(Qt::WA_Moved);
    const QWidget *over = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (!placed && over && over->isVisible()) {
        QRect outer = dialog.geometry().marginsAdded(ScreenFitter::frameAllowance(dialog));
        outer.moveCenter(over->frameGeometry().center());
        // Within a few points of the middle it stays: the guessed frame it
        // was centred with is off by about that much.
        if ((outer.topLeft() - dialog.frameGeometry().topLeft()).manhattanLength() > 12)
            dialog.move(outer.topLeft());
    }
    ScreenFitter::fitOnItsScreen(dialog);
    dialog.setAttribute(Qt::WA_Moved, placed);
}

} // namespace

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
        // Before the dialog's own show handling, which centres it over its
        // window unless it was moved: only its size is fitted here, to the
        // screen and to its title, so that it is centred at the size it
        // shows with. Once the window manager has framed it (by its
        // activation, or the next turn of the loop on a display without one)
        // the real frame is allowed for.
        shrinkOnItsScreen(*dialog);
        if (QScreen *screen = screenOf(*dialog))
            widenForTitle(*dialog, screen->availableGeometry().marginsRemoved(frameAllowance(*dialog)).width());
        dialog->setProperty(kFramePending, true);
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog->isVisible())
                placeOverItsWindow(*dialog);
        });
    } else if (dialog->property(kFramePending).toBool()) {
        dialog->setProperty(kFramePending, false);
        placeOverItsWindow(*dialog);
    }
    return false;
}

} // namespace tarnwick::gui
