#pragma once

#include <cmath>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn::bench {

inline constexpr double clipperScale = 1e4; // Clipper works on integers: 0.1 µm units

// Outlines flattened within `tolerance` mm, as Clipper's closed integer paths.
inline ClipperLib::Paths clipperPaths(const std::vector<PathCurve>& outlines, double tolerance = curveTolerance) {
    ClipperLib::Paths paths;
    for (const PathCurve& c : outlines) {
        ClipperLib::Path path;
        for (const Vec2& p : c.flattened(true, tolerance))
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * clipperScale)),
                            static_cast<ClipperLib::cInt>(std::llround(p.y * clipperScale))});
        paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace quarn::bench
