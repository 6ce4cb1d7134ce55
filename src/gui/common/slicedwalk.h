#pragma once

#include <QObject>

#include <cstddef>
#include <functional>

namespace tarnwick::gui {

// Visits positions 0 ... count-1 on the GUI thread in slices of a few
// milliseconds, each in an event-loop turn of its own, then calls `done`:
// reading a large library's records for a worker never holds up a frame. The
// first slice runs in the turn after start(). A new start(), cancel() or the
// walk going away stops the walk under way; neither callback runs again.
class SlicedWalk : public QObject
{
public:
    explicit SlicedWalk(QObject *parent = nullptr);

    void start(std::size_t count, std::function<void(std::size_t)> visit, std::function<void()> done);
    void cancel();
    bool isRunning() const { return m_running; }

    // The GUI thread's time a slice may take.
    static constexpr qint64 kSliceNanoseconds = 4'000'000;

private:
    void schedule();
    void step();

    std::size_t m_next = 0;
    std::size_t m_count = 0;
    std::function<void(std::size_t)> m_visit;
    std::function<void()> m_done;
    quint64 m_run = 0;
    bool m_running = false;
};

} // namespace tarnwick::gui
