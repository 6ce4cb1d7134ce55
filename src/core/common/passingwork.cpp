/*
 * Provides one thread pool for the whole process, created on first use.
 */
#include "common/passingwork.h"

#include <QThreadPool>

namespace tarnwick::common {

QThreadPool &passingWork()
{
    static QThreadPool threads;
    return threads;
}

} // namespace tarnwick::common
