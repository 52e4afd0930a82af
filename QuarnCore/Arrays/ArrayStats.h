#pragma once

#include <atomic>
#include <cstdint>

namespace quarn::ArrayStats {

// Arrays rebuilt by regeneration in this process; a diagnostic count only.
inline std::atomic<std::int64_t> rebuilt{0};

} // namespace quarn::ArrayStats
