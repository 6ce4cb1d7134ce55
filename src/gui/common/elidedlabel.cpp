#include "gui/common/elidedlabel.h"

#include <algorithm>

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

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()};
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
    if (m_automaticToolTip)
        setToolTip(shown == m_full ? QString() : m_full);
}

} // namespace tarnwick::gui
