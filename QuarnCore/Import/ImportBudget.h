#pragma once

#include <algorithm>
#include <cstddef>

namespace quarn::importBudget {

// Points that the curves of one vector import may flatten to, all paths together,
// whatever the format: past it, curves are left out with a note.
inline constexpr std::size_t points = 20'000'000;

// What a file of `bytes` bytes may expand to: max(floor, perByte · bytes), at most `cap`.
inline std::size_t scaled(std::size_t bytes, std::size_t perByte, std::size_t floor, std::size_t cap) {
    const std::size_t share = bytes > cap / std::max<std::size_t>(perByte, 1) ? cap : bytes * perByte;
    return std::min(std::max(share, floor), cap);
}

} // namespace quarn::importBudget
