/*
 * Turns placed 3D models into roughing moves. For each frame it lays parallel passes at the
 * heights the tool may reach, then walks the levels from the top down and cuts the stretches of
 * each pass that go deeper than the level before. When the surface has a background, a last step
 * follows the model's silhouette at floor height. Levels are positive depths, while move heights
 * are negative below zero.
 */
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/Relief3D.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Relief/detail/ReliefRuns.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

std::vector<ParameterDescriptor> Relief3DRoughingStrategy::parameters() const {
    return {allowance, ReliefRaster::directionParameter(), clearAround, clearEdges, backgroundDepth};
}

// clearEdges is shown just for board; a missing value reads as off and hides it.
std::set<std::string> Relief3DRoughingStrategy::hiddenParameters(const ToolpathSpec& spec) const {
    if (spec.parameters.stringValue(clearAround.key, "off") == "board") return {};
    return {clearEdges.key};
}

// Derives sampling distances from the tool, with lower limits that keep a tiny tool or cell from
// multiplying the points. A 6 mm tool with stepover 0.4 on 0.5 mm cells gives sample 0.5,
// footprint spacing 0.5, stepover 2.4, bridge 24 and link reach 12.
Relief3DRoughingStrategy::Steps Relief3DRoughingStrategy::steps(const Tool& tool, double cellSize) {
    const double d = tool.diameter;
    Steps s;
    s.sample = std::max(std::min(d / 6, cellSize), 0.1);
    s.footprintSpacing = std::max(std::min(d / 12, cellSize), 0.1);
    s.stepover = std::max(tool.stepover * d, 0.05);
    // The bridge is two tool diameters counted in samples, at least 2; the cap keeps the integer
    // conversion defined.
    const double bridge = std::floor(2 * d / s.sample);
    s.bridge = bridge < 3 ? 2 : static_cast<std::int64_t>(std::min(bridge, 1e12));
    s.linkReach = std::max(2 * d, 2.5 * s.stepover);
    return s;
}

std::vector<double> Relief3DRoughingStrategy::levels(double maxDepth, double stepdown) {
    return ToolpathGenerator::passDepths(0, maxDepth, stepdown);
}

// Cuts one pass into the stretches worth milling at this level. A point counts when its height,
// held at the level, lies below the previous level: with prev 3 and level -6, heights -8 and -4
// count and are cut at -6 and -4, while -2 is skipped because the tool may not go deeper there.
std::vector<std::vector<Vec3>> Relief3DRoughingStrategy::levelRuns(const std::vector<Vec3>& pass, double level,
                                                                   double prev, std::int64_t bridge) {
    std::vector<std::vector<Vec3>> runs;
    std::int64_t first = -1, last = -1;
    const auto close = [&] {
        if (first < 0) return;
        std::vector<Vec3> run;
        // Points in a bridged gap are kept at their own clamped height, so the tool rides over a
        // short bump instead of cutting through it.
        for (std::int64_t k = first; k <= last; ++k) {
            const Vec3& p = pass[static_cast<std::size_t>(k)];
            run.emplace_back(p.x, p.y, std::max(p.z, level));
        }
        runs.push_back(std::move(run));
        first = last = -1;
    };
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(pass.size()); ++i) {
        const double z = std::max(pass[static_cast<std::size_t>(i)].z, level);
        if (!(z < -prev - 1e-6)) continue;
        // Up to bridge index steps between two counting points stay in one run, which saves a
        // separate link.
        if (first >= 0 && i - last > bridge) close();
        if (first < 0) first = i;
        last = i;
    }
    close();
    return runs;
}

void Relief3DRoughingStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                        std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Tool& tool = spec.tool;
    const ReliefSurface surface = Relief3D::surface(input, warnings);
    relief::setFirstDescent(builder, input);

    const double allow = spec.parameters.doubleValue(allowance.key, ReliefRaster::allowanceDefault);
    const bool alongX = spec.parameters.stringValue(ReliefRaster::directionParameter().key, "x") != "y";
    const Steps st = steps(tool, surface.cellSize);
    const ReliefSurface::Footprint footprint(tool, st.footprintSpacing);
    const std::vector<double> depths = levels(surface.maxDepth(), tool.stepdown);
    const ReliefRaster::Loops boundary = Relief3D::boundary(input, surface);
    const auto context = GenerationContext::current();

    double prev = 0;
    // The links hold a pointer to boundary, and the lambdas refer to surface, footprint and prev,
    // so these locals must outlive the cutRuns calls. Capturing prev by reference makes the same
    // lambdas follow the level being cut.
    relief::RunLinks links;
    links.linkReach = st.linkReach;
    links.sample = st.sample;
    links.tolerance = 0.02;
    links.boundary = &boundary;
    // Links never dip below the previous level, where uncut material stands.
    links.clearZ = [&](Vec2 p) -> std::optional<double> {
        if (!surface.covers(p)) return std::nullopt;
        return std::max(-prev, surface.toolZ(p, footprint, allow));
    };
    links.airAt = [&](Vec2) -> std::optional<double> { return -prev + 0.5; };

    for (const Rect2& rect : surface.frames()) {
        // The passes hold final tool heights and do not depend on the level, so one set per frame
        // serves all depths.
        const ReliefRaster::Lines passes =
            relief::surfacePasses(rect, st.stepover, st.sample, alongX, surface, footprint, allow, boundary);
        prev = 0;
        for (const double depth : depths) {
            context->checkCancelled();
            ReliefRaster::Lines runs;
            for (const auto& pass : passes)
                for (auto& run : levelRuns(pass, -depth, prev, st.bridge)) runs.push_back(std::move(run));
            relief::cutRuns(builder, std::move(runs), links);
            // This depth counts as cleared only after its runs are cut, because the link heights
            // read prev during cutRuns.
            prev = depth;
        }
        if (surface.background) {
            context->checkCancelled();
            // The clean-up relies only on the level above the last one being cleared, since the
            // last level can leave strips beside the model. Depths 3, 6 and 8 give -6; a single
            // level gives 0.
            const double done = depths.size() >= 2 ? -depths[depths.size() - 2] : 0.0;
            cleanUpSilhouette(builder, surface, *surface.background, tool, footprint, allow, st.stepover, st.sample,
                              done, boundary, spec.direction == CutDirection::climb);
        }
    }
}

// Clipping a one-point line tells whether p is inside, and the distance then keeps it margin away
// from the edges. Both tests are needed, as the distance is the same on either side of an edge. No
// boundary means no limit.
bool Relief3DRoughingStrategy::leadClear(Vec2 p, const std::vector<std::vector<Vec2>>& boundary, double margin) {
    if (boundary.empty()) return true;
    const ReliefRaster::Lines inside = ReliefRaster::clip({{Vec3(p, 0)}}, boundary);
    return !inside.empty() && ReliefRaster::distance(p, boundary) >= margin;
}

// Follows loops offset from the model at floor height, going to the nearest remaining one each
// time. Stretches where the tool would have to stay above the floor are left out, so a loop may
// break into open runs.
void Relief3DRoughingStrategy::cleanUpSilhouette(MoveBuilder& builder, const ReliefSurface& surface,
                                                 const ReliefSurface::Background& background, const Tool& tool,
                                                 const ReliefSurface::Footprint& footprint, double allowance,
                                                 double stepover, double sample, double done,
                                                 const std::vector<std::vector<Vec2>>& boundary, bool climb) {
    const double d = tool.diameter;
    const double floorZ = background.floor;
    struct Candidate {
        std::vector<Vec3> pts;
        bool closed = false;
    };
    std::vector<Candidate> closedOnes, openOnes;
    for (auto loop : background.offsetLoops(allowance + d / 2 + 0.05)) {
        // Reversing the loop puts the model on the other side of the tool, which is what separates
        // climb from conventional cutting.
        if (climb) std::reverse(loop.begin(), loop.end());
        if (loop.size() <= 2) continue;
        std::vector<Vec2> dense;
        // Each edge adds its start and inner points but not its end, which the next edge adds, so
        // corners are not doubled.
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 a = loop[i], b = loop[(i + 1) % loop.size()];
            const auto n = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(a.distance(b) / sample)));
            for (std::int64_t k = 0; k < n; ++k)
                dense.push_back(a + (b - a) * (static_cast<double>(k) / static_cast<double>(n)));
        }
        const std::vector<double> z = surface.toolZ(dense, footprint, allowance);
        std::vector<char> on(dense.size());
        for (std::size_t i = 0; i < dense.size(); ++i) on[i] = z[i] <= floorZ + 1e-9;
        const auto firstOff = std::find(on.begin(), on.end(), 0);
        if (firstOff == on.end()) {
            Candidate c{{}, true};
            for (Vec2 p : dense) c.pts.emplace_back(p, floorZ);
            closedOnes.push_back(std::move(c));
            continue;
        }
        // Starting just past an excluded point keeps a run that spans the loop's seam in one
        // piece; the walk wraps round and ends on that point.
        const std::size_t start = static_cast<std::size_t>(firstOff - on.begin()) + 1;
        Candidate run;
        for (std::size_t k = 0; k < dense.size(); ++k) {
            const std::size_t i = (start + k) % dense.size();
            if (on[i]) {
                run.pts.emplace_back(dense[i], floorZ);
            } else if (!run.pts.empty()) {
                openOnes.push_back(std::move(run));
                run = {};
            }
        }
        if (!run.pts.empty()) openOnes.push_back(std::move(run));
    }
    if (!boundary.empty()) {
        ReliefRaster::Lines lines;
        for (auto& c : closedOnes) {
            // Clipping treats lines as open, so the first point is repeated to keep the closing
            // edge.
            c.pts.push_back(c.pts.front());
            lines.push_back(std::move(c.pts));
        }
        for (auto& c : openOnes) lines.push_back(std::move(c.pts));
        closedOnes.clear();
        openOnes.clear();
        for (auto& l : ReliefRaster::clip(std::move(lines), boundary)) openOnes.push_back({std::move(l), false});
    }
    std::vector<Candidate> candidates = std::move(closedOnes);
    for (auto& c : openOnes)
        if (c.pts.size() >= 2) candidates.push_back(std::move(c));

    const double linkReach = std::max(2 * d, 2.5 * stepover);
    // With a 6 mm tool, stepover 2.4 and cell 0.5, the lead starts 3.4 beside the path and needs
    // 6.4 in toModel and 5.4 to the boundary.
    const double leadDistance = stepover + 2 * background.cell;
    const double leadClearance = d / 2 + stepover + 2 * background.cell;
    const double leadMargin = d / 2 + stepover;
    const auto clearZ = [&](Vec2 p) -> std::optional<double> {
        if (!surface.covers(p)) return std::nullopt;
        return std::max(done, surface.toolZ(p, footprint, allowance));
    };
    while (!candidates.empty()) {
        const Vec2 here = builder.pos.xy();
        std::size_t bestC = 0, bestP = 0;
        double bestD = std::numeric_limits<double>::infinity();
        for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
            const Candidate& c = candidates[ci];
            // A closed loop may be entered at any of its points, an open run only at its front,
            // since entering at the back would reverse the cut direction.
            const std::size_t count = c.closed ? c.pts.size() : 1;
            for (std::size_t pi = 0; pi < count; ++pi) {
                const double dist = here.distance(c.pts[pi].xy());
                if (dist < bestD) {
                    bestD = dist;
                    bestC = ci;
                    bestP = pi;
                }
            }
        }
        Candidate c = std::move(candidates[bestC]);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(bestC));
        if (c.closed) {
            std::rotate(c.pts.begin(), c.pts.begin() + static_cast<std::ptrdiff_t>(bestP), c.pts.end());
            c.pts.push_back(c.pts.front());
        }
        const std::vector<Vec3> pts = ReliefRaster::simplify(c.pts, 0.02);
        if (pts.size() < 2) continue;
        const Vec2 u = (pts[1].xy() - pts[0].xy()).normalized();
        // The lead lies to the left of travel for climb and to the right otherwise. The checks
        // below reject it when that spot is too near the model or boundary, or the tool cannot
        // reach the floor there.
        const Vec2 normal = climb ? Vec2{-u.y, u.x} : Vec2{u.y, -u.x};
        const Vec2 lead = pts[0].xy() + normal * leadDistance;
        bool usable = u.lengthSquared() > 0;
        if (usable) {
            const auto cell = background.index(lead);
            usable = cell && background.toModel[static_cast<std::size_t>(*cell)] >= leadClearance &&
                     surface.toolZ(lead, footprint, allowance) <= floorZ + 1e-9 &&
                     leadClear(lead, boundary, leadMargin);
        }
        if (usable) {
            ReliefRaster::link(
                builder, Vec3(lead, floorZ), linkReach, sample, [&]() -> std::optional<double> { return floorZ + 0.5; },
                ReliefRaster::shortHop, boundary, clearZ);
            builder.feed(pts[0]);
        } else {
            ReliefRaster::link(
                builder, pts[0], linkReach, sample, [] { return std::optional<double>(); }, ReliefRaster::shortHop,
                boundary, clearZ);
        }
        for (std::size_t i = 1; i < pts.size(); ++i) builder.feed(pts[i]);
    }
}

} // namespace quarn
