#include "QuarnUI/model/BackgroundPool.h"

#include <atomic>

#include <QCoreApplication>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/GenerationContext/ThreadPriority.h"

namespace quarn {

namespace {

// Its threads end with the application, as the global pool's do, never
// later: what a thread keeps of Qt (its font caches) is never freed once the
// application has gone. A pool asked for again after that ends once more.
template <class Pool, int Which> Pool& poolEndingWithTheApplication() {
    static Pool* pool = new Pool;
    static std::atomic<bool> endsWithTheApplication{false};
    if (!endsWithTheApplication.exchange(true))
        qAddPostRoutine([] {
            pool->waitForDone();
            endsWithTheApplication = false;
        });
    return *pool;
}

} // namespace

// As many threads as the processors the process may use (its affinity and
// cgroup quota), not as the machine has.
BackgroundThreads::BackgroundThreads() { setMaxThreadCount(ComputeBudget::activeProcessors()); }

void BackgroundThreads::start(std::function<void()> job, int priority) {
    QThreadPool::start(
        [job = std::move(job)] {
            ThreadPriority::applyToCurrentThread(WorkPriority::utility);
            job();
        },
        priority);
}

BackgroundThreads& backgroundPool() { return poolEndingWithTheApplication<BackgroundThreads, 0>(); }

QThreadPool& canvasPool() { return poolEndingWithTheApplication<QThreadPool, 1>(); }

} // namespace quarn
