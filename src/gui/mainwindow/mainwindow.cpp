/*
 * Builds one top-level window, its menus over a content view, and follows it from placement to
 * close. The content view is made first, since the Edit menu works on its undo stack and detail
 * screen. The frame is fitted to a screen twice: before the window shows, from the saved setting
 * or a centred default, and once more after the first show. On closing, the quit sequence has a
 * say when no other main window is visible, and only an accepted close leaves the window group and
 * saves the frame.
 */
#include "gui/mainwindow/mainwindow.h"

#include "gui/common/screenfitter.h"
#include "gui/mainwindow/contentview.h"
#include "gui/mainwindow/editcommands.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/helpcommands.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/quitsequence.h"
#include "gui/mainwindow/splashoverlay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace tarnwick::gui::mainwindow {

MainWindow::MainWindow(QuenloApp &app, QWidget *parent)
    : QMainWindow(parent)
    , m_app(app)
{
    setWindowTitle(QStringLiteral("Tarnwick"));
    m_content = new ContentView(app.store(), app.player(), app.windows(), this);
    m_content->setMinimumSize(kMinimumContentSize);
    setCentralWidget(m_content);
    resize(kDefaultSize);

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction *newWindow = file->addAction(QStringLiteral("&New Window"));
    newWindow->setObjectName(QStringLiteral("fileNewWindow"));
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newWindow, &QAction::triggered, &app, [&app] { app.openWindow(); });
    file->addSeparator();
    app.fileCommands().addTo(file);
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("&Close Window"));
    close->setObjectName(QStringLiteral("fileCloseWindow"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, &QWidget::close);
    QAction *quit = file->addAction(QStringLiteral("&Quit"));
    quit->setObjectName(QStringLiteral("fileQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so quit() starts from the event loop once the menu has finished handling the click.
    connect(quit, &QAction::triggered, &app.quitSequence(), &QuitSequence::quit, Qt::QueuedConnection);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    m_edit = new EditCommands(*m_content->undoStack(), *this, this);
    // Asks the content view at each call, so the commands aren't tied to the detail screen present
    // at construction.
    m_edit->setScreen([content = m_content] { return content->detail(); });
    m_edit->addTo(edit);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    addHelpCommands(help, this, SupportLinks::fromBuild(), desktopUrlOpener());

    placeOnScreen();
}

void MainWindow::placeOnScreen()
{
    // A missing frame and one that restoreGeometry() rejects both end in the centred default. With
    // 1920 x 1040 available at the origin, the centres are (959, 519) and (659, 429), so a 1320 x
    // 860 window moves to (300, 90).
    const QByteArray saved = QSettings().value(QLatin1String(kFrameKey)).toByteArray();
    QScreen *target = screen();
    if (!saved.isEmpty() && restoreGeometry(saved)) {
        // When the restored centre lies on no screen, such as one since unplugged, the window's
        // own screen stays the target and the fit below brings the frame back.
        if (QScreen *under = QGuiApplication::screenAt(geometry().center()))
            target = under;
    } else if (target) {
        // The first start: the default size, centred on the screen.
        move(target->availableGeometry().center() - rect().center());
    }
    if (target)
        fitInto(target->availableGeometry());
}

void MainWindow::fitInto(const QRect &available)
{
    ScreenFitter::fitInto(*this, available);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_placed)
        return;
    // Show events come again on later shows; the flag keeps those from moving a window the user
    // has placed.
    m_placed = true;
    // The frame the window manager gave it may not fit where the guess did.
    QTimer::singleShot(0, this, [this] {
        if (QScreen *target = screen())
            fitInto(target->availableGeometry());
    });
}

bool MainWindow::isLastOpen() const
{
    // A closed window stays in this list until it is deleted, so visibility decides, not the
    // length of the list.
    const QList<MainWindow *> open = m_app.openWindows();
    return std::none_of(open.begin(), open.end(),
                        [this](const MainWindow *other) { return other != this && other->isVisible(); });
}

SplashOverlay *MainWindow::splash() const
{
    return m_content->splash();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Comes first because the checks below read whether the event was accepted.
    QMainWindow::closeEvent(event);
    // The last window's close is a road out: the instance says it quits
    // before the frame below is written, and work in flight holds the close
    // until it is stopped or done.
    if (event->isAccepted() && isLastOpen() && !m_app.quitSequence().lastWindowClosing()) {
        // The window stays up while the quit sequence polls. Once the work has ended, the sequence
        // closes the window itself, and this handler then gets true at once.
        event->ignore();
        return;
    }
    // A closed window serves no more requests, though it lingers until deleted.
    if (event->isAccepted()) {
        m_content->leaveGroup();
        QSettings().setValue(QLatin1String(kFrameKey), saveGeometry());
    }
}

} // namespace tarnwick::gui::mainwindow
