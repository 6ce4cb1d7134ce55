#include "gui/common/phasefocus.h"

#include <QApplication>
#include <QWidget>

namespace tarnwick::gui {

PhaseFocus::PhaseFocus(QWidget *sheet)
    : QObject(sheet)
    , m_sheet(sheet)
{
    // A focus the user moves is theirs: a later phase leaves it be.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!m_changing && now && now != m_placed && m_sheet->isAncestorOf(now))
            m_placed = nullptr;
    });
}

void PhaseFocus::leaving()
{
    m_changing = true;
    m_before = m_sheet->focusWidget();
    m_hadFocus = !m_before.isNull();
}

void PhaseFocus::entered(QWidget *main, QWidget *standIn)
{
    // The control that had the focus is gone from sight, or can no longer
    // take it, whatever Qt passed the focus on to meanwhile.
    const bool lost = m_hadFocus && !canTakeFocus(m_before);
    QWidget *now = m_sheet->focusWidget();
    const bool leftWherePlaced = m_placed && now == m_placed;
    m_changing = false;
    m_hadFocus = false;
    m_before = nullptr;
    if (!lost && !leftWherePlaced)
        return;
    QWidget *target = canTakeFocus(main) ? main : canTakeFocus(standIn) ? standIn : nullptr;
    if (!target)
        return;
    if (target != now)
        target->setFocus(Qt::OtherFocusReason);
    m_placed = target;
}

bool PhaseFocus::canTakeFocus(const QWidget *widget) const
{
    return widget && widget->isEnabled() && widget->isVisibleTo(m_sheet) && (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace tarnwick::gui
