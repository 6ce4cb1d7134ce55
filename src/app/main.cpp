#include "gui/mainwindow/mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick"));

    tarnwick::gui::MainWindow window;
    window.show();
    return QApplication::exec();
}
