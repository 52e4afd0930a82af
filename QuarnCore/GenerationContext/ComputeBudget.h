#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

// Per-device limits handed to each generation. Compared field by field.
struct ComputeBudget {
    std::int64_t maxFieldCells = 0;       // grid nodes of a distance field built with no limit
    std::int64_t maxSimulationCells = 0;  // cells of the cut simulation's height grid
    std::int64_t maxLaserImageCells = 0;  // pixels of laser picture toolpaths
    int maxConcurrentGenerations = 1;
    int parallelWorkers = 1;              // width of parallel loops
    bool suggestClearance = true;
    bool preferFastPreview = false;
    bool useGPU = true;

    bool operator==(const ComputeBudget&) const = default;

    // The presets for this machine; the processor count is read once per process.
    static const ComputeBudget& mac();
    static const ComputeBudget& ipad();
    static const ComputeBudget& defaultBudget();  // same as mac()

    // The presets for a machine with `processors` active processors.
    static ComputeBudget macFor(int processors);
    static ComputeBudget ipadFor(int processors);

    // Half the cell limits, one generation at a time, narrower loops, no extras.
    ComputeBudget reduced() const;

    // Processors this process may use, counted once and kept (see
    // countActiveProcessors).
    static int activeProcessors();
    // Counted now: the CPUs in the calling thread's affinity mask, capped by
    // the cgroup v2 CPU quotas of the process's cgroup and its ancestors.
    static int countActiveProcessors();
    // The processors a cgroup v2 "cpu.max" line allows: quota ÷ period rounded
    // up, at least 1. None for "max" (no quota) and for a line that does not parse.
    static std::optional<int> cpuQuotaLimit(std::string_view cpuMax);
};

} // namespace quarn
