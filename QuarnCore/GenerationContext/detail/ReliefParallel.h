#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "QuarnCore/GenerationContext/WorkerArena.h"

namespace quarn::relief {

// Grid cells are counted in signed integers; storage is indexed unsigned.
inline std::size_t idx(std::int64_t i) { return static_cast<std::size_t>(i); }

// Runs body(k) for k in [0, count) on at most `workers` threads and waits for
// all of them. Every iteration must write only its own slots.
template <class Body> void parallelFor(int workers, std::int64_t count, const Body& body) {
    if (count <= 0) return;
    if (workers <= 1 || count == 1) {
        for (std::int64_t k = 0; k < count; ++k) body(k);
        return;
    }
    WorkerArena arena(workers);
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::int64_t>(0, count, 1),
            [&](const tbb::blocked_range<std::int64_t>& r) {
                for (std::int64_t k = r.begin(); k != r.end(); ++k) body(k);
            },
            tbb::simple_partitioner());
    });
}

} // namespace quarn::relief
