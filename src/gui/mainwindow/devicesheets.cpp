/*
 * Turns a backup or send request into its dialog by handing the request's fields to the
 * constructor. Each call makes a new dialog, and the backup's slot is converted to int on the way.
 */
#include "gui/mainwindow/devicesheets.h"

#include "gui/backup/captureview.h"
#include "gui/send/sendview.h"
#include "library/librarystore.h"

namespace tarnwick::gui::mainwindow {

QDialog *makeBackupSheet(const library::BackupRequest &request, library::LibraryStore &store,
                         audio::PreviewPlayer &player, QWidget *parent)
{
    return new backup::CaptureView(int(request.slot), request.setID, store, player, parent);
}

QDialog *makeSendSheet(const library::SendRequest &request, library::LibraryStore &store, QWidget *parent)
{
    return new send::SendView(request.setID, request.slots, store, parent);
}

} // namespace tarnwick::gui::mainwindow
