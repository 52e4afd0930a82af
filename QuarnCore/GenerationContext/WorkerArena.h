#pragma once

#include <utility>

#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

namespace quarn {

// A TBB arena of `workers` threads whose workers run no more urgently than
// the thread that made it. TBB's workers are shared by the whole process and
// start at its nice level: a generation lowered below the window would
// otherwise hand its loops to threads that take the window's cores from it.
// A worker once lowered stays so (a thread may not raise itself again).
class WorkerArena {
public:
    explicit WorkerArena(int workers);
    ~WorkerArena();
    WorkerArena(const WorkerArena&) = delete;
    WorkerArena& operator=(const WorkerArena&) = delete;

    template <class F> decltype(auto) execute(F&& f) { return arena_.execute(std::forward<F>(f)); }
    tbb::task_arena& arena() { return arena_; }
    // The nice level its workers are lowered to on entering it.
    int workerNice() const { return follower_.nice; }

private:
    struct Follower final : tbb::task_scheduler_observer {
        Follower(tbb::task_arena& arena, int nice);
        void on_scheduler_entry(bool isWorker) override;
        int nice;
    };
    tbb::task_arena arena_;
    Follower follower_;
};

} // namespace quarn
