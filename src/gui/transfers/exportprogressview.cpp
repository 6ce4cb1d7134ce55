#include "gui/transfers/exportprogressview.h"

#include "gui/common/fontpoints.h"
#include "gui/common/formsection.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick::gui::transfers {

namespace {

const QColor kRed(0xd7, 0x2c, 0x26);
const QColor kGreen(0x2a, 0x9d, 0x4a);

enum Page { runningPage, failedPage, finishedPage };

QString counted(qint64 count, const QString &noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

void makeHeadline(QLabel *label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

void makeCallout(QLabel *label)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
}

} // namespace

void revealInFileManager(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QString ExportProgressView::finishedLine(qint64 total, qint64 sources)
{
    QString line = QStringLiteral("Exported ") + counted(total - sources, QStringLiteral("sample"));
    if (sources != 0)
        line += QStringLiteral(" and ") + counted(sources, QStringLiteral("source recording"));
    return line;
}

QString ExportProgressView::includesText(qint64 sources)
{
    return QStringLiteral("Includes volca-library.json, which restores names and tags") +
           (sources != 0 ? QStringLiteral(", and keeps samples linked to their source recordings,") : QString()) +
           QStringLiteral(" when you import this folder again.");
}

QString ExportProgressView::countLine(qint64 done, qint64 total)
{
    // "files" for every count.
    return QString::number(done) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" files");
}

ExportProgressView::ExportProgressView(ExportJob job, std::function<void()> onClose, QWidget *parent)
    : QDialog(parent)
    , m_job(std::move(job))
    , m_onClose(std::move(onClose))
    , m_reveal(revealInFileManager)
{
    setObjectName(QStringLiteral("ExportProgressView"));
    setWindowTitle(QStringLiteral("Export Library"));
    build();
    // The worker reports nothing per file: the sheet reads the counter.
    m_poll = new QTimer(this);
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &ExportProgressView::poll);
    refresh();
}

void ExportProgressView::build()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    setFixedWidth(fontPoints(420, font()));
    m_pages = new PageStack(this);
    stack->addWidget(m_pages);
    stack->addStretch(1);

    // Running: no button, nothing stops or dismisses it.
    auto *running = new QVBoxLayout;
    running->setSpacing(14);
    m_runningTitle = wrappedLabel(QStringLiteral("Exporting \u201C") + m_job.name + QStringLiteral("\u201D"), this);
    m_runningTitle->setObjectName(QStringLiteral("exportTitle"));
    makeHeadline(m_runningTitle);
    running->addWidget(m_runningTitle);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("exportProgress"));
    m_bar->setTextVisible(false);
    m_bar->setRange(0, int(std::max<qint64>(m_job.total, 1)));
    running->addWidget(m_bar);
    m_countLine = secondaryLabel({}, this);
    m_countLine->setObjectName(QStringLiteral("exportCount"));
    QFont digits = m_countLine->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    m_countLine->setFont(digits);
    running->addWidget(m_countLine);
    m_pages->addPage(running);

    // Failed.
    auto *failed = new QVBoxLayout;
    failed->setSpacing(14);
    QLabel *failedTitle = nullptr;
    failed->addWidget(symbolLabel(QStringLiteral("dialog-warning"), QStringLiteral(":/common/assets/warning.svg"), kRed,
                                  &failedTitle, this));
    failedTitle->setText(QStringLiteral("Export failed"));
    failedTitle->setObjectName(QStringLiteral("failedTitle"));
    makeHeadline(failedTitle);
    m_failure = wrappedLabel({}, this);
    m_failure->setObjectName(QStringLiteral("exportError"));
    failed->addWidget(m_failure);
    auto *failedRow = new QHBoxLayout;
    failedRow->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    failedRow->addWidget(m_close);
    failed->addLayout(failedRow);
    m_pages->addPage(failed);

    // Finished.
    auto *finished = new QVBoxLayout;
    finished->setSpacing(14);
    finished->addWidget(symbolLabel(QStringLiteral("emblem-ok"), QStringLiteral(":/common/assets/checkmark.svg"), kGreen,
                                    &m_finishedLabel, this));
    m_finishedLabel->setObjectName(QStringLiteral("finishedLabel"));
    makeHeadline(m_finishedLabel);
    m_path = secondaryLabel({}, this);
    m_path->setObjectName(QStringLiteral("exportPath"));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeCallout(m_path);
    finished->addWidget(m_path);
    m_includes = secondaryLabel(includesText(m_job.sources), this);
    m_includes->setObjectName(QStringLiteral("includesText"));
    makeCallout(m_includes);
    finished->addWidget(m_includes);
    auto *finishedRow = new QHBoxLayout;
    m_show = new QPushButton(QStringLiteral("Show in File Manager"), this);
    m_show->setObjectName(QStringLiteral("showButton"));
    m_show->setAutoDefault(false);
    connect(m_show, &QPushButton::clicked, this, [this] {
        if (m_job.result && m_job.result->has_value() && m_reveal)
            m_reveal(**m_job.result);
    });
    finishedRow->addWidget(m_show);
    finishedRow->addStretch(1);
    m_doneButton = new QPushButton(QStringLiteral("Done"), this);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    connect(m_doneButton, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    finishedRow->addWidget(m_doneButton);
    finished->addLayout(finishedRow);
    m_pages->addPage(finished);
}

void ExportProgressView::setJob(const ExportJob &job)
{
    m_job = job;
    refresh();
}

void ExportProgressView::poll()
{
    m_done = m_job.counter ? m_job.counter->count() : 0;
    m_bar->setValue(int(std::min<qint64>(m_done, m_bar->maximum())));
    m_countLine->setText(countLine(m_done, m_job.total));
}

void ExportProgressView::refresh()
{
    m_includes->setText(includesText(m_job.sources));
    if (!m_job.result) {
        m_pages->setCurrentIndex(runningPage);
        if (!m_poll->isActive())
            m_poll->start();
        poll();
        return;
    }
    // The last count once more, then no more polling.
    m_poll->stop();
    poll();
    if (m_job.result->has_value()) {
        m_finishedLabel->setText(finishedLine(m_job.total, m_job.sources));
        m_path->setText(**m_job.result);
        m_pages->setCurrentIndex(finishedPage);
        m_close->setDefault(false);
        m_doneButton->setDefault(true);
        m_doneButton->setFocus();
    } else {
        m_failure->setText(m_job.result->error());
        m_pages->setCurrentIndex(failedPage);
        m_doneButton->setDefault(false);
        m_close->setDefault(true);
        m_close->setFocus();
    }
}

void ExportProgressView::keyPressEvent(QKeyEvent *event)
{
    // The sheet has no cancel action: only its buttons close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ExportProgressView::closeEvent(QCloseEvent *event)
{
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace tarnwick::gui::transfers
