#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

// What the Image to Vectors sheet opens with: a picture, where its vectors
// land and how to start tracing it.
struct TraceSeed {
    std::vector<std::uint8_t> png;
    std::string name;
    Rect2 frame;           // design mm
    std::string frameName; // how the target is called, such as "the model"
    bool traceLightAreas = false;
    std::optional<double> threshold; // fraction 0…1 of the grey range

    bool operator==(const TraceSeed&) const = default;
};

} // namespace quarn
