#pragma once

#include <optional>

namespace tarnwick::library {
class LibraryLock;
}

namespace tarnwick::gui::mainwindow {

class QuenloApp;

// Runs the event loop until the application quits, by whichever road:
// File ▸ Quit or the last window closed, the session manager ending the
// session, or SIGTERM, SIGINT or SIGHUP (logout, shutdown, `kill`, Ctrl+C).
// Each ends the same way (QuitSequence): the lock says at once that the
// instance is quitting, work in flight is stopped or done, the windows
// close, and this returns only once the library's last save is on disk.
void runUntilQuit(QuenloApp &app, library::LibraryLock *lock);

// Ends the process after runUntilQuit() without freeing what it holds: a
// large library's records freed one by one would keep the process alive for
// seconds after its last save, and the system takes the whole memory back at
// once. What must outlive the process is put away first: the preview's
// output stopped, background work finished (its files complete, temporary
// ones removed), the settings written and the library's lock let go.
[[noreturn]] void endProcess(QuenloApp &app, std::optional<library::LibraryLock> &lock, int exitCode = 0);

} // namespace tarnwick::gui::mainwindow
