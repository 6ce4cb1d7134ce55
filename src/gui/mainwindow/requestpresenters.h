#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QDialog;
class QMessageBox;
class QWidget;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::transfers {
class LibraryTransferPresenter;
class SetTransferPresenter;
}

namespace tarnwick::gui {
class RequestSheet;
class WindowGroup;
} // namespace tarnwick::gui

namespace tarnwick::gui::mainwindow {

class ContentView;

// Serves the store's requests for whole windows, each on the serving window
// of the group: the audio importer, the backup and send sheets, the
// import-errors alert, the source focus, and through the transfer presenters
// the folder import, the library and set exports and the set-import result,
// and the removal of an import.
class RequestPresenters : public QObject
{
    Q_OBJECT
public:
    RequestPresenters(library::LibraryStore &store, WindowGroup &group, QObject *parent = nullptr);
    ~RequestPresenters() override;

    // What is up now, for the tests and for screens that need to know.
    QDialog *audioImporter() const;
    QDialog *backupSheet() const;
    QDialog *sendSheet() const;
    QDialog *removeImportSheet() const;
    QDialog *folderImportSheet() const;
    QMessageBox *importErrorsAlert() const { return m_errorsAlert; }
    // The folder import and the library export; the set export and the
    // set-import result.
    transfers::LibraryTransferPresenter &libraryTransfer() const { return *m_libraryTransfer; }
    transfers::SetTransferPresenter &setTransfer() const { return *m_setTransfer; }

    // The name filter of the audio importer: every audio file the library
    // can read, and the REX and NCW files it decodes.
    static QStringList audioFileFilters();

private:
    QDialog *buildImporter(QWidget *host);
    void importChosen(const QStringList &files, const QPointer<ContentView> &host);
    void syncImportErrors();
    void focusSource();

    library::LibraryStore &m_store;
    WindowGroup &m_group;
    RequestSheet *m_importer = nullptr;
    RequestSheet *m_backup = nullptr;
    RequestSheet *m_send = nullptr;
    RequestSheet *m_removeImport = nullptr;
    QMessageBox *m_errorsAlert = nullptr;
    transfers::LibraryTransferPresenter *m_libraryTransfer = nullptr;
    transfers::SetTransferPresenter *m_setTransfer = nullptr;
};

} // namespace tarnwick::gui::mainwindow
