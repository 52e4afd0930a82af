#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

// Notches cut into sharp inside corners that a round bit would leave filleted:
// a dogbone along the corner's bisector or a T-bone along one side.
namespace CornerRelief {

using Loop = std::vector<Vec2>;

enum class Shape { dogbone, tbone };

struct Settings {
    Shape shape = Shape::dogbone;
    double maxAngle = 135; // degrees
    bool alongLonger = true;
    bool operator==(const Settings&) const = default;
};

// One drawn segment as seen from its ends.
struct Piece {
    Vec2 start;
    Vec2 startTangent;
    Vec2 endTangent;
    double length = 0; // the chord
    bool operator==(const Piece&) const = default;
};

struct Corner {
    Vec2 point;
    Vec2 bisector; // towards the bit's side
    double sinHalf = 0;
    Vec2 normalIn;
    Vec2 normalOut;
    double lengthIn = 0;
    double lengthOut = 0;
    Vec2 directionIn;
    Vec2 directionOut;

    // The interior angle in degrees.
    double angle() const;
    bool operator==(const Corner&) const = default;
};

inline constexpr std::string_view section = "Wall";

const ParameterDescriptor& style();
const ParameterDescriptor& maxAngle();
const ParameterDescriptor& tboneSide();
std::vector<ParameterDescriptor> parameters();

std::set<std::string> hiddenParameters(const ToolpathSpec& spec, bool applies);
std::optional<Settings> settings(const ToolpathSpec& spec);
std::vector<Piece> pieces(const PathCurve& curve);
std::vector<Corner> corners(const std::vector<PathCurve>& curves, const std::vector<Loop>& polylines,
                            bool cutInside, double maxAngleDegrees);
// The bit-centre loops with an out-and-back move to each corner's relief tip.
// Corners whose loop point is not found but which a loop passes count as missed.
std::vector<Loop> relieve(const std::vector<Loop>& polylines, const std::vector<Corner>& corners,
                          const Settings& settings, double offset, double radius, double tolerance,
                          std::size_t& missed);
bool passes(const std::vector<Loop>& polylines, Vec2 near, double within);
std::string missedWarning(const Settings& settings);
// A loop that starts at a relief tip, turned to start at the corner.
Loop startOffTip(const Loop& loop);
// The stretches of a closed loop taken by relief moves, mm along it.
std::vector<std::pair<double, double>> moveRanges(const Loop& loop);

} // namespace CornerRelief

} // namespace quarn
