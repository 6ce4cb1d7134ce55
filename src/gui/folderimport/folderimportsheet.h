#pragma once

#include "archive/folderimport.h"
#include "library/requests.h"

#include <QDialog>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class PageStack;
class PhaseFocus;
} // namespace tarnwick::gui

namespace tarnwick::gui::folderimport {

class FolderImportSession;

// The sheet of one folder import: scanning, the review of what was found with
// its options, the import's progress with Stop, and the result. All the work
// is its session's; closing the sheet drops a running scan and asks a running
// import to stop.
class FolderImportView : public QDialog
{
    Q_OBJECT
public:
    // Takes the session over.
    FolderImportView(std::unique_ptr<FolderImportSession> session, library::LibraryStore &store,
                     QWidget *parent = nullptr);
    ~FolderImportView() override;

    FolderImportSession &session() const { return *m_session; }

    // "Import 12 Samples"; empty when the import list is empty (no button).
    QString importButtonTitle() const;
    // "2 source recordings linked, so samples cut from them can be adjusted. …"
    static QString sourcesParagraph(qint64 sources, qint64 reused);
    // "Couldn't import: a.wav: bad; b.wav: worse and 2 more."
    static QString failureLine(const std::vector<QString> &failed);
    // "1 sample imported."
    static QString importedLine(qint64 imported);
    // Empty when nothing was skipped.
    static QString duplicatesLine(qint64 skipped);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    QWidget *makeFooter(QPushButton **primary);
    void syncPhase();
    void syncProgress();
    void syncImportButton();
    void showFinished(const archive::LibraryImportResult &result);
    void leave();

    std::unique_ptr<FolderImportSession> m_session;
    library::LibraryStore &m_store;
    bool m_left = false;

    PageStack *m_pages = nullptr;
    PhaseFocus *m_phaseFocus = nullptr;
    QLabel *m_scannedLabel = nullptr;
    QWidget *m_reviewPage = nullptr;
    QWidget *m_review = nullptr;
    QPushButton *m_importButton = nullptr;
    QProgressBar *m_importProgress = nullptr;
    QLabel *m_importCount = nullptr;
    QWidget *m_finishedPage = nullptr;
};

// The sheet the main window opens for the store's folder-import request, on a
// new session for the requested folder; not yet opened.
QDialog *makeFolderImportSheet(const library::FolderImportRequest &request, library::LibraryStore &store,
                               QWidget *parent);

} // namespace tarnwick::gui::folderimport
