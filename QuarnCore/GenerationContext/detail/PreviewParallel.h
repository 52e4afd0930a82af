#pragma once

#include <cstdint>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn::preview {

// Runs body(k) for k in [0, count) on the current generation's workers and
// waits for all of them. Every iteration must write only its own slots.
template <class Body> void forEachRow(std::int64_t count, const Body& body) {
    relief::parallelFor(GenerationContext::current()->budget().parallelWorkers, count, body);
}

} // namespace quarn::preview
