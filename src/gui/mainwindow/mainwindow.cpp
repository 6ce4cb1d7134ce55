#include "gui/mainwindow/mainwindow.h"

#include "gui/mainwindow/helpcommands.h"
#include "gui/mainwindow/splashoverlay.h"

#include <QMenuBar>

namespace tarnwick::gui {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1320, 860);
    setMinimumSize(960, 600);
    setCentralWidget(new QWidget(this));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    addHelpCommands(help, this, SupportLinks::fromBuild(), desktopUrlOpener());

    m_splash = new SplashOverlay(centralWidget());
}

} // namespace tarnwick::gui
