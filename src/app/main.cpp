#include "gui/mainwindow/desktopidentity.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/widgetprobe.h"
#include "library/librarylock.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    tarnwick::gui::applyDesktopIdentity();

    const QString folder = tarnwick::gui::QuenloApp::defaultLibraryFolder();
    // A second instance on the same library would write over the first one's
    // saves: it says so and leaves the library alone.
    auto lock = tarnwick::library::LibraryLock::acquire(folder);
    if (!lock && lock.error() == tarnwick::library::LibraryLockError::inUse) {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(),
                        QObject::tr("The library is already open in another Tarnwick window."), QMessageBox::Ok);
        box.setInformativeText(QObject::tr("Use that window, or quit Tarnwick there before opening it again."));
        box.exec();
        return 1;
    }

    tarnwick::gui::QuenloApp quenlo(folder);
    // Only an end-to-end test names a probe socket.
    tarnwick::gui::WidgetProbe::startFromEnvironment(&app);
    quenlo.openWindow();
    QApplication::exec();
    // Closing the last window quits: the last save still reaches the disk.
    quenlo.finishSaving();
    return 0;
}
