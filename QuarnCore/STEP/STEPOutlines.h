#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct STEPFile;

// What one side of a solid model gives when projected: its flat faces facing
// the viewer, its outline, its size. Lengths in millimetres, view coordinates.
namespace STEPOutlines {

enum class View { top, bottom, front, back, left, right };
inline constexpr std::array<View, 6> allViews{View::top, View::bottom, View::front,
                                              View::back, View::left, View::right};
std::string_view rawValue(View v);
// "Top (+Z up)", with U+2212 in the negative ones.
std::string_view label(View v);
HeightMap::Orientation orientation(View v);
// Exact match of the raw value, or none.
std::optional<View> viewFromRawValue(std::string_view text);

struct Axes {
    Vec3 right, up, toward;
};
Axes axes(View v);

struct Face {
    PathCurve outer;          // counter-clockwise, closed
    std::vector<PathCurve> holes; // clockwise, closed
    double depth = 0;         // mm below the highest point of the model in this view
    double area = 0;          // mm², outer minus holes
    bool operator==(const Face&) const = default;
};

struct Result {
    std::vector<Face> faces;
    Vec3 sizeMM;
    Rect2 bounds;
    double unitScale = 1.0; // mm per file length unit
    Units units = Units::millimeters;
    std::vector<std::string> warnings;
    int solids = 0;
    std::vector<PathCurve> outline;
    // Where the edges and silhouettes handed to the outline's trace reach.
    Rect2 traced;
};

// Never fails: whatever cannot be read ends in the warnings or an empty result.
Result extract(const STEPFile& file, View view);

} // namespace STEPOutlines
} // namespace quarn
