#pragma once

namespace tarnwick::library {
class LibraryLock;
}

namespace tarnwick::gui::mainwindow {

class QuenloApp;

// Runs the event loop until the application quits, by whichever road:
// File ▸ Quit or the last window closed, the session manager ending the
// session, or SIGTERM, SIGINT or SIGHUP (logout, shutdown, `kill`, Ctrl+C).
// Each ends the same way: the windows close, the lock says the instance is
// quitting, and this returns only once the library's last save is on disk.
void runUntilQuit(QuenloApp &app, library::LibraryLock *lock);

} // namespace tarnwick::gui::mainwindow
