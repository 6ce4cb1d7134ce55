/*
 * Draws a ring over one widget while another has the keyboard focus. The ring is a child of the
 * area and filters the events of both: the target's focus events show and hide it, and the area's
 * resizes keep it the same size. The events are passed on.
 */
#include "gui/common/focusring.h"

#include "gui/common/accent.h"

#include <QEvent>
#include <QPainter>

namespace tarnwick::gui {

FocusRing::FocusRing(QWidget *area, QWidget *target)
    : QWidget(area)
    , m_target(target)
{
    setObjectName(QStringLiteral("focusRing"));
    // The ring covers the area, so without this it would catch the clicks meant for what lies
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    area->installEventFilter(this);
    target->installEventFilter(this);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched == m_target) {
            setGeometry(parentWidget()->rect());
            // Children added to the area later would otherwise lie above the ring.
            raise();
            show();
        }
        break;
    case QEvent::FocusOut:
        if (watched == m_target)
            hide();
        break;
    case QEvent::Resize:
        if (watched == parentWidget())
            setGeometry(parentWidget()->rect());
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal line = 2;
    painter.setPen(QPen(accentColor(palette(), palette().color(QPalette::Window)), line));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half the line, 1 pixel, is taken off at each side to keep
    // it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 6, 6);
}

} // namespace tarnwick::gui
