/*
 * Shows up to two lines of text above a progress bar on a rounded panel, and hides the whole panel
 * when neither line is set. Each setter stores whether its line is present, updates the text and,
 * for progress, the bar, then calls sync(), which derives visibility, accessible names and size
 * from both flags.
 */
#include "gui/mainwindow/worknote.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace tarnwick::gui::mainwindow {

WorkNote::WorkNote(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("workNote"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);

    m_quitting = new QLabel(this);
    m_quitting->setObjectName(QStringLiteral("quitNote"));
    m_quitting->setTextFormat(Qt::PlainText);
    m_quitting->setWordWrap(true);
    QFont bold = m_quitting->font();
    bold.setBold(true);
    m_quitting->setFont(bold);
    layout->addWidget(m_quitting);

    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("setImportNote"));
    m_progress->setTextFormat(Qt::PlainText);
    m_progress->setWordWrap(true);
    layout->addWidget(m_progress);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("workProgress"));
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    sync();
}

void WorkNote::setQuitting(const std::optional<QString> &text)
{
    m_hasQuitting = text.has_value();
    m_quitting->setText(text.value_or(QString()));
    sync();
}

void WorkNote::setProgress(const std::optional<Progress> &progress)
{
    m_hasProgress = progress.has_value();
    if (progress) {
        m_progress->setText(progress->text);
        // The bar counts whole files; a folder without any shows it empty.
        m_bar->setRange(0, int(std::clamp<qint64>(progress->total, 1, INT_MAX)));
        // The range must be set first, because the bar ignores a value outside it: going from 5 of
        // 5 to 7 of 10, the 7 would be refused under the old maximum.
        m_bar->setValue(int(std::clamp<qint64>(progress->done, 0, INT_MAX)));
    } else {
        m_progress->clear();
    }
    sync();
}

QString WorkNote::quittingText() const
{
    // Asks the flag, not the label's visibility, which is also false while a parent is hidden.
    return m_hasQuitting ? m_quitting->text() : QString();
}

QString WorkNote::progressText() const
{
    return m_hasProgress ? m_progress->text() : QString();
}

void WorkNote::sync()
{
    m_quitting->setVisible(m_hasQuitting);
    m_progress->setVisible(m_hasProgress);
    // A quit waiting for work of another window has no count to show: the
    // bar only says that the work goes on.
    if (!m_hasProgress)
        m_bar->setRange(0, 0);
    // The bar draws no text, so its accessible name carries the lines shown, joined by a space
    // when both are present.
    QString name = m_hasQuitting ? m_quitting->text() : QString();
    if (m_hasProgress)
        name = name.isEmpty() ? m_progress->text() : name + QLatin1Char(' ') + m_progress->text();
    m_bar->setAccessibleName(name);
    setAccessibleName(name);
    setVisible(m_hasQuitting || m_hasProgress);
    adjustSize();
}

void WorkNote::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in, the one-pixel outline fills whole pixels: centred on 0.5, it covers 0 to 1
    // and isn't clipped at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, palette().window());
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawPath(shape);
}

} // namespace tarnwick::gui::mainwindow
