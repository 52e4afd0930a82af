#include "QuarnUI/model/BackgroundPool.h"

#include <atomic>

#include <QCoreApplication>
#include <QThreadPool>

namespace quarn {

QThreadPool& backgroundPool() {
    // Its threads end with the application, as the global pool's do, never
    // later: what a thread keeps of Qt (its font caches) is never freed once
    // the application has gone.
    static QThreadPool* pool = new QThreadPool;
    static std::atomic<bool> endsWithTheApplication{false};
    if (!endsWithTheApplication.exchange(true))
        qAddPostRoutine([] {
            pool->waitForDone();
            endsWithTheApplication = false;
        });
    return *pool;
}

} // namespace quarn
