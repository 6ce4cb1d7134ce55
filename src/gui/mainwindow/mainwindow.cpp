#include "gui/mainwindow/mainwindow.h"

namespace tarnwick::gui {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1320, 860);
    setMinimumSize(960, 600);
}

} // namespace tarnwick::gui
