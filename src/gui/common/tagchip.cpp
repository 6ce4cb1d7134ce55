#include "gui/common/tagchip.h"

#include "gui/common/accent.h"
#include "gui/common/enabledcolor.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace tarnwick::gui {

TagChip::TagChip(const QString &tag, bool isPartial, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent)
    , m_tag(tag)
    , m_partial(isPartial)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(7, 3, 7, 3);
    layout->setSpacing(3);

    QFont caption = font();
    caption.setPointSizeF(std::max<qreal>(caption.pointSizeF() - 1.5, 7));
    setFont(caption);

    auto *label = new QLabel(tag, this);
    label->setTextFormat(Qt::PlainText);
    if (isPartial) {
        setEnabledColor(label, QPalette::WindowText, label->palette().color(QPalette::PlaceholderText));
    }
    layout->addWidget(label);

    if (onRemove) {
        m_remove = new QToolButton(this);
        m_remove->setAutoRaise(true);
        m_remove->setText(QStringLiteral("✕"));
        QFont small = m_remove->font();
        small.setPointSizeF(7);
        small.setBold(true);
        m_remove->setFont(small);
        m_remove->setToolTip(QStringLiteral("Remove tag “%1”").arg(tag));
        m_remove->setAccessibleName(QStringLiteral("Remove tag ") + tag);
        m_remove->setCursor(Qt::ArrowCursor);
        m_remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
        connect(m_remove, &QToolButton::clicked, this, [action = std::move(onRemove)] { action(); });
        layout->addWidget(m_remove);
    }
    setToolTip(isPartial ? QStringLiteral("Only some of the selected samples have this tag") : QString());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = shape.height() / 2;
    // The accent that stands on the ground the chip is laid on (a form's
    // box, taken from the parent), not the bare selection colour, often dark
    // on dark desktops.
    const QColor ground = palette().color(backgroundRole());
    QColor fill = accentColor(palette(), ground);
    fill.setAlphaF(m_partial ? 0.08f : 0.2f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, radius, radius);
    if (m_partial) {
        // The dashed border is the partial chip's mark: faint by design, so
        // its colour is chosen for how it shows on the chip.
        const QColor border = markAccentColor(palette(), blended(fill, ground), 0.4);
        QPen pen(border, 1);
        pen.setDashPattern({2, 2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape, radius, radius);
    }
}

} // namespace tarnwick::gui
