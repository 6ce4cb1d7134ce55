#include "gui/mainwindow/quenloapp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/common/assets/splashicon.svg")));

    tarnwick::gui::QuenloApp quenlo(tarnwick::gui::QuenloApp::defaultLibraryFolder());
    quenlo.openWindow();
    QApplication::exec();
    return 0;
}
