#pragma once

#include <memory>

#include "QuarnCore/GenerationContext/StockSweepBackend.h"

// The process-wide slot of an optional accelerated stock sweep, guarded by one
// mutex. Empty at start-up; a later registration replaces an earlier one.
namespace quarn::ComputeBackends {

// Stores the back end; nullptr clears the slot.
void registerStockSweep(std::shared_ptr<StockSweepBackend> stockSweep);
std::shared_ptr<StockSweepBackend> stockSweep();
bool isAccelerated();

} // namespace quarn::ComputeBackends
