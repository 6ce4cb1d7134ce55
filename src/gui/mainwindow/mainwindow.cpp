#include "gui/mainwindow/mainwindow.h"

#include "gui/mainwindow/contentview.h"
#include "gui/mainwindow/editcommands.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/helpcommands.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/splashoverlay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>

namespace tarnwick::gui {

MainWindow::MainWindow(QuenloApp &app, QWidget *parent)
    : QMainWindow(parent)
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
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows, Qt::QueuedConnection);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    m_edit = new EditCommands(*m_content->undoStack(), *this, this);
    m_edit->setScreen([content = m_content] { return content->detail(); });
    m_edit->addTo(edit);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    addHelpCommands(help, this, SupportLinks::fromBuild(), desktopUrlOpener());
}

SplashOverlay *MainWindow::splash() const
{
    return m_content->splash();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // A closed window serves no more requests, though it lingers until deleted.
    if (event->isAccepted())
        m_content->leaveGroup();
}

} // namespace tarnwick::gui
