#include "gui/common/elidedlabel.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_full)
        return;
    m_full = text;
    setAccessibleName(text);
    updateGeometry();
    elide();
}

void ElidedLabel::setHelp(const QString &help)
{
    m_help = help;
    elide();
}

int ElidedLabel::wholeWidth() const
{
    // Eliding measures in fractions of a pixel: a width rounded down would
    // cut the last letter of a text that just fits.
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full))) + contentsMargins().left() +
           contentsMargins().right() + 2 * margin();
}

QSize ElidedLabel::sizeHint() const
{
    return {wholeWidth(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    // Before the first layout the label has no width to fit into yet.
    const int room = testAttribute(Qt::WA_Resized) || isVisible() ? contentsRect().width() : QWIDGETSIZE_MAX;
    const QString shown = fontMetrics().elidedText(m_full, m_mode, std::max(room, 1));
    setText(shown);
    if (!m_automaticToolTip)
        return;
    if (shown == m_full)
        setToolTip(m_help);
    else
        setToolTip(m_help.isEmpty() ? m_full : m_full + QLatin1Char('\n') + m_help);
}

} // namespace tarnwick::gui
