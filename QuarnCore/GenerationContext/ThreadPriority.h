#pragma once

namespace quarn {

// How urgent work off the main thread is. On Linux these are nice levels of
// the thread itself: thread priorities mean nothing to the normal scheduler.
enum class WorkPriority {
    utility,    // toolpath generation and the checks that follow it
    background, // work nobody waits for, such as trial computations
};

namespace ThreadPriority {

inline constexpr int utilityNice = 5;
inline constexpr int backgroundNice = 10;

int niceLevel(WorkPriority priority);
// The calling thread's nice level.
int currentNice();
// Lowers the calling thread to the priority's nice level. Never raises it: a
// thread already nicer (the whole process started under `nice`) stays so.
void applyToCurrentThread(WorkPriority priority);
// The same for a nice level of its own.
void lowerCurrentThreadTo(int nice);

} // namespace ThreadPriority

} // namespace quarn
