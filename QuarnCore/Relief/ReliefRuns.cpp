/*
 * Turns relief passes into cutting moves and answers the questions about other toolpaths that
 * shape those moves. surfacePasses makes runs clipped to the boundary, and cutRuns orders, thins,
 * links and feeds runs through a MoveBuilder. sameFileBefore tests the run order from ReliefStock,
 * while airOver turns a ReliefStock ceiling into a travel height that may be lower when both
 * toolpaths share a file.
 */
#include "QuarnCore/Relief/detail/ReliefRuns.h"

#include <algorithm>
#include <unordered_set>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/ReliefStock.h"
#include "QuarnCore/Toolpaths/ClearedFloor.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::relief {

// The chaining starts from the builder's position on entry. Each run must hold at least one point,
// since its front becomes the link target.
void cutRuns(MoveBuilder& builder, ReliefRaster::Lines runs, const RunLinks& links) {
    static const ReliefRaster::Loops noLoops;
    const ReliefRaster::Loops& boundary = links.boundary ? *links.boundary : noLoops;
    for (const ReliefRaster::Line& run : ReliefRaster::chained(std::move(runs), builder.pos.xy())) {
        const ReliefRaster::Line pts = ReliefRaster::simplify(run, links.tolerance);
        const Vec2 start = pts.front().xy();
        ReliefRaster::link(
            builder, pts.front(), links.linkReach, links.sample,
            [&]() -> std::optional<double> { return links.airAt ? links.airAt(start) : std::nullopt; },
            ReliefRaster::shortHop, boundary, links.clearZ);
        // The link already targets point 0, so a run of one point adds no feed here.
        for (std::size_t i = 1; i < pts.size(); ++i) builder.feed(pts[i]);
    }
}

ReliefRaster::Lines surfacePasses(const Rect2& rect, double stepover, double sample, bool alongX,
                                  const ReliefSurface& surface, const ReliefSurface::Footprint& footprint,
                                  double offset, const ReliefRaster::Loops& boundary) {
    ReliefRaster::Lines passes =
        ReliefRaster::clip(ReliefRaster::lines(rect, stepover, sample, alongX, surface, footprint, offset), boundary);
    GenerationContext::current()->checkCancelled();
    return passes;
}

// True when no bit change falls between the two toolpaths. In the order A (6 mm), B (3 mm), C (6
// mm), A and C share a bit, yet B between them makes the answer false. A toolpath missing from the
// order also gives false.
bool sameFileBefore(const ToolpathSpec& earlier, const ToolpathSpec& spec, const Project& project,
                    const ToolpathRegistry& registry) {
    if (!ClearedFloor::sameBit(earlier.tool, spec.tool)) return false;
    const auto order = ReliefStock::runOrder(spec, project, registry);
    const auto at = [&](const Uuid& id) {
        return std::find_if(order.begin(), order.end(), [&](const ToolpathSpec& t) { return t.id == id; });
    };
    const auto i = at(earlier.id), j = at(spec.id);
    if (i == order.end() || j == order.end() || !(i < j)) return false;
    return std::all_of(i, j, [&](const ToolpathSpec& t) { return ClearedFloor::sameBit(t.tool, spec.tool); });
}

// True stands for passes along x. Both directions come back x first, and an unknown setting falls
// back to x alone.
std::vector<bool> rasterDirections(const std::string& setting) {
    if (setting == "y") return {false};
    if (setting == "xy") return {true, false};
    return {true};
}

std::vector<Uuid> modelFrames(const ToolpathSpec& spec, const Project& project) {
    std::vector<Uuid> frames;
    for (const Uuid& id : spec.pathIDs)
        if (std::any_of(project.models->begin(), project.models->end(),
                        [&](const PlacedModel& m) { return m.frameID == id; }))
            frames.push_back(id);
    return frames;
}

// Takes the first match in project order, not in cutting order. The finish may cover more than the
// given frames, and with no frames given the choice rests on accept alone.
std::optional<ToolpathSpec> finishingOver(const std::vector<Uuid>& frames, const Project& project,
                                          const std::function<bool(const ToolpathSpec&)>& accept) {
    for (const ToolpathSpec& t : *project.toolpaths) {
        if (t.kind.rawValue != "3d-finish") continue;
        const std::unordered_set<Uuid> ids(t.pathIDs.begin(), t.pathIDs.end());
        if (!std::all_of(frames.begin(), frames.end(), [&](const Uuid& f) { return ids.contains(f); })) continue;
        if (accept(t)) return t;
    }
    return std::nullopt;
}

// The returned function keeps a reference to the optional, which must outlive it. A top of -3
// gives -2.5 within the same file; otherwise the result is raised to safeAir if that is higher. No
// ceiling, or no known top at p, gives no height.
std::function<std::optional<double>(Vec2)> airOver(const std::optional<ReliefStock::Ceiling>& ceiling, double within,
                                                   bool sameFile) {
    return [&ceiling, within, sameFile](Vec2 p) -> std::optional<double> {
        if (!ceiling) return std::nullopt;
        const auto top = ceiling->ceiling(p, within);
        if (!top) return std::nullopt;
        return sameFile ? *top + 0.5 : std::max(*top + 0.5, MoveBuilder::safeAir);
    };
}

// The flag is assigned either way, so an earlier value on the builder does not survive.
void setFirstDescent(MoveBuilder& builder, const ToolpathInput& input) {
    builder.feedsFirstDescent = ClearedFloor::floors(input.project, input.toolpathRegistry()).contains(input.spec.id);
}

} // namespace quarn::relief
