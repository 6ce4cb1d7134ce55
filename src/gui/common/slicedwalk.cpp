#include "gui/common/slicedwalk.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <utility>

namespace tarnwick::gui {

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
    QElapsedTimer timer;
    timer.start();
    // The clock is read every few hundred records only.
    constexpr std::size_t kBetweenLooks = 512;
    while (m_next < m_count) {
        const std::size_t end = std::min(m_count, m_next + kBetweenLooks);
        for (; m_next < end; ++m_next)
            m_visit(m_next);
        if (m_next < m_count && timer.nsecsElapsed() >= kSliceNanoseconds) {
            schedule();
            return;
        }
    }
    m_running = false;
    // The callbacks go before `done` runs: it may start another walk.
    std::function<void()> done = std::move(m_done);
    m_visit = {};
    m_done = {};
    if (done)
        done();
}

} // namespace tarnwick::gui
