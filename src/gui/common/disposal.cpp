#include "gui/common/disposal.h"

#include <QThreadPool>

namespace tarnwick::gui::disposal {

namespace {

QThreadPool &pool()
{
    // One thread: frees don't compete with each other for the allocator.
    static QThreadPool threads;
    static const bool once = [] {
        threads.setMaxThreadCount(1);
        return true;
    }();
    (void)once;
    return threads;
}

} // namespace

void run(std::function<void()> work)
{
    pool().start(std::move(work));
}

void waitForDone()
{
    pool().waitForDone();
}

} // namespace tarnwick::gui::disposal
