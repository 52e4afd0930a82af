#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

// Lettering or line work embossed into or engraved in a placed model's relief.
// Values are stored as given; out-of-range numbers read from a file stay so.
struct SurfaceDetail {
    enum class Carve { none, emboss, engrave };
    enum class Wall { straight, sloped };
    enum class Laser { none, line, fill };

    static constexpr double defaultHeight = 0.5;    // mm
    static constexpr double defaultLineWidth = 0.5; // mm
    static constexpr double defaultWallAngle = 45;  // degrees

    Uuid id;
    std::vector<Uuid> pathIDs;
    std::optional<Uuid> groupID; // every path of this group belongs to the detail too
    Carve carve = Carve::emboss;
    double height = defaultHeight;       // mm above (emboss) or below (engrave) the surface
    double lineWidth = defaultLineWidth; // mm, the band carved along open paths
    Wall wall = Wall::straight;
    double wallAngle = defaultWallAngle; // degrees from the vertical
    Laser laser = Laser::none;

    static constexpr double minHeight = 0.05, maxHeight = 20;        // mm
    static constexpr double minLineWidth = 0.1, maxLineWidth = 20;   // mm
    static constexpr double minWallAngle = 5, maxWallAngle = 80;     // degrees

    struct Range {
        double lower = 0, upper = 0;
    };
    static constexpr Range heightRange{minHeight, maxHeight};
    static constexpr Range lineWidthRange{minLineWidth, maxLineWidth};
    static constexpr Range wallAngleRange{minWallAngle, maxWallAngle};

    // The detail changes the relief at all.
    bool shapesSurface() const { return carve != Carve::none && height > 0; }
    // Horizontal width of a sloped wall; 0 for a straight one.
    double bevel() const;
    double halfLineWidth() const { return lineWidth * 0.5; }
    // How far the carve extends beyond the path itself.
    double reach(bool open) const { return open ? lineWidth * 0.5 : 0.0; }

    // A copy with the numbers brought into range; a non-finite one takes its default first.
    SurfaceDetail sanitized() const;

    bool operator==(const SurfaceDetail&) const = default;

    nlohmann::json toJson() const;
    // Every key optional (a missing id gets a fresh one); unknown enumeration
    // texts and wrong types fail the read.
    static SurfaceDetail fromJson(const nlohmann::json& j);
};

// The height change a detail makes across its edge.
namespace DetailProfile {

// `distance` is signed for closed shapes (positive inside the outline) and
// taken by magnitude from the centre line for open paths.
double offset(double distance, bool open, const SurfaceDetail& detail);

} // namespace DetailProfile

} // namespace quarn

template <> struct std::hash<quarn::SurfaceDetail> {
    std::size_t operator()(const quarn::SurfaceDetail& d) const noexcept;
};
