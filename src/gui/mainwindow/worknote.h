#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

namespace tarnwick::gui::mainwindow {

// Work of the window that runs on by itself, laid over the bottom of the
// window: the set imports it started with their progress, and while a quit
// waits, what it waits for. Shown only while it has something to say.
class WorkNote : public QWidget
{
    Q_OBJECT
public:
    explicit WorkNote(QWidget *parent = nullptr);

    // "Quitting when … ends…"; none while no quit waits.
    void setQuitting(const std::optional<QString> &text);
    // The set imports' line and their files handled out of `total`; none
    // while no set import of the window runs.
    struct Progress
    {
        QString text;
        qint64 done = 0;
        qint64 total = 0;
    };
    void setProgress(const std::optional<Progress> &progress);

    QString quittingText() const;
    QString progressText() const;
    QProgressBar *progressBar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    QLabel *m_quitting = nullptr;
    QLabel *m_progress = nullptr;
    QProgressBar *m_bar = nullptr;
    bool m_hasQuitting = false;
    bool m_hasProgress = false;
};

} // namespace tarnwick::gui::mainwindow
