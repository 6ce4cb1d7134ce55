#pragma once

#include "archive/importsummary.h"
#include "gui/transfers/setfolderdocument.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class RequestSheet;
class WindowGroup;
} // namespace tarnwick::gui

namespace tarnwick::gui::transfers {

// Serves the store's set requests on the serving window: the export of a set
// (prepared in the background, then written where the user picks in the
// folder exporter), the one "Set Transfer" alert for what goes wrong, and the
// alert that reports a set import.
class SetTransferPresenter : public QObject
{
    Q_OBJECT
public:
    SetTransferPresenter(library::LibraryStore &store, WindowGroup &group, QObject *parent = nullptr);
    ~SetTransferPresenter() override;

    // The import-result alert's message: up to seven paragraphs.
    static QString describe(const archive::ImportSummary &summary);
    // "Imported “name”"
    static QString importTitle(const std::optional<archive::ImportSummary> &summary);

    // What is up now, for the tests.
    QFileDialog *exporter() const { return m_exporter; }
    QMessageBox *errorAlert() const { return m_errorAlert; }
    QMessageBox *importAlert() const;
    const std::optional<SetFolderDocument> &exportDocument() const { return m_exportDocument; }
    const QString &exportName() const { return m_exportName; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Serves requests made before the first window opened.
    void sync();

private:
    void consumeExportRequest();
    void prepareExport(const QUuid &setID);
    void presentExporter();
    void exportChosen(const QString &destination);
    void setErrorMessage(std::optional<QString> message);

    library::LibraryStore &m_store;
    WindowGroup &m_group;
    std::optional<SetFolderDocument> m_exportDocument;
    QString m_exportName;
    std::optional<QString> m_errorMessage;
    QPointer<QFileDialog> m_exporter;
    QPointer<QMessageBox> m_errorAlert;
    RequestSheet *m_importAlert = nullptr;
};

} // namespace tarnwick::gui::transfers
