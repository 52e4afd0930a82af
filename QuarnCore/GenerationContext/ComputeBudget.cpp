#include "QuarnCore/GenerationContext/ComputeBudget.h"

#include <algorithm>

#include <unistd.h>

namespace quarn {

namespace {
int workersFor(int processors) { return processors < 3 ? 2 : processors; }
} // namespace

int ComputeBudget::activeProcessors() {
    static const int count = [] {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? static_cast<int>(std::min<long>(n, 1 << 16)) : 1;
    }();
    return count;
}

ComputeBudget ComputeBudget::macFor(int processors) {
    return ComputeBudget{.maxFieldCells = 9'000'000,
                         .maxSimulationCells = 3'000'000,
                         .maxLaserImageCells = 16'000'000,
                         .maxConcurrentGenerations = processors < 4 ? 2 : processors / 2,
                         .parallelWorkers = workersFor(processors),
                         .suggestClearance = true,
                         .preferFastPreview = false,
                         .useGPU = true};
}

ComputeBudget ComputeBudget::ipadFor(int processors) {
    return ComputeBudget{.maxFieldCells = 6'000'000,
                         .maxSimulationCells = 1'200'000,
                         .maxLaserImageCells = 8'000'000,
                         .maxConcurrentGenerations = 2,
                         .parallelWorkers = workersFor(processors),
                         .suggestClearance = false,
                         .preferFastPreview = true,
                         .useGPU = true};
}

const ComputeBudget& ComputeBudget::mac() {
    static const ComputeBudget budget = macFor(activeProcessors());
    return budget;
}

const ComputeBudget& ComputeBudget::ipad() {
    static const ComputeBudget budget = ipadFor(activeProcessors());
    return budget;
}

const ComputeBudget& ComputeBudget::defaultBudget() {
    static const ComputeBudget budget = mac();
    return budget;
}

ComputeBudget ComputeBudget::reduced() const {
    ComputeBudget r = *this;
    r.maxFieldCells = maxFieldCells / 2;
    r.maxSimulationCells = maxSimulationCells / 2;
    r.maxLaserImageCells = maxLaserImageCells / 2;
    r.maxConcurrentGenerations = 1;
    r.parallelWorkers = parallelWorkers < 4 ? 2 : parallelWorkers / 2;
    r.suggestClearance = false;
    r.preferFastPreview = true;
    return r;
}

} // namespace quarn
