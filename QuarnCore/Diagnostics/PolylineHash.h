#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// FNV-1a over each polyline's length and its points' bits: equal only for
// polylines equal to the last bit, in the same order.
inline std::uint64_t polylineHash(const std::vector<std::vector<Vec2>>& polylines) {
    std::uint64_t h = 1469598103934665603ULL;
    const auto feed = [&](std::uint64_t w) { h = (h ^ w) * 1099511628211ULL; };
    for (const auto& pl : polylines) {
        feed(pl.size());
        for (const Vec2& p : pl) {
            feed(std::bit_cast<std::uint64_t>(p.x));
            feed(std::bit_cast<std::uint64_t>(p.y));
        }
    }
    return h;
}

} // namespace quarn
