#include "QuarnUI/model/BackgroundPool.h"

#include <atomic>

#include <QCoreApplication>
#include <QThreadPool>

namespace quarn {

namespace {

// Its threads end with the application, as the global pool's do, never
// later: what a thread keeps of Qt (its font caches) is never freed once the
// application has gone. A pool asked for again after that ends once more.
template <int Which> QThreadPool& poolEndingWithTheApplication() {
    static QThreadPool* pool = new QThreadPool;
    static std::atomic<bool> endsWithTheApplication{false};
    if (!endsWithTheApplication.exchange(true))
        qAddPostRoutine([] {
            pool->waitForDone();
            endsWithTheApplication = false;
        });
    return *pool;
}

} // namespace

QThreadPool& backgroundPool() { return poolEndingWithTheApplication<0>(); }

QThreadPool& canvasPool() { return poolEndingWithTheApplication<1>(); }

} // namespace quarn
