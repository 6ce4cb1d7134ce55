#pragma once

class QThreadPool;

namespace tarnwick::common {

// Threads for work that leaves nothing on disk: reading, searching, ordering,
// handing freed memory back. A process that ends at once after quitting
// never waits for it (the global pool, which also runs work that writes
// files, is waited for); an ordinary exit lets it finish.
QThreadPool &passingWork();

} // namespace tarnwick::common
