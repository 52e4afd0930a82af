#pragma once

#include <cstdint>
#include <memory>

#include <sys/resource.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"

namespace quarn::bench {

// The process's peak resident memory so far, in MB.
inline double peakMemoryMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A generation context limited to `workers` threads and `cells` field cells.
inline std::shared_ptr<GenerationContext> contextFor(int workers, std::int64_t cells) {
    ComputeBudget budget = ComputeBudget::mac();
    budget.parallelWorkers = workers;
    budget.maxFieldCells = cells;
    return std::make_shared<GenerationContext>(budget);
}

} // namespace quarn::bench
