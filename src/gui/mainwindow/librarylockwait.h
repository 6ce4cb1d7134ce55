#pragma once

#include "library/librarylock.h"

#include <QString>

#include <chrono>
#include <expected>

namespace tarnwick::gui::mainwindow {

// Takes the lock of the library in `folder`. While the instance that holds it
// is quitting (writing its last save), waits for it with the launch card on
// screen, for at most `patience`: a holder that hangs doesn't keep this start
// waiting for ever, and then it is reported as in use.
std::expected<library::LibraryLock, library::LibraryLockFailure> takeLibraryLock(
    const QString &folder, std::chrono::milliseconds patience = std::chrono::seconds(60));

} // namespace tarnwick::gui::mainwindow
