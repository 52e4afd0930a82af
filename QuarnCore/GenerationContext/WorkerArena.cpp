/*
 * Reads the constructing thread's nice level once and has a TBB observer apply it to workers
 * entering the arena.
 */
#include "QuarnCore/GenerationContext/WorkerArena.h"

#include <algorithm>

#include "QuarnCore/GenerationContext/ThreadPriority.h"

namespace quarn {

WorkerArena::Follower::Follower(tbb::task_arena& arena, int niceLevel)
    : tbb::task_scheduler_observer(arena), nice(niceLevel) {}

void WorkerArena::Follower::on_scheduler_entry(bool isWorker) {
    if (isWorker) ThreadPriority::lowerCurrentThreadTo(nice);
}

WorkerArena::WorkerArena(int workers)
    : arena_(std::max(1, workers)), follower_(arena_, ThreadPriority::currentNice()) {
    follower_.observe(true);
}

// Observing stops before the members are destroyed, since the callback reads the follower's nice
// level.
WorkerArena::~WorkerArena() { follower_.observe(false); }

} // namespace quarn
