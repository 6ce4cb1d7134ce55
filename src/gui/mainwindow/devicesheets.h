#pragma once

#include "library/requests.h"

class QDialog;
class QWidget;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::mainwindow {

// The sheets the main window opens for the store's backup and send requests,
// built from the request; not yet opened.
QDialog *makeBackupSheet(const library::BackupRequest &request, library::LibraryStore &store,
                         audio::PreviewPlayer &player, QWidget *parent);
QDialog *makeSendSheet(const library::SendRequest &request, library::LibraryStore &store, QWidget *parent);

} // namespace tarnwick::gui::mainwindow
