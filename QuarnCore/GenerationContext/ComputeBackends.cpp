/*
 * Keeps one shared pointer behind a mutex and hands out copies of it, so a back end that is
 * replaced or cleared lives on until the last caller holding a copy lets go.
 */
#include "QuarnCore/GenerationContext/ComputeBackends.h"

#include <mutex>

namespace quarn::ComputeBackends {

namespace {
struct Slot {
    std::mutex lock;
    std::shared_ptr<StockSweepBackend> stockSweep;
};

Slot& slot() {
    static Slot s;
    return s;
}
} // namespace

void registerStockSweep(std::shared_ptr<StockSweepBackend> stockSweep) {
    Slot& s = slot();
    std::lock_guard guard(s.lock);
    s.stockSweep = std::move(stockSweep);
}

std::shared_ptr<StockSweepBackend> stockSweep() {
    Slot& s = slot();
    std::lock_guard guard(s.lock);
    return s.stockSweep;
}

bool isAccelerated() {
    Slot& s = slot();
    std::lock_guard guard(s.lock);
    return s.stockSweep != nullptr;
}

} // namespace quarn::ComputeBackends
