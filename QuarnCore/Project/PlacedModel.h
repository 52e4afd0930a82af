#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/SurfaceDetail.h"

namespace quarn {

class Project;
struct HeightMap;

// A 3D relief carved within its frame path, stored as a height-map PNG.
// The picture bytes are opaque here: stored and written back unchanged, and
// only decoded by heightMap().
struct PlacedModel {
    using Bytes = std::vector<std::uint8_t>;

    Uuid id;
    Uuid frameID;
    Cow<Bytes> heights;       // 16-bit grey PNG, one pixel per cell, row 0 at the top
    std::optional<Cow<Bytes>> mask; // 8-bit grey PNG of the footprint, 128 or more inside
    double depth = 0;                 // mm spanned by the heights 0…1
    std::string name;
    bool lockProportions = true;      // resizing the frame scales the depth with it
    std::optional<double> lockedDepthPerWidth; // depth ÷ frame width, kept while unlocked
    std::vector<SurfaceDetail> details;

    PlacedModel() = default;
    PlacedModel(Uuid id, Uuid frameID, Bytes heights, double depth, std::string name, bool lockProportions = true,
                std::optional<double> lockedDepthPerWidth = std::nullopt, std::optional<Bytes> mask = std::nullopt,
                std::vector<SurfaceDetail> details = {});

    // The stored heights with the stored mask when it fits and leaves out at
    // least one cell; throws HeightMap::ImportError when the heights do not decode.
    HeightMap heightMap() const;
    // The heights with the model's surface details baked in, and the depth
    // they span; the stored heights and depth when no detail shapes the surface.
    std::pair<HeightMap, double> detailedHeightMap(const Project& project) const;

    // The highest emboss among the details, 0 when none rises.
    static double embossHeight(const std::vector<SurfaceDetail>& details);
    double embossHeight() const { return embossHeight(details); }
    double baseDepth() const;

    bool operator==(const PlacedModel&) const = default;

    nlohmann::json toJson() const;
    static PlacedModel fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::PlacedModel> {
    std::size_t operator()(const quarn::PlacedModel& m) const noexcept;
};
