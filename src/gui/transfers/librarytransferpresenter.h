#pragma once

#include "gui/transfers/exportprogressview.h"
#include "library/requests.h"

#include <QObject>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class RequestSheet;
class WindowGroup;
} // namespace tarnwick::gui

namespace tarnwick::gui::transfers {

// Makes the (not yet opened) folder-import sheet for one request, on `parent`.
using FolderImportSheetFactory =
    std::function<QDialog *(const library::FolderImportRequest &request, library::LibraryStore &store, QWidget *parent)>;

// Serves the folder-import and library-export requests of the store on the
// serving window: the folder-import sheet is up while its request is set;
// an export request is taken at once, planned, written in the background and
// shown in the export sheet until the user closes it.
class LibraryTransferPresenter : public QObject
{
    Q_OBJECT
public:
    // `folderImport` makes the application's folder import sheet.
    LibraryTransferPresenter(library::LibraryStore &store, WindowGroup &group, FolderImportSheetFactory folderImport,
                             QObject *parent = nullptr);
    ~LibraryTransferPresenter() override;

    // The folder import sheet is the application's own unless another is set;
    // an empty factory goes back to the application's.
    void setFolderImportSheetFactory(FolderImportSheetFactory factory);

    // The export shown; the sheet is up exactly while it is set.
    const std::optional<ExportJob> &exportJob() const { return m_export; }
    ExportProgressView *exportSheet() const;
    QDialog *folderImportSheet() const;

    // Serves requests made before the first window opened.
    void sync();

private:
    void consumeExportRequest();
    void startExport(const library::LibraryExportRequest &request);
    void finishExport(const QUuid &jobID, std::expected<QString, QString> result);
    void closeExport();

    library::LibraryStore &m_store;
    FolderImportSheetFactory m_applicationFolderImport;
    FolderImportSheetFactory m_folderImportFactory;
    std::optional<ExportJob> m_export;
    RequestSheet *m_exportSheet = nullptr;
    RequestSheet *m_folderImport = nullptr;
};

} // namespace tarnwick::gui::transfers
