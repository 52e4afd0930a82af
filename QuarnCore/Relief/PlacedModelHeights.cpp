// A placed model's height map, plain or with its surface details composed in.
#include "QuarnCore/Project/PlacedModel.h"

#include <algorithm>
#include <optional>
#include <span>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Relief/ReliefSurface.h"

namespace quarn {

std::pair<HeightMap, double> PlacedModel::detailedHeightMap(const Project& project) const {
    if (std::any_of(details.begin(), details.end(), [](const SurfaceDetail& d) { return d.shapesSurface(); })) {
        const ReliefSurface surface(project, {frameID});
        // Entry 0 may be read only when the surface has one; otherwise the plain map below is
        // used.
        if (!surface.entries.empty()) return surface.compositeMap(0);
    }
    // The stored depth goes with the plain map; a composed map comes with its own.
    return {heightMap(), depth};
}

HeightMap PlacedModel::heightMap() const {
    // Stays empty without a mask, which keeps "no mask" distinct from a mask without bytes.
    std::optional<std::span<const std::uint8_t>> maskData;
    if (mask) maskData = std::span<const std::uint8_t>(mask->get());
    return HeightMap::fromPNG(std::span<const std::uint8_t>(*heights), maskData);
}

} // namespace quarn
