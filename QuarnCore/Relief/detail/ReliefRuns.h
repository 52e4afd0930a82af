#pragma once

#include <functional>
#include <optional>

#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Relief/ReliefStock.h"

namespace quarn {

struct MoveBuilder;
struct ReliefSurface;
struct ToolpathSpec;
class Project;
class ToolpathRegistry;
struct ToolpathInput;

namespace relief {

// How the runs of one relief strategy are linked.
struct RunLinks {
    double linkReach = 0;
    double sample = 0;
    double tolerance = 0.01;  // of the thinning
    const ReliefRaster::Loops* boundary = nullptr;
    std::function<std::optional<double>(Vec2)> clearZ;
    // The air height of a lift to a run start; none: the builder's clearance.
    std::function<std::optional<double>(Vec2)> airAt;
};

// Chains the runs from the builder's position, thins each, links to its start
// and feeds along it.
void cutRuns(MoveBuilder& builder, ReliefRaster::Lines runs, const RunLinks& links);

// The raster passes of one rectangle over the surface, clipped to the boundary;
// throws the cancellation error when the generation was cancelled meanwhile.
ReliefRaster::Lines surfacePasses(const Rect2& rect, double stepover, double sample, bool alongX,
                                  const ReliefSurface& surface, const ReliefSurface::Footprint& footprint,
                                  double offset, const ReliefRaster::Loops& boundary);

// Whether the stock of `earlier` is surely there when `spec` runs: both in one
// file, cut by the same bit with no other bit between them.
bool sameFileBefore(const ToolpathSpec& earlier, const ToolpathSpec& spec, const Project& project,
                    const ToolpathRegistry& registry);

// The raster directions of a finishing setting: "y" along Y, "xy" along X
// then Y, anything else along X (true = along X).
std::vector<bool> rasterDirections(const std::string& setting);

// The ids among the toolpath's paths that frame a placed model.
std::vector<Uuid> modelFrames(const ToolpathSpec& spec, const Project& project);
// The first 3D finishing of the project whose paths hold every one of `frames`
// and that `accept` takes.
std::optional<ToolpathSpec> finishingOver(const std::vector<Uuid>& frames, const Project& project,
                                          const std::function<bool(const ToolpathSpec&)>& accept);

// The air height of a lift over the stock an earlier pass left: none without
// a ceiling there; at least the material top plus 0.5 unless that stock is
// surely cut before in this same file.
std::function<std::optional<double>(Vec2)> airOver(const std::optional<ReliefStock::Ceiling>& ceiling, double within,
                                                   bool sameFile);

// Sets the builder's first descent from the project's cleared floors.
void setFirstDescent(MoveBuilder& builder, const ToolpathInput& input);

} // namespace relief

} // namespace quarn
