/*
 * Lets a laser burn follow the height of the 3D models under its shapes. surfaceFollow decides
 * whether that applies and builds the surface, and startFollowing hands the result to the
 * MoveBuilder as a height function with its step and travel height. If nothing is to be followed,
 * the builder is left as it was.
 */
#include <algorithm>

#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn::LaserParameters {

double SurfaceFollow::z(Vec2 p) const {
    // Where the surface gives no height, the height counts as 0 and just the focus offset remains.
    const double s = surface ? surface->z(p).value_or(0) : 0;
    return s + focusOffset;
}

std::optional<SurfaceFollow> surfaceFollow(const ToolpathInput& input, std::vector<std::string>& warnings) {
    const ToolpathSpec& spec = input.spec;
    const std::string mode = spec.parameters.stringValue(followSurface());
    // "off" ends here, "on" warns when there is no model, and any other value then stays flat
    // without a warning.
    if (mode == "off") return std::nullopt;
    const auto frames = input.project.modelFrameIDs(spec.pathIDs);
    if (frames.empty()) {
        if (mode == "on")
            warnings.emplace_back("Follow the surface is on, but no 3D model lies under these shapes: the burn is flat.");
        return std::nullopt;
    }
    auto surface = std::make_shared<const ReliefSurface>(input.project, frames);
    if (surface->entries.empty()) return std::nullopt;
    const JobSetup& job = input.job();
    const double depth = surface->maxDepth();
    // The small slack keeps rounding from refusing a model exactly as deep as the material.
    if (depth > job.thickness + 1e-6) {
        const std::string unit = job.units == Units::inches ? "in" : "mm";
        throw ToolpathError::invalid("The model is " + job.units.format(depth) + " " + unit +
                                     " deep but the material is only " + job.units.format(job.thickness) + " " +
                                     unit + " thick. Make it shallower or use thicker material.");
    }
    SurfaceFollow f;
    f.surface = std::move(surface);
    f.focusOffset = spec.parameters.doubleValue(focusOffset());
    // Four cells, at most 1 mm: cells of 0.1 mm give 0.4 mm, cells of 0.5 mm give 1 mm.
    f.step = std::min(4 * f.surface->cellSize, 1.0);
    return f;
}

void startFollowing(MoveBuilder& builder, const ToolpathInput& input, std::vector<std::string>& warnings) {
    auto f = surfaceFollow(input, warnings);
    if (!f) return;
    builder.followStep = f->step;
    builder.followTravel = f->focusOffset;
    // Comes last because it moves the surface out of f, which the lines above still read. The
    // stored function then shares ownership of the surface and keeps it alive.
    builder.follow = [f = std::move(*f)](Vec2 p) { return f.z(p); };
}

} // namespace quarn::LaserParameters
