/*
 * Asks glibc's malloc_trim to release free heap memory to the system.
 */
#include "common/heap.h"

#include <malloc.h>

namespace tarnwick::common {

void returnFreedHeap()
{
    malloc_trim(0);
}

} // namespace tarnwick::common
