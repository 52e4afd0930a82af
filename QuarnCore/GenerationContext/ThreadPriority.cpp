#include "QuarnCore/GenerationContext/ThreadPriority.h"

#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace quarn {

int ThreadPriority::niceLevel(WorkPriority priority) {
    return priority == WorkPriority::background ? backgroundNice : utilityNice;
}

int ThreadPriority::currentNice() {
    // -1 is also a valid nice level, so errno tells a failure apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 ? nice : 0;
}

void ThreadPriority::applyToCurrentThread(WorkPriority priority) { lowerCurrentThreadTo(niceLevel(priority)); }

void ThreadPriority::lowerCurrentThreadTo(int nice) {
    // On Linux PRIO_PROCESS with a thread id names that one thread.
    if (currentNice() < nice) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

} // namespace quarn
