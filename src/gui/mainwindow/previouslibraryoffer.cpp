/*
 * Decides whether to show a one-time alert and, if so, opens it without blocking. The user's
 * answer arrives later through a signal, and accepting only sets a folder picker request on the
 * store; no copying happens here.
 */
#include "gui/mainwindow/previouslibraryoffer.h"

#include "library/librarystore.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace tarnwick::gui::mainwindow::PreviousLibraryOffer {

QMessageBox *run(library::LibraryStore &store, QWidget *window)
{
    QSettings settings;
    if (settings.value(kOfferedKey, false).toBool())
        return nullptr;
    // Recorded and synced before the library is looked at, so a process that ends while the alert
    // is up doesn't ask again at the next start.
    settings.setValue(kOfferedKey, true);
    settings.sync();
    if (!store.isLibraryEmpty() || store.loadError())
        return nullptr;

    auto *alert = new QMessageBox(window);
    alert->setObjectName(QStringLiteral("previousLibraryOffer"));
    alert->setWindowTitle(QStringLiteral("Bring Over Your Library?"));
    alert->setText(QStringLiteral("Bring Over Your Library?"));
    alert->setInformativeText(QStringLiteral(
        "This version keeps its library in a new place. If you used an earlier build of the app (when it was "
        "called Quenlo), you can copy its samples, folders, sets and recordings in now. The earlier copy isn't "
        "changed. You can also do this later from the File menu."));
    // The label is found by the object name Qt gives it internally; if the lookup finds nothing,
    // the text just keeps its default width.
    if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setMinimumWidth(400);
    if (const QIcon icon = QApplication::windowIcon(); !icon.isNull())
        alert->setIconPixmap(icon.pixmap(QSize(64, 64), alert->devicePixelRatioF()));
    else
        alert->setIcon(QMessageBox::Question);
    QPushButton *choose = alert->addButton(QStringLiteral("Choose Library Folder…"), QMessageBox::AcceptRole);
    QPushButton *notNow = alert->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    alert->setDefaultButton(choose);
    alert->setEscapeButton(notNow);
    // The store is the connection's context, so the handler can't run after the store is gone.
    QObject::connect(alert, &QMessageBox::buttonClicked, &store, [&store, choose](QAbstractButton *button) {
        if (button == choose)
            store.setFolderPicker(library::FolderPickerPurpose::importPreviousLibrary());
    });
    // The alert deletes itself once closed, so a caller that keeps the returned pointer must guard
    // it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
    return alert;
}

} // namespace tarnwick::gui::mainwindow::PreviousLibraryOffer
