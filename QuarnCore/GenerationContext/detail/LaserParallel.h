#pragma once

#include <algorithm>
#include <cstdint>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn::laser {

// Runs body(begin, end) over [0, count) in slices of `slice` on at most
// `workers` threads. Every slice must write only its own elements, so the
// result is the same for any number of workers.
template <class Body> void parallelSlices(int workers, std::int64_t count, std::int64_t slice, const Body& body) {
    if (count <= 0) return;
    slice = std::max<std::int64_t>(slice, 1);
    const std::int64_t n = (count + slice - 1) / slice;
    relief::parallelFor(workers, n, [&](std::int64_t k) { body(k * slice, std::min(count, (k + 1) * slice)); });
}

// The worker count of the generation bound to this thread.
inline int generationWorkers() { return std::max(1, GenerationContext::current()->budget().parallelWorkers); }

} // namespace quarn::laser
