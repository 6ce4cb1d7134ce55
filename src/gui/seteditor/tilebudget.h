#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <vector>

namespace tarnwick::gui::seteditor {

class SlotCell;

// The time one turn of the event loop may spend drawing tiles afresh. A set
// opened, or a change to every slot, redraws up to a hundred tiles; past the
// budget a tile shows its bare plate in this turn and is drawn whole in the
// next, so the grid fills in over a few frames instead of stalling one.
class TileBudget : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kTurnNs = 3'000'000;

    explicit TileBudget(QObject *parent = nullptr);

    // The first tile of a turn is always drawn, whatever the budget.
    void setTurnBudget(qint64 nanoseconds) { m_turnNs = nanoseconds; }

    // Whether a tile may be drawn afresh now. The first ask of a turn starts
    // the turn's clock.
    bool allows();
    // The tile waits for the next turn.
    void defer(SlotCell *cell);
    // A tile going away waits no more.
    void forget(SlotCell *cell);
    // Whether a shown tile still waits to be drawn whole.
    bool isWaiting() const;

Q_SIGNALS:
    // No shown tile waits any more.
    void settled();

private:
    void nextTurn();

    QElapsedTimer m_turn;
    qint64 m_turnNs = kTurnNs;
    bool m_turnOpen = false;
    bool m_wasWaiting = false;
    // Deferred in this turn, and those asked to draw again in the next.
    std::vector<SlotCell *> m_deferred;
    std::vector<SlotCell *> m_redrawing;
};

} // namespace tarnwick::gui::seteditor
