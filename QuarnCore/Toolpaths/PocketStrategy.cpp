/*
 * Clears pockets from a distance field: contours at growing distance from the walls become rings,
 * grouped by region, and are cut pass by pass. Ring sets are built once and reused at each depth,
 * with a second set for the deepest pass when its stepover differs. Corner relief then replaces
 * the wall rings before any move is made. Within a pass the regions are taken nearest first; rings
 * run from the innermost level out to the wall, while raster lines come before the wall rings. The
 * builder's tool position links the steps, so each choice of what to cut next depends on the moves
 * already emitted.
 */
#include "QuarnCore/Toolpaths/PocketStrategy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "QuarnCore/Foundation/BulkBuffer.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/WorkerArena.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/CornerRelief.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/RingOrder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/ToolpathWarnings.h"

namespace quarn {

const ParameterDescriptor PocketStrategy::clearing = ParameterDescriptor::choice(
    "clearing", "Clear with", {{"offset", "Offset rings"}, {"raster", "Raster lines"}}, "offset",
    "Offset rings follow the shape inward. Raster lines sweep back and forth.",
    "Offset rings follow the shape inward, ring by ring. Raster lines sweep back and forth and suit large, simple "
    "areas.",
    "Clearing");

const ParameterDescriptor PocketStrategy::rasterAngle =
    ParameterDescriptor::angle("rasterAngle", "Raster angle", 0, ParameterDescriptor::Range{0, 180},
                               "Direction of the raster lines; 0 runs along X.", std::nullopt, "Clearing");

// At 0 the general stepover is used for the deepest pass as well.
const ParameterDescriptor PocketStrategy::finalStepover = ParameterDescriptor::percent(
    "finalStepover", "Last pass stepover", 0, ParameterDescriptor::Range{0, 0.95},
    "A finer stepover on the deepest pass, which leaves the floor you see.",
    "The last, deepest pass leaves the visible floor, so a smaller stepover there makes it smoother. Off uses the "
    "Stepover on every pass.",
    "Clearing");

namespace {

using Ring = std::vector<Vec2>;
using Regions = std::map<int, std::vector<std::pair<double, Ring>>>;

// The floor of 0.05 keeps the step above zero for tiny bits; a zero step would put every ring
// level at the same distance.
double stepFrom(double fraction, double diameter) {
    return std::max(ToolpathStrategy::clearingStepover.held(fraction) * diameter, 0.05);
}

// Rings with their level, keyed by region. The segments stay empty unless raster lines are wanted,
// and share the region keys.
struct RingSet {
    Regions regions;
    std::map<int, std::vector<PocketStrategy::Segment>> segments;
};

// Rings from the wall inward at `step`; with a companion only the band its
// larger bit leaves along the walls. The levels are independent, so those that
// can hold rings are contoured side by side and taken in level order up to the
// first empty one: the same rings at every worker count.
std::vector<std::pair<double, std::vector<Ring>>> collectLevels(const DistanceField& field, double r, double step,
                                                                double companion, bool raster,
                                                                const GenerationContext& context) {
    std::vector<std::pair<double, std::vector<Ring>>> levels;
    // Level 0 lies one bit radius from the wall: radius 3 with step 2 gives 3, 5, 7 and so on.
    const auto levelAt = [&](int k) { return r + step * k; };
    // Raster needs the wall level alone, as lines fill the rest. With a companion the rings stop
    // one step past its radius, so the two areas overlap: radius 1, step 0.8 and companion 3 set
    // the limit at 3.8, which admits 1, 1.8, 2.6 and 3.4 but not 4.2.
    const auto allowed = [&](int k) {
        if (k >= PocketStrategy::maxLevels || (raster && k > 0)) return false;
        return !(companion > r + 1e-6 && levelAt(k) > step + companion + 1e-6);
    };
    WorkerArena arena(context.budget().parallelWorkers);
    int next = 0;
    while (allowed(next)) {
        // Levels below the deepest value may hold rings; past it one at a time,
        // where a contour finds no block to visit and costs next to nothing.
        int end = next + 1;
        while (allowed(end) && static_cast<float>(levelAt(end)) < field.maxValue()) ++end;
        // One slot per level, so the workers write side by side without a lock and the order in
        // which they finish doesn't matter.
        std::vector<std::vector<Ring>> batch(static_cast<std::size_t>(end - next));
        arena.execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<int>(next, end, 1),
                [&](const tbb::blocked_range<int>& range) {
                    for (int k = range.begin(); k != range.end(); ++k) {
                        // Each level is checked: one contour of a large sheet takes
                        // tens of milliseconds, and a cancel must be seen within 100 ms.
                        context.checkCancelled();
                        // The usual simplification lets a wall ring's chord come a
                        // quarter cell nearer a wall or island than the radius, past
                        // the gouge tolerance at the usual cell; the wall level only
                        // drops points that lie in line. Deeper levels are a whole
                        // step clear of the walls.
                        batch[static_cast<std::size_t>(k - next)] =
                            k == 0 ? field.contours(levelAt(k), PocketStrategy::wallTolerance)
                                   : field.contours(levelAt(k));
                    }
                },
                tbb::simple_partitioner());
        });
        // Back on one thread. Rings found beyond an empty level are discarded with the batch.
        for (int k = next; k < end; ++k) {
            auto& rings = batch[static_cast<std::size_t>(k - next)];
            if (rings.empty()) return levels;
            levels.emplace_back(levelAt(k), std::move(rings));
        }
        next = end;
    }
    return levels;
}

// Groups the levels by region, sets the cutting direction and, for raster, lays the lines. The
// reversal doesn't move the lines, since a ring crosses a row at the same places whichever way it
// runs.
RingSet ringSet(const std::vector<std::pair<double, std::vector<Ring>>>& levels, bool conventional, bool raster,
                double angle, double spacing) {
    RingSet set;
    set.regions = ToolpathGenerator::groupRingsByRegion(levels);
    if (conventional)
        for (auto& [region, rings] : set.regions)
            for (auto& [level, ring] : rings) std::reverse(ring.begin(), ring.end());
    if (raster)
        for (const auto& [region, rings] : set.regions) {
            // The region's rings go in together: crossings pair up correctly only when the outline
            // and its islands are counted on the same row.
            std::vector<Ring> wall;
            for (const auto& [level, ring] : rings) wall.push_back(ring);
            set.segments[region] = PocketStrategy::rasterSegments(wall, angle, spacing);
        }
    return set;
}

// Swaps the wall rings of each region for relieved ones and leaves deeper levels alone. Raster
// segments were laid before this runs and keep their ends. Misses are handed on through one
// counter, so the caller can warn once for both ring sets.
void relieveWalls(Regions& regions, double r, const std::vector<CornerRelief::Corner>& corners,
                  const CornerRelief::Settings& settings, double tolerance, std::size_t& missed) {
    for (auto& [region, rings] : regions) {
        std::vector<Ring> walls;
        // Levels are computed doubles, so the wall level is recognised within 1e-9 of the radius.
        // The rings are copied here because the originals are still walked below.
        for (const auto& [level, ring] : rings)
            if (std::abs(level - r) <= 1e-9) walls.push_back(ring);
        if (walls.empty()) continue;
        auto relieved = CornerRelief::relieve(walls, corners, settings, r, r, tolerance, missed);
        std::vector<std::pair<double, Ring>> out;
        for (auto& [level, ring] : rings)
            if (std::abs(level - r) > 1e-9) out.emplace_back(level, std::move(ring));
        for (auto& ring : relieved) out.emplace_back(r, std::move(ring));
        // Wall rings were first (level r is the smallest); keep them so.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        rings = std::move(out);
    }
}

// Regions by the distance of their nearest ring point from the tool, compared as squares to spare
// the roots. Equal distances fall back to the region number, which keeps the order repeatable.
std::vector<int> visitOrder(const Regions& regions, Vec2 from) {
    std::vector<std::pair<double, int>> keyed;
    for (const auto& [region, rings] : regions) {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& [level, ring] : rings)
            for (const Vec2 p : ring) best = std::min(best, (p - from).lengthSquared());
        keyed.emplace_back(best, region);
    }
    std::stable_sort(keyed.begin(), keyed.end());
    std::vector<int> out;
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

// Cuts one closed ring at depth z, starting near the tool. Entry may end part of the way round, so
// the level cut starts at that offset and runs one full length from there; this also takes the
// stretch under a ramp down to z.
void cutRing(MoveBuilder& builder, const Ring& ringIn, double z, double zTop, const DistanceField& field, double minLevel,
             const std::optional<RampSettings>& ramp, bool relieved) {
    if (ringIn.empty()) return;
    Ring ring = points::rotatedToStart(ringIn, builder.pos.xy());
    // Runs after the rotation, since the point nearest the tool may be the tip of a relief cut.
    if (relieved) ring = CornerRelief::startOffTip(ring);
    const double offset = ToolpathGenerator::linkOrEnter(builder, ring, true, z, zTop, field, minLevel, ramp);
    const double total = points::length(ring, true);
    // A ring without length has nothing to follow after the entry.
    if (ring.size() > 1 && total > 1e-12)
        for (const Vec3& q :
             ToolpathGenerator::pathMoves(ring, true, offset, total, [z](double) { return z; }, {}, 0))
            builder.emit(MoveKind::feed, q);
}

} // namespace

std::vector<ParameterDescriptor> PocketStrategy::parameters() const {
    std::vector<ParameterDescriptor> out{clearing, rasterAngle, ToolpathGenerator::passCountParameter(),
                                         finalStepover};
    for (const auto& d : CornerRelief::parameters()) out.push_back(d);
    out.push_back(ToolpathGenerator::rampParameter());
    out.push_back(ToolpathGenerator::rampAngleParameter());
    return out;
}

std::set<std::string> PocketStrategy::hiddenParameters(const ToolpathSpec& spec) const {
    return CornerRelief::hiddenParameters(spec, true);
}

std::vector<double> PocketStrategy::passDepths(const ToolpathSpec& spec) {
    return ToolpathGenerator::passDepths(spec.startDepth, spec.cutDepth, spec.tool.stepdown,
                                         spec.parameters.integer(ToolpathGenerator::passCountParameter()));
}

// Missing closed vectors are an error, while a bit too large for the shapes gives a warning and no
// moves. Cancellation is checked between the long steps and again for each ring picked in the
// offset loop.
void PocketStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                              std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
    if (!input.open.empty()) warnings.emplace_back("Open vectors were ignored.");

    const double diameter = spec.tool.diameter;
    const double r = diameter / 2;
    const double s = stepFrom(spec.tool.stepover, diameter);
    const double fFraction = spec.parameters.doubleValue(finalStepover);
    // A last stepover of 0 means off and takes the normal step, which makes the two steps equal
    // and skips the second ring set below.
    const double f = fFraction > 0 ? stepFrom(fFraction, diameter) : s;
    const double m = AreaClearanceStrategy::clearanceRadius(spec.id, input.project);
    // Only a companion bit larger than this one changes anything. What it leaves is a band along
    // the walls, so raster lines are switched off and the rings are limited to that band.
    const bool companion = m > r + 1e-6;
    const bool raster = spec.parameters.stringValue(clearing) == "raster" && !companion;
    const auto ramp = ToolpathGenerator::ramp(spec);
    const bool conventional = spec.direction == CutDirection::conventional;
    const double angle = spec.parameters.doubleValue(rasterAngle);

    const auto context = GenerationContext::current();
    // The shapes, the 1.0 and the resolution are given twice, to look the field up and to build
    // it. They must be changed together, or the cache would hold a field under values it wasn't
    // built from.
    const auto field = context->fieldCache()->field(
        input.closed, 1.0, input.fieldResolution, context->budget().maxFieldCells,
        [&] { return std::make_shared<const DistanceField>(input.closed, 1.0, input.fieldResolution); });
    context->checkCancelled();
    context->progress(0.4, "offsetting");

    const auto normalLevels = collectLevels(*field, r, s, companion ? m : 0, raster, *context);
    if (normalLevels.empty()) {
        warnings.emplace_back(ToolpathWarnings::toolTooLarge);
        return;
    }
    RingSet normal = ringSet(normalLevels, conventional, raster, angle, s);
    const bool separateLast = std::abs(f - s) > 1e-9;
    RingSet last;
    if (separateLast)
        last = ringSet(collectLevels(*field, r, f, companion ? m : 0, raster, *context), conventional, raster, angle, f);

    const auto relief = CornerRelief::settings(spec);
    if (relief) {
        const auto corners = CornerRelief::corners(input.closedCurves, input.closed, true, relief->maxAngle);
        // The relief tolerance grows with the grid, as the rings are only as exact as its cells: a
        // cell of 0.05 gives 0.1, and fine grids stop at 0.02.
        const double tolerance = std::max(2 * field->cellSize(), 0.02);
        std::size_t missed = 0;
        relieveWalls(normal.regions, r, corners, *relief, tolerance, missed);
        if (separateLast) relieveWalls(last.regions, r, corners, *relief, tolerance, missed);
        if (missed > 0) warnings.push_back(CornerRelief::missedWarning(*relief));
    }
    const auto depths = passDepths(spec);
    context->progress(0.7, "cutting");

    // Room for about every move up front: a large pocket's moves would
    // otherwise be copied into fresh memory several times as they grow.
    std::size_t expected = 0;
    // The set is picked just as in the cutting loop below, so the estimate follows the real work:
    // a ring of 100 points counts as 106 in each pass.
    for (std::size_t i = 0; i < depths.size(); ++i) {
        const RingSet& set = (i + 1 == depths.size() && separateLast) ? last : normal;
        for (const auto& [region, rings] : set.regions)
            for (const auto& entry : rings) expected += entry.second.size() + movesPerRingEntry;
        for (const auto& [region, segments] : set.segments) expected += segments.size() * movesPerRingEntry;
    }
    reserveInHugePages(builder.moves, expected);

    // The floor left by the previous pass, which starts at the start depth. Entries need it to
    // know where material begins.
    double zTop = -spec.startDepth;
    for (std::size_t i = 0; i < depths.size(); ++i) {
        context->checkCancelled();
        const double z = -depths[i];
        const RingSet& set = (i + 1 == depths.size() && separateLast) ? last : normal;
        // The order is worked out once per pass, from where the tool stands when the pass begins.
        for (const int region : visitOrder(set.regions, builder.pos.xy())) {
            const auto& rings = set.regions.at(region);
            // Lines first, then the wall rings, which trim the ridges left between the line ends.
            // Raster collects the wall level alone, so every ring here may have relief cuts.
            if (raster) {
                const auto it = set.segments.find(region);
                const auto ordered =
                    it == set.segments.end() ? std::vector<Segment>{} : zigzag(it->second, builder.pos.xy());
                for (const auto& [a, b] : ordered) {
                    const double at =
                        ToolpathGenerator::linkOrEnter(builder, {a, b}, false, z, zTop, *field, r, ramp);
                    // A ramp can end partway along the line. Going back to the start first levels
                    // the slope it left, and the feed to b then covers the whole line; ramping 8
                    // along a line of 50 means 8 back and 50 forward.
                    if (at > 1e-9) builder.emit(MoveKind::feed, Vec3(a, z));
                    builder.emit(MoveKind::feed, Vec3(b, z));
                }
                for (const auto& [level, ring] : rings) cutRing(builder, ring, z, zTop, *field, r, ramp, relief.has_value());
                continue;
            }
            std::vector<std::pair<double, Ring>> ordered(rings.begin(), rings.end());
            // Largest distance first, so levels 3, 5, 7 are cut as 7, 5, 3 and the wall ring comes
            // last, with the material inside it already gone.
            std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            std::vector<Ring> remaining;
            std::vector<double> levels;
            std::vector<Rect2> bounds;
            for (auto& [level, ring] : ordered) {
                levels.push_back(level);
                bounds.push_back(points::bounds(ring));
                remaining.push_back(std::move(ring));
            }
            std::vector<bool> done(remaining.size(), false);
            // Index of the first ring not yet cut. The list is sorted by level, so this ring sets
            // the level to work on, and it is itself a candidate, which means the candidates can't
            // be empty.
            std::size_t first = 0;
            while (first < remaining.size()) {
                // A large sheet has one region of thousands of rings.
                context->checkCancelled();
                const double level = levels[first];
                std::vector<std::size_t> candidates;
                for (std::size_t k = first; k < remaining.size(); ++k)
                    if (!done[k] && std::abs(levels[k] - level) <= 1e-9) candidates.push_back(k);
                // The result is a position among the candidates and has to be mapped back to a
                // ring index.
                const std::size_t pick =
                    candidates[RingOrder::nearest(candidates, remaining, bounds, builder.pos.xy())];
                done[pick] = true;
                const bool wall = std::abs(levels[pick] - r) <= 1e-9;
                // Only wall rings were given relief cuts, so deeper ones may start at any point.
                cutRing(builder, remaining[pick], z, zTop, *field, r, ramp, relief.has_value() && wall);
                while (first < remaining.size() && done[first]) ++first;
            }
        }
        // Set after all regions are done, since each of them still had the old floor above it.
        zTop = z;
    }
}

} // namespace quarn
