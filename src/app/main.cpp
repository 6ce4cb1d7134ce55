#include "gui/mainwindow/desktopidentity.h"
#include "gui/mainwindow/quenloapp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    tarnwick::gui::applyDesktopIdentity();

    tarnwick::gui::QuenloApp quenlo(tarnwick::gui::QuenloApp::defaultLibraryFolder());
    quenlo.openWindow();
    QApplication::exec();
    return 0;
}
