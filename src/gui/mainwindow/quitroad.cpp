#include "gui/mainwindow/quitroad.h"

#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/quitsequence.h"
#include "library/librarylock.h"

#include <QApplication>
#include <QSessionManager>
#include <QSettings>
#include <QSocketNotifier>
#include <QThreadPool>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::gui::mainwindow {

namespace {

constexpr std::array kQuitSignals{SIGTERM, SIGINT, SIGHUP};

// The write end is all the handler touches: a signal only wakes the event
// loop, which then quits the ordinary way.
int signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void runUntilQuit(QuenloApp &app, library::LibraryLock *lock)
{
    std::unique_ptr<QSocketNotifier> notifier;
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [&app] {
            char bytes[16];
            while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
            }
            app.quitSequence().quit();
        });
        struct sigaction action{};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : kQuitSignals)
            ::sigaction(signal, &action, nullptr);
    }
    // Said first on every road out, before anything waits on the disk.
    QuitSequence &quitting = app.quitSequence();
    const QMetaObject::Connection started = QObject::connect(&quitting, &QuitSequence::started, &app, [lock] {
        if (lock)
            lock->markQuitting();
    });
    const QMetaObject::Connection abandoned = QObject::connect(&quitting, &QuitSequence::abandoned, &app, [lock] {
        if (lock)
            lock->clearQuitting();
    });
    // The session manager may end the process soon after asking: work in
    // flight is stopped or done and what the user did last is on disk before
    // it answers.
    const QMetaObject::Connection commit =
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, &app,
                         [&quitting](QSessionManager &) { quitting.finishForSession(); }, Qt::DirectConnection);

    QApplication::exec();

    // Signals from here on find the way out already taken.
    notifier.reset();
    QObject::disconnect(commit);
    QObject::disconnect(started);
    QObject::disconnect(abandoned);
    if (lock)
        lock->markQuitting();
    app.finishSaving();
}

void endProcess(QuenloApp &app, std::optional<library::LibraryLock> &lock, int exitCode)
{
    // The windows closed on the way out, and their sheets with them, so no
    // send or recording runs any more.
    app.finishSaving();
    app.player().stop();
    // Work in the background finishes as it would at an ordinary exit: a
    // preparation that was dropped removes its own folder when it ends.
    QThreadPool::globalInstance()->waitForDone();
    QSettings().sync();
    lock.reset();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace tarnwick::gui::mainwindow
