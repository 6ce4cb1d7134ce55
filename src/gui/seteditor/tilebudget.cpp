/*
 * Spreads tile redraws over several turns of the event loop. The first allows() of a turn starts
 * the clock and posts nextTurn(), which asks the tiles given to defer() to repaint. defer() posts
 * nothing itself, so a tile must ask allows() first. Both lists hold plain pointers, so forget()
 * must come before a cell is destroyed.
 */
#include "gui/seteditor/tilebudget.h"

#include "gui/seteditor/slotcell.h"

#include <algorithm>

namespace tarnwick::gui::seteditor {

TileBudget::TileBudget(QObject *parent)
    : QObject(parent)
{
}

bool TileBudget::allows()
{
    if (!m_turnOpen) {
        m_turnOpen = true;
        m_turn.start();
        // Runs after this turn's painting: the posted call waits for the
        // event loop's next pass.
        QMetaObject::invokeMethod(this, &TileBudget::nextTurn, Qt::QueuedConnection);
        return true;
    }
    return m_turn.nsecsElapsed() < m_turnNs;
}

void TileBudget::defer(SlotCell *cell)
{
    if (std::find(m_deferred.begin(), m_deferred.end(), cell) == m_deferred.end())
        m_deferred.push_back(cell);
}

void TileBudget::forget(SlotCell *cell)
{
    std::erase(m_deferred, cell);
    std::erase(m_redrawing, cell);
}

bool TileBudget::isWaiting() const
{
    const auto waits = [](SlotCell *cell) { return cell->isVisible() && !cell->isDrawn(); };
    return std::any_of(m_deferred.begin(), m_deferred.end(), waits)
        || std::any_of(m_redrawing.begin(), m_redrawing.end(), waits);
}

void TileBudget::nextTurn()
{
    m_turnOpen = false;
    m_redrawing.clear();
    m_redrawing.swap(m_deferred);
    for (SlotCell *cell : m_redrawing)
        cell->update();
    // update() only schedules a paint, so undrawn tiles just moved to m_redrawing still count as
    // waiting here.
    const bool waiting = isWaiting();
    if (m_wasWaiting && !waiting)
        Q_EMIT settled();
    m_wasWaiting = waiting;
}

} // namespace tarnwick::gui::seteditor
