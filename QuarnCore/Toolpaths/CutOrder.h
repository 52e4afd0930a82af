#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

class Project;

// The order of toolpaths within a job and of shapes within one toolpath.
namespace CutOrder {

using Loop = std::vector<Vec2>;

inline constexpr std::string_view orderSection = "Cut order";

const ParameterDescriptor& insideFirstProfile();
const ParameterDescriptor& insideFirstLaser();
const ParameterDescriptor& optimiseTravel();

// The kinds whose shapes are ordered by travel: "profile" and "laser-cut".
const std::set<ToolpathKind>& travelKinds();
// The one "Shortest travel" switch over every travel-kind toolpath: on while
// all of them read on (and with none at all).
bool optimizesTravel(const Project& project);
void setOptimizeTravel(Project& project, bool on);

// Gathers specs that share a bit within each run of equal run keys; a
// through-cut never moves and nothing moves across it.
std::vector<ToolpathSpec> groupedByBit(const std::vector<ToolpathSpec>& ordered,
                                       const std::vector<std::int64_t>& runKeys, const JobSetup& job);
// A profile, pocket or drill whose effective depth reaches the material's bottom.
bool cutsThrough(const ToolpathSpec& spec, const JobSetup& job);

struct Containment {
    std::vector<std::size_t> waiting;               // loops inside each loop
    std::vector<std::vector<std::size_t>> releases; // loops around each loop
};

std::vector<Loop> orderLoops(const std::vector<Loop>& loops, Vec2 from, bool insideFirst, bool optimise);
Containment insideLoops(const std::vector<Loop>& loops);
// Every loop after the loops inside it; the nearest free loop next.
std::vector<Loop> insideFirst(const std::vector<Loop>& loops, Vec2 from);
std::vector<Loop> holesFirstKeepingOrder(const std::vector<Loop>& loops);
// Loops made from the same source polyline together, in source order.
std::vector<Loop> inSourceOrder(const std::vector<Loop>& loops, const std::vector<Loop>& sources);
// A loop inside an odd number of larger loops.
std::vector<bool> holes(const std::vector<Loop>& loops);

// The even-odd test of a point against a closed loop.
bool evenOddContains(const Loop& loop, Vec2 p);

} // namespace CutOrder

} // namespace quarn
