#include "gui/mainwindow/desktopidentity.h"
#include "gui/mainwindow/librarylockwait.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/quitroad.h"
#include "gui/mainwindow/widgetprobe.h"
#include "library/librarylock.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QMessageBox>

#include <optional>

namespace {

// A second instance on the same library would write over the first one's
// saves: it says so and leaves the library alone, as it does when something
// that isn't a regular file is in its lock's place, or when a lock it can't
// check names a holder that may still run. A lock that can't be made
// at all (a read-only folder, a full disk), or one no process holds that
// can't be taken over there, opens the library for reading only, and the
// banner says why. False when this start ends here.
bool lockLibrary(const QString &folder, std::optional<tarnwick::library::LibraryLock> &lock, QString &readOnlyReason)
{
    auto taken = tarnwick::gui::mainwindow::takeLibraryLock(folder);
    if (taken) {
        lock = std::move(*taken);
        return true;
    }
    if (taken.error().kind == tarnwick::library::LibraryLockError::unavailable) {
        readOnlyReason = taken.error().reason;
        return true;
    }
    // Something of the user's (or of another program's) in the lock's place
    // is left as it is: only they know what it is.
    if (taken.error().kind == tarnwick::library::LibraryLockError::notRegular) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                        QObject::tr("The library can't be opened: its lock can't be taken."), QMessageBox::Ok);
        box.setInformativeText(taken.error().reason + QLatin1Char(' ')
                               + QObject::tr("Move it out of the library folder, then open Tarnwick again."));
        box.exec();
        return false;
    }
    // Where the file system keeps no locks, or the holder holds none, the
    // lock file alone tells who holds the library, and only the user can
    // tell whether that holder is gone.
    if (taken.error().kind == tarnwick::library::LibraryLockError::unconfirmed) {
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                        QObject::tr("The library can't be opened: another Tarnwick may have it open."),
                        QMessageBox::Ok);
        // What to move is what keeps the start out: the lock, or the guard
        // of a take-over of it.
        box.setInformativeText(
            taken.error().reason + QLatin1Char(' ')
            + (taken.error().byGuard
                   ? QObject::tr("The library's folder keeps no file locks, so Tarnwick can't tell whether that "
                                 "holder is still running. If it isn't, move the guard file out of the library "
                                 "folder, then open Tarnwick again.")
                   : QObject::tr("No file lock is held on it, so Tarnwick can't tell whether that holder is "
                                 "still running. If it isn't, move the lock file out of the library folder, then "
                                 "open Tarnwick again.")));
        box.exec();
        return false;
    }
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(),
                    QObject::tr("The library is already open in another Tarnwick window."), QMessageBox::Ok);
    box.setInformativeText(QObject::tr("Use that window, or quit Tarnwick there before opening it again."));
    box.exec();
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Tarnwick"));
    tarnwick::gui::mainwindow::applyDesktopIdentity();

    const QString folder = tarnwick::gui::mainwindow::QuenloApp::defaultLibraryFolder();
    // Only an end-to-end test names a probe socket; it answers from the
    // start, so that a start refused at its lock can be seen too.
    tarnwick::gui::mainwindow::WidgetProbe::startFromEnvironment(&app);
    std::optional<tarnwick::library::LibraryLock> lock;
    QString readOnlyReason;
    if (!lockLibrary(folder, lock, readOnlyReason))
        return 1;

    tarnwick::gui::mainwindow::QuenloApp quenlo(folder);
    if (!lock)
        quenlo.store().openReadOnly(readOnlyReason);
    quenlo.openWindow();
    // Closing the last window, File > Quit, the session's end and SIGTERM
    // alike: the last save still reaches the disk.
    tarnwick::gui::mainwindow::runUntilQuit(quenlo, lock ? &*lock : nullptr);
    // Tearing down a large library's records would only delay the end.
    tarnwick::gui::mainwindow::endProcess(quenlo, lock);
}
