#pragma once

#include <vector>

namespace quarn {

// One corner of a model triangle, in the model file's own units.
struct Corner {
    float x = 0;
    float y = 0;
    float z = 0;
    bool operator==(const Corner&) const = default;
};

// Flat corners, three consecutive ones per triangle: what every model reader
// returns and the rasteriser takes.
using TriangleList = std::vector<Corner>;

} // namespace quarn
