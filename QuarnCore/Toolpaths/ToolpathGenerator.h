#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

class DistanceField;
class GenerationContext;
class Project;
class ToolpathRegistry;

// The single road from a toolpath spec to its moves, and the operations the
// strategies share: passes, ramps, walking along paths, linking and ordering.
namespace ToolpathGenerator {

using Polyline = std::vector<Vec2>;

// A closed range of arc positions within one lap of a path.
struct Tab {
    double lo = 0;
    double hi = 0;
    bool operator==(const Tab&) const = default;
};

// Raster cell size (mm) handed to every strategy; read once per generation.
double fieldResolution();
void setFieldResolution(double mm);

// Throws ToolpathError, CancellationError or whatever the strategy throws.
ToolpathResult generate(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry);
// The same with the context bound as current for the duration of the call.
ToolpathResult generate(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry,
                        std::shared_ptr<GenerationContext> context);

std::string tooDeepWarning(double depth, const JobSetup& job);
std::optional<std::string> depthWarning(double depth, const JobSetup& job);

// Passes ------------------------------------------------------------------------
const ParameterDescriptor& passCountParameter();
const ParameterDescriptor& rampParameter();
const ParameterDescriptor& rampAngleParameter();
// Ramp first, then its angle.
std::vector<ParameterDescriptor> rampParameters();

// Equal passes no deeper than the stepdown (at least 0.01), the last at `end`.
std::vector<double> passDepths(double start, double end, double stepdown);
// `count` equal passes; a count of 0 or less goes by the stepdown.
std::vector<double> passDepths(double start, double end, double stepdown, std::int64_t count);
// 0 is automatic; negative values count as 0.
std::int64_t passCount(const ToolpathSpec& spec);
std::optional<RampSettings> ramp(const ToolpathSpec& spec);

// Walking along paths -----------------------------------------------------------
std::vector<double> cumulativeArcs(const Polyline& points, bool closed);
// A closed path wraps; an open one is walked out and back.
double arcPosition(double traveled, double total, bool closed);
Vec2 point(const Polyline& points, const std::vector<double>& cumulative, double arc);
// The points of a walk of `length` from `fromArc`, at height z(distance walked),
// raised to tabZ over tabs. The starting point is not repeated.
std::vector<Vec3> pathMoves(const Polyline& points, bool closed, double fromArc, double length,
                            const std::function<double(double)>& z, const std::vector<Tab>& tabs, double tabZ);
// Plunges or ramps onto the path; the arc position where the cut at z begins.
double enter(MoveBuilder& builder, const Polyline& path, bool closed, double fromArc, double z, double zTop,
             const std::optional<RampSettings>& ramp, const std::vector<Tab>& tabs, double tabZ);
// Stays down across cleared ground (field level at least minLevel) when the
// next path starts within 50 mm; otherwise enters it anew.
double linkOrEnter(MoveBuilder& builder, const Polyline& path, bool closed, double z, double zTop,
                   const DistanceField& field, double minLevel, const std::optional<RampSettings>& ramp);
void linkOrPlunge(MoveBuilder& builder, Vec2 target, double z, const DistanceField& field, Vec2 start,
                  double minLevel);

// Ordering ------------------------------------------------------------------------
// Nearest next, neither rotated nor reversed; ties to the earlier.
std::vector<Polyline> orderNearest(const std::vector<Polyline>& polylines, Vec2 from, bool closed);
// Smallest squared distance to any point; infinity without points.
double nearestDistance(const std::vector<Polyline>& polylines, Vec2 p);
// Rings grouped by the smallest counter-clockwise first-level ring around them.
std::map<int, std::vector<std::pair<double, Polyline>>>
groupRingsByRegion(const std::vector<std::pair<double, std::vector<Polyline>>>& levels);

} // namespace ToolpathGenerator

} // namespace quarn
