/*
 * Turns a model's surface into parallel finishing passes. steps() derives the spacing from the bit
 * and the height grid, and generate() feeds it into the tool footprint, the raster lines and the
 * links between runs. Before cutting, generate() compares the pass with the roughing on the same
 * model and warns when too much stock would be left for the finishing bit. The surface comes from
 * Relief3D first, as the depths, the floor and the cell sizes used later are all read from it.
 */
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/Relief3D.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Relief/ReliefStock.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Relief/detail/ReliefRuns.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

const ParameterDescriptor Relief3DFinishingStrategy::rasterDirection = ParameterDescriptor::choice(
    "rasterDirection", "Raster direction", {{"x", "Along X"}, {"y", "Along Y"}, {"xy", "Along X, then Y"}}, "x",
    "A second pass across the first gives a smoother surface on detailed models.", std::nullopt, "Clearing");

// Roughing stores its choice under the same key, but "same" has a meaning only here:
// Relief3D::background() resolves it by looking at the roughing's value.
const ParameterDescriptor Relief3DFinishingStrategy::clearAround = ParameterDescriptor::choice(
    "clearAround", "Clear around the model", {{"same", "Same as 3D Roughing"}, {"off", "Off"}, {"board", "Whole board"}},
    "same", "With a cleared floor, finishing covers the model and a narrow band around its foot.",
    "The floor itself is left flat by roughing.", "Background");

std::vector<ParameterDescriptor> Relief3DFinishingStrategy::parameters() const {
    return {rasterDirection, clearAround, Relief3DRoughingStrategy::backgroundDepth};
}

// Works out three distances in mm: between passes, between points along a pass, and between the
// points that model the bit. All have lower limits, so a tiny tip or a very fine grid can't drive
// a step to zero and the point count out of bounds.
Relief3DFinishingStrategy::Steps Relief3DFinishingStrategy::steps(const Tool& tool, double cellSize) {
    const double r = tool.ballRadius(), d = tool.diameter, s = tool.stepover, c = cellSize;
    Steps out;
    // A tapered bit finishes with its small tip, so the stepover is scaled by the ball and not by
    // the full diameter. With a 0.5 mm ball radius and a stepover of 0.1, passes lie 0.1 mm apart,
    // however wide the shank is.
    if (tool.type == ToolType::taperedBallNose && tool.tipRadius > 0) {
        out.sample = std::max(std::min(r / 4, c), 0.05);
        out.stepover = std::max(s * 2 * r, 0.05);
        // Here half is the number of footprint points along the radius, and its square stands for
        // the total. Beyond 200 points the spacing is widened to hold it there: a 30 mm diameter
        // sampled at 0.05 mm would need 300, so the spacing becomes 15 / 200 = 0.075 mm.
        const double half = d / 2 / out.sample;
        out.footprintSpacing = half * half > maxFootprintPoints ? d / 2 / 200 : out.sample;
    } else {
        // Other bits scale with the diameter: 6 mm at a stepover of 0.1 gives passes 0.6 mm apart.
        // The footprint spacing is at most a sixteenth of the diameter, here 0.375 mm, and finer
        // if the grid is.
        out.stepover = std::max(s * d, 0.02);
        out.footprintSpacing = std::max(std::min(d / 16, c), 0.05);
        out.sample = std::max(std::min(r / 4, c), 0.05);
    }
    return out;
}

// Missing or unsuitable roughing leads to warnings only, and the passes are still generated.
// Errors for impossible depths come from Relief3D::surface().
void Relief3DFinishingStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                         std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Project& project = input.project;
    const Tool& tool = spec.tool;
    const Units units = project.job.units;
    const std::string unit(units.abbreviation());
    const ReliefSurface surface = Relief3D::surface(input, warnings);
    relief::setFirstDescent(builder, input);

    if (tool.type != ToolType::ballNose && tool.type != ToolType::taperedBallNose)
        warnings.push_back("A ball-nose bit gives a much smoother 3D finish than \u201C" + tool.name + "\u201D.");

    const ToolpathRegistry& registry = input.toolpathRegistry();
    const auto roughing = ReliefStock::roughing(spec, project, registry);
    const double maxDepth = surface.maxDepth();
    // Up to one and a half stepdowns is accepted without roughing: with a 2 mm stepdown, a model 3
    // mm deep brings no warning.
    if (maxDepth > 1.5 * tool.stepdown && !roughing) {
        const std::string deep = units.format(maxDepth) + " " + unit + " deep.";
        // Two lookups tell the cases apart. This one finds a roughing on the model even when the
        // lookup above rejected it, so the user learns whether to add one or to enable and reorder
        // the one that exists.
        if (!ReliefStock::sameModelRoughing(spec, project))
            warnings.push_back("Run a 3D Roughing toolpath first: the finishing pass alone would cut up to " + deep);
        else
            warnings.push_back("The 3D Roughing on this model is unticked, on a layer that isn't output, or cut after "
                               "this pass: the finishing pass alone would cut up to " +
                               units.format(maxDepth) + " " + unit + " deep. Tick it and cut it first.");
    }
    if (surface.background && roughing) {
        // The floor is a negative Z, so it is flipped to compare it with the roughing's positive
        // depth.
        const double F = -surface.background->floor;
        std::optional<std::string> x;
        if (roughing->parameters.stringValue("clearAround", "off") != "board") {
            x = "doesn't clear around the model";
        } else {
            double R = roughing->parameters.doubleValue("backgroundDepth", 0);
            // A depth of 0 or less means the model's base, the same rule that Relief3D::surface()
            // applies to the finishing floor.
            if (!(R > 0)) R = surface.modelDepth();
            // True when the roughing's floor is the shallower one. Roughing to 5 mm under a
            // finishing floor of 8 mm leaves 3 mm in the band for the ball nose.
            if (-R > -F + 1e-6) x = "clears it only " + units.format(R) + " " + unit + " deep";
        }
        if (x)
            warnings.push_back("The floor round the model is " + units.format(F) + " " + unit +
                               " deep, but the 3D Roughing " + *x +
                               ": the ball nose would cut the band round its foot in one pass. Set the 3D Roughing's "
                               "Clear around to Whole board with the same Floor depth.");
    }
    // A low reach only warns about the bit; the passes are generated all the same.
    if (const double reach = ReliefDetail::reach(surface, tool, 240); reach < 0.7)
        warnings.push_back(ReliefDetail::warning(reach, std::nullopt, units));

    // The finer grid sets the sampling, so narrow details are not stepped over. A missing detail
    // cell size counts as infinity and drops out of the minimum.
    const double c = std::min(surface.detailCellSize.value_or(std::numeric_limits<double>::infinity()), surface.cellSize);
    const Steps st = steps(tool, c);
    // The finish is the surface itself: the tip finds the contact between samples.
    const ReliefSurface::Footprint footprint = ReliefSurface::Footprint::exact(tool, st.footprintSpacing);
    const std::vector<bool> directions = relief::rasterDirections(spec.parameters.stringValue(rasterDirection.key, "x"));
    const ReliefRaster::Loops boundary = Relief3D::boundary(input, surface);
    const auto ceiling = ReliefStock::roughingCeiling(spec, surface, project, registry);
    // Down to the roughing's stock by rapid only when that stock is surely
    // there: cut just before in this same file; otherwise the rapid stops at
    // the material top and the rest of the descent is a plunge.
    const bool trustCeiling = roughing && relief::sameFileBefore(*roughing, spec, project, registry);

    relief::RunLinks links;
    links.linkReach = std::max(2 * tool.diameter, 2.5 * st.stepover);
    links.sample = st.sample;
    links.tolerance = 0.01;
    // Only a pointer is stored, and the lambda below captures the surface and footprint by
    // reference, so all three have to stay alive until the last cutRuns() call.
    links.boundary = &boundary;
    // Gives links the height at which the tip clears the surface at a point. Where the surface has
    // no cover there is no such height, and nullopt says so.
    links.clearZ = [&](Vec2 p) -> std::optional<double> {
        if (!surface.covers(p)) return std::nullopt;
        return surface.toolZ(p, footprint, 0);
    };
    links.airAt = relief::airOver(ceiling, tool.diameter / 2, trustCeiling);
    // A frame is completed in all chosen directions before the next one starts, with a full set of
    // passes per direction.
    for (const Rect2& rect : surface.frames())
        for (const bool alongX : directions)
            relief::cutRuns(builder,
                            relief::surfacePasses(rect, st.stepover, st.sample, alongX, surface, footprint, 0, boundary),
                            links);
}

} // namespace quarn
