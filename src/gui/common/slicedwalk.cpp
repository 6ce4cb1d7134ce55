#include "gui/common/slicedwalk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace tarnwick::gui {

namespace {

// Walks under way at once share one turn's slice: a large library's table
// and the set editor's order, both made after loading, never take a turn's
// few milliseconds twice over. Each still moves on by a little every turn.
struct SharedTurn
{
    bool open = false;
    qint64 spentNs = 0;
};

constexpr qint64 kLeastSliceNs = 500'000;

SharedTurn &sharedTurn()
{
    // Walks run on the GUI thread only.
    static SharedTurn turn;
    return turn;
}

// The time this slice may take, the turn's first slice opening it. The turn
// closes in the event loop's next pass, before the slices posted in this one.
qint64 sliceBudget()
{
    SharedTurn &turn = sharedTurn();
    if (!turn.open) {
        turn.open = true;
        turn.spentNs = 0;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { sharedTurn().open = false; }, Qt::QueuedConnection);
    }
    return std::max(SlicedWalk::kSliceNanoseconds - turn.spentNs, kLeastSliceNs);
}

} // namespace

SlicedWalk::SlicedWalk(QObject *parent)
    : QObject(parent)
{
}

void SlicedWalk::start(std::size_t count, std::function<void(std::size_t)> visit, std::function<void()> done)
{
    ++m_run;
    m_next = 0;
    m_count = count;
    m_visit = std::move(visit);
    m_done = std::move(done);
    m_running = true;
    schedule();
}

void SlicedWalk::cancel()
{
    ++m_run;
    m_running = false;
    m_visit = {};
    m_done = {};
}

void SlicedWalk::schedule()
{
    QMetaObject::invokeMethod(
        this,
        [this, run = m_run] {
            if (run == m_run && m_running)
                step();
        },
        Qt::QueuedConnection);
}

void SlicedWalk::step()
{
    const qint64 budget = sliceBudget();
    QElapsedTimer timer;
    timer.start();
    const auto spend = [&] { sharedTurn().spentNs += timer.nsecsElapsed(); };
    // The clock is read every few dozen records: a record's strings, shared
    // with threads that may be freeing their copies at the same time, can
    // take microseconds each to count.
    constexpr std::size_t kBetweenLooks = 64;
    while (m_next < m_count) {
        const std::size_t end = std::min(m_count, m_next + kBetweenLooks);
        for (; m_next < end; ++m_next)
            m_visit(m_next);
        if (m_next < m_count && timer.nsecsElapsed() >= budget) {
            spend();
            schedule();
            return;
        }
    }
    spend();
    m_running = false;
    // The callbacks go before `done` runs: it may start another walk.
    std::function<void()> done = std::move(m_done);
    m_visit = {};
    m_done = {};
    if (done)
        done();
}

} // namespace tarnwick::gui
