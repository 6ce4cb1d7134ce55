/*
 * Takes the library lock, waiting behind a splash card while the present holder is quitting.
 * Success or another failure returns at once, without a card. The wait runs a nested event loop,
 * so the card is painted and other events are handled before the function returns. Callers do not
 * get `quitting` back: it ends as `inUse`.
 */
#include "gui/mainwindow/librarylockwait.h"

#include "gui/mainwindow/splashoverlay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace tarnwick::gui::mainwindow {

std::expected<library::LibraryLock, library::LibraryLockFailure> takeLibraryLock(const QString &folder,
                                                                                 std::chrono::milliseconds patience)
{
    auto lock = library::LibraryLock::acquire(folder);
    if (lock || lock.error().kind != library::LibraryLockError::quitting)
        return lock;

    auto card = std::make_unique<SplashView>();
    card->setObjectName(QStringLiteral("lockWaitSplash"));
    card->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        card->move(screen->availableGeometry().center() - card->rect().center());
    card->show();

    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(100);
    // Each tick tries the lock before checking the time, so even zero patience gets one retry.
    // With 250 ms, ticks near 100, 200 and 300 ms try, and the third gives up.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        lock = library::LibraryLock::acquire(folder);
        const bool stillQuitting = !lock && lock.error().kind == library::LibraryLockError::quitting;
        if (!stillQuitting || waited.elapsed() >= patience.count())
            loop.quit();
    });
    poll.start();
    loop.exec();
    // A holder still quitting after all that is taken to be hanging.
    if (!lock && lock.error().kind == library::LibraryLockError::quitting)
        lock = std::unexpected(library::LibraryLockFailure{library::LibraryLockError::inUse, {}});
    return lock;
}

} // namespace tarnwick::gui::mainwindow
