#pragma once

namespace tarnwick::common {

// Gives the heap that large steps (a load, the writer taking in a whole
// library) freed back to the system: glibc keeps it otherwise, and the
// process stays as large as at its peak. May take a while on a large heap:
// call it off the GUI thread.
void returnFreedHeap();

} // namespace tarnwick::common
