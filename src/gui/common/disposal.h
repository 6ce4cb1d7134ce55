#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tarnwick::gui {

// Frees what a screen or model held, on a thread of its own: a large
// library's per-sample containers take longer to free than a frame lasts.
// The thread is never waited for when the process ends at once after
// quitting; an ordinary exit lets it finish.
namespace disposal {

void run(std::function<void()> work);

// Takes `value` (moved in) and frees it away from the calling thread.
template <typename T>
void dispose(T &&value)
{
    run([held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))]() mutable { held.reset(); });
}

// Waits until everything handed over so far is freed (for tests).
void waitForDone();

} // namespace disposal

} // namespace tarnwick::gui
