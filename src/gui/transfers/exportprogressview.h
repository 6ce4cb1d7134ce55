#pragma once

#include "common/progresscounter.h"

#include <QDialog>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarnwick::gui {
class PageStack;
} // namespace tarnwick::gui

namespace tarnwick::gui::transfers {

// One library export as its sheet shows it. Only the counter is shared with
// the worker that writes the export; everything else is a copy.
struct ExportJob
{
    QUuid id = QUuid::createUuid();
    // The export folder's name as planned, before the writer made it unique.
    QString name;
    // Files in the plan, samples and recordings together.
    qint64 total = 0;
    // Recordings listed in the plan's manifest.
    qint64 sources = 0;
    std::shared_ptr<common::ProgressCounter> counter = std::make_shared<common::ProgressCounter>();
    // None while the export runs; the folder written, or the error's message.
    std::optional<std::expected<QString, QString>> result;

    bool operator==(const ExportJob &) const = default;
};

// The library export sheet: progress while the export runs, then the folder
// written or the error. A running export can't be stopped or dismissed.
class ExportProgressView : public QDialog
{
    Q_OBJECT
public:
    ExportProgressView(ExportJob job, std::function<void()> onClose, QWidget *parent = nullptr);

    // The job as the presenter holds it now (its result, once known).
    void setJob(const ExportJob &job);
    const ExportJob &job() const { return m_job; }
    // Files written, as last read from the counter.
    qint64 done() const { return m_done; }

    // "Exported 3 samples and 1 source recording"
    static QString finishedLine(qint64 total, qint64 sources);
    // "Includes volca-library.json, which restores names and tags … again."
    static QString includesText(qint64 sources);
    // "2 of 5 files"
    static QString countLine(qint64 done, qint64 total);

    // How the written folder is shown in the file manager; replaceable for
    // the tests. Gets the written folder's path.
    void setReveal(std::function<void(const QString &)> reveal) { m_reveal = std::move(reveal); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    void poll();
    void refresh();

    ExportJob m_job;
    std::function<void()> m_onClose;
    std::function<void(const QString &)> m_reveal;
    qint64 m_done = 0;
    QTimer *m_poll = nullptr;
    PageStack *m_pages = nullptr;
    QLabel *m_runningTitle = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_countLine = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_finishedLabel = nullptr;
    QLabel *m_path = nullptr;
    QLabel *m_includes = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_doneButton = nullptr;
    QPushButton *m_show = nullptr;
};

// Opens the file manager on the folder that holds `path`, so that it shows
// among its neighbours.
void revealInFileManager(const QString &path);

} // namespace tarnwick::gui::transfers
