/*
 * Turns closed outlines into V-bit moves by way of a distance field: a point d mm from the nearest
 * edge is cut d / tanHalf deep, down to a flat depth. generate() measures exact distances along
 * the field's medial axis, then walks the limits from passLimits(), shallow to deep. For each
 * limit, axisPaths() picks the centre-line stretches of that depth band, carveRuns() orders and
 * links them, and clearFloor() cuts rings where the shape is wider. The builder's position carries
 * over between these steps, so each starts near where the last one ended, and its feed scale is
 * set anew for each pass.
 */
#include "QuarnCore/Toolpaths/VCarveStrategy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/RingOrder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

// A stored 0 means automatic: generate() then derives the spacing from the stepdown instead of
// using this value.
const ParameterDescriptor VCarveStrategy::clearStepover = ParameterDescriptor::length(
    "clearStepover", "Stepover", 0, ParameterDescriptor::Range{0, 50},
    "Spacing of the flat-floor passes before the last one.",
    "Auto keeps the ridges they leave no taller than half a pass depth. Only the last pass's floor is seen.",
    "Clearing");

const ParameterDescriptor VCarveStrategy::finalPassFeed =
    ParameterDescriptor::percent("finalPassFeed", "Last pass feed", 1.0, ParameterDescriptor::Range{0.1, 1.0});

namespace {

using Ring = std::vector<Vec2>;

// Depth in mm at which the cone is as wide as the bit: a 12 mm bit with vTan() of 1 gives 12 / 2 /
// 1 = 6.
double fullOf(const Tool& tool) { return tool.diameter / 2 / tool.vTan(); }

// A cut depth that is zero, negative or beyond the cone falls back to the full depth: with a full
// depth of 6, cutDepth 4 gives 4, while 0 and 9 both give 6.
double flatOf(const ToolpathSpec& spec) {
    const double full = fullOf(spec.tool);
    return spec.cutDepth > 0 && spec.cutDepth <= full ? spec.cutDepth : full;
}

// Zero for a point inside or on the box, since the 0.0 then wins both max() calls. The square root
// is left out because the result is only compared with others of its kind.
double rectDistanceSquared(const Rect2& r, Vec2 p) {
    const double dx = std::max({r.minX - p.x, 0.0, p.x - r.maxX});
    const double dy = std::max({r.minY - p.y, 0.0, p.y - r.maxY});
    return dx * dx + dy * dy;
}

} // namespace

std::vector<ParameterDescriptor> VCarveStrategy::parameters() const {
    return {ToolpathGenerator::passCountParameter(), clearStepover};
}

ToolpathSpec VCarveStrategy::defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                                         const JobSetup& job) const {
    ToolpathSpec s = ToolpathStrategy::defaultSpec(name, tool, pathIDs, job);
    // Starts with an explicit flat depth bounded by the board as well as the cone: a 6 mm deep
    // cone in a 4 mm board gets 4.
    s.cutDepth = std::min(job.thickness, fullDepth(tool, job));
    return s;
}

double VCarveStrategy::fullDepth(const Tool& tool, const JobSetup& job) {
    return tool.type == ToolType::vBit ? fullOf(tool) : job.thickness;
}

double VCarveStrategy::flatDepth(const ToolpathSpec& spec) {
    const double full = fullOf(spec.tool);
    return spec.cutDepth > 0 ? std::min(spec.cutDepth, full) : full;
}

std::vector<double> VCarveStrategy::passReach(const ToolpathSpec& spec, double D) {
    // Narrow shapes end above the flat depth: with D = 3, vTan() 1 and a flat depth of 5, the
    // passes stop at 3, so none is spent below the deepest point.
    const double reach = std::min(D / spec.tool.vTan(), flatOf(spec));
    const std::int64_t n = spec.parameters.integer(ToolpathGenerator::passCountParameter());
    // With no reach there is nothing to divide into a fixed count. passLimits() turns the empty
    // list into one pass at the flat depth.
    if (n > 0 && reach <= 1e-9) return {};
    return ToolpathGenerator::passDepths(0, reach, spec.tool.stepdown, n);
}

// Stretching the last limit takes in centre-line points whose exact distance comes out slightly
// above D. It does not cut a narrow shape deeper, because axisPaths() still takes each depth from
// the point's own distance. Limits of 1, 2, 3 with a flat depth of 5 become 1, 2, 5.
std::vector<double> VCarveStrategy::passLimits(const ToolpathSpec& spec, double D) {
    auto limits = passReach(spec, D);
    if (limits.empty())
        limits.push_back(flatOf(spec));
    else
        limits.back() = flatOf(spec);
    return limits;
}

std::shared_ptr<const DistanceField> VCarveStrategy::cachedField(const std::vector<std::vector<Vec2>>& loops,
                                                                 double cellSize) {
    const auto context = GenerationContext::current();
    return context->fieldCache()->field(loops, 1.0, cellSize, context->budget().maxFieldCells, [&] {
        // The constructor caps the cells by the current budget; a cancelled
        // generation has no use for a coarse field.
        return std::make_shared<const DistanceField>(loops, 1.0, cellSize, std::nullopt,
                                                     DistanceField::OnCancel::stop);
    });
}

std::optional<double> VCarveStrategy::maxDistance(const ToolpathSpec& spec, const Project& project) {
    const std::set<Uuid> ids(spec.pathIDs.begin(), spec.pathIDs.end());
    std::vector<std::vector<Vec2>> loops;
    for (const VectorPath& p : project.paths) {
        if (!ids.contains(p.id)) continue;
        const VectorPath clean = p.cleaned(1e-6);
        // Three points are the least that can enclose an area, so shapes that collapse in cleaning
        // are dropped like open ones. If none remain, the result is empty rather than 0.
        if (clean.closed() && clean.points().size() > 2) loops.push_back(clean.points());
    }
    if (loops.empty()) return std::nullopt;
    return static_cast<double>(cachedField(loops, ToolpathGenerator::fieldResolution())->maxValue());
}

std::vector<VCarveStrategy::Run> VCarveStrategy::axisPaths(const std::vector<std::vector<Vec2>>& axis,
                                                           const std::vector<std::vector<double>>& distances,
                                                           double tanHalf, double from, double to, double limit) {
    std::vector<Run> runs;
    // Heights for the points interpolated on the window's two borders. highZ is the limit itself,
    // which fits the cone at distance `to` only if to equals limit * tanHalf, as generate() passes
    // it.
    const double lowZ = -std::min(limit, from / tanHalf);
    const double highZ = -limit;
    // The window excludes its lower border and includes its upper one, so a point exactly between
    // two passes belongs to the shallower pass.
    auto below = [&](double d) { return !(from + 1e-9 < d); };
    auto above = [&](double d) { return d > to + 1e-6; };
    auto inside = [&](double d) { return !below(d) && !above(d); };
    auto at = [](Vec2 a, Vec2 b, double t) { return a + (b - a) * std::clamp(t, 0.0, 1.0); };

    for (std::size_t k = 0; k < axis.size(); ++k) {
        const auto& pts = axis[k];
        const auto& dist = distances[k];
        Run run;
        auto close = [&] {
            if (!run.empty()) runs.push_back(std::move(run));
            run.clear();
        };
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double d1 = dist[i];
            if (i > 0) {
                const double d0 = dist[i - 1];
                const Vec2 p0 = pts[i - 1], p1 = pts[i];
                // The interpolation divides by d1 - d0, so a nearly level segment gets no border
                // point.
                const bool crosses = std::abs(d1 - d0) > 1e-12;
                auto lower = [&] { return Vec3(at(p0, p1, (from - d0) / (d1 - d0)), lowZ); };
                auto upper = [&] { return Vec3(at(p0, p1, (to - d0) / (d1 - d0)), highZ); };
                // With from 1, to 2, tanHalf 1 and limit 2, a segment running from distance 0.5 to
                // 3 has both ends outside yet crosses the window. lower() then lies at t = (1 -
                // 0.5) / 2.5 = 0.2 with z -1, upper() at t = 0.6 with z -2, and the two form a run
                // of their own.
                const bool in0 = inside(d0), in1 = inside(d1);
                if (in0 && !in1) {
                    if (crosses) run.push_back(below(d1) ? lower() : upper());
                    close();
                } else if (!in0 && in1) {
                    if (crosses) run.push_back(below(d0) ? lower() : upper());
                } else if (!in0 && !in1 && crosses && below(d0) != below(d1)) {
                    // One segment passes through the whole window.
                    if (below(d0))
                        runs.push_back({lower(), upper()});
                    else
                        runs.push_back({upper(), lower()});
                }
            }
            // Comes after the border handling so that an interpolated entry point precedes this
            // vertex in the run.
            if (inside(d1)) run.emplace_back(pts[i], -std::min(limit, d1 / tanHalf));
        }
        // Saves a run that is still open at the end of its line; without this, a line ending
        // inside the window would lose its last stretch.
        close();
    }
    return runs;
}

bool VCarveStrategy::linkSafe(Vec3 a, Vec3 b, const DistanceField& field, double tanHalf, double maxLength) {
    if (a.z >= 0) return false;
    const double l = a.xy().distance(b.xy());
    if (l > maxLength) return false;
    // Samples lie about two cells apart, with at least three of them: a 4 mm link on 0.1 mm cells
    // gives n = 20 and so 21 samples.
    const int n = std::max(2, static_cast<int>(std::floor(l / (2 * field.cellSize()))));
    for (int i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / n;
        const Vec2 p = a.xy() + (b.xy() - a.xy()) * t;
        const double z = a.z + t * (b.z - a.z);
        // -z * tanHalf is the cone's radius at the material top. It may exceed the distance to the
        // nearest edge by up to 0.02 mm before the link is refused.
        if (-z * tanHalf - 0.02 > field.sample(p)) return false;
    }
    return true;
}

void VCarveStrategy::carveRuns(MoveBuilder& builder, std::vector<Run> runs, const DistanceField& field,
                               double tanHalf) {
    // The search below calls front() and back(), which need at least one point.
    std::erase_if(runs, [](const Run& r) { return r.empty(); });
    std::vector<bool> used(runs.size(), false);
    const auto context = GenerationContext::current();
    for (std::size_t left = runs.size(); left > 0; --left) {
        // The nearest-run search grows with the square of the runs.
        if (left % cancelStrideRuns == 0) context->checkCancelled();
        const Vec2 from = builder.pos.xy();
        std::size_t best = 0;
        double bestD = std::numeric_limits<double>::infinity();
        bool reverse = false;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (used[i]) continue;
            const double a = (runs[i].front().xy() - from).lengthSquared();
            const double b = (runs[i].back().xy() - from).lengthSquared();
            if (std::min(a, b) < bestD) {
                bestD = std::min(a, b);
                best = i;
                reverse = b < a;
            }
        }
        used[best] = true;
        Run& run = runs[best];
        // A run may be cut from either end, and the front wins a tie. The vector was passed by
        // value, so reversing it leaves the caller's runs alone.
        if (reverse) std::reverse(run.begin(), run.end());
        const Vec3 s = run.front();
        if (builder.pos.z < 0 && builder.pos.xy().distance(s.xy()) <= maxLinkLength &&
            linkSafe(builder.pos, s, field, tanHalf, maxLinkLength))
            builder.feed(s);
        else
            builder.plunge(s.xy(), s.z);
        for (std::size_t i = 1; i < run.size(); ++i) builder.feed(run[i]);
    }
}

void VCarveStrategy::clearFloor(MoveBuilder& builder, DistanceField::ContourCache& contours, double level,
                                double depth, double step, double dMax, bool conventional) {
    if (!(dMax > level)) return;
    const auto context = GenerationContext::current();
    std::vector<std::pair<double, std::vector<Ring>>> levels;
    for (int k = 0; k < maxFloorLevels; ++k) {
        // Every level: one contour of a large sign takes tens of milliseconds.
        context->checkCancelled();
        // With level 5, step 0.5 and dMax 6, rings are taken at 5 and 5.5; the next level, 6, is
        // not below dMax and ends the loop. Multiplying by k keeps rounding errors from adding up
        // over many levels.
        const double u = level + step * k;
        auto rings = contours.contours(u);
        if (rings.empty()) break;
        levels.emplace_back(u, std::move(rings));
        if (!(level + step * (k + 1) < dMax)) break;
    }
    if (levels.empty()) return;

    auto regions = ToolpathGenerator::groupRingsByRegion(levels);
    if (conventional)
        for (auto& [key, rings] : regions)
            for (auto& [d, ring] : rings) std::reverse(ring.begin(), ring.end());

    // Each region's boxes share the index order of its rings, and they have to be built before the
    // rings are moved out below.
    std::map<int, std::vector<Rect2>> boxes;
    for (const auto& [key, rings] : regions)
        for (const auto& [d, ring] : rings) boxes[key].push_back(points::bounds(ring));

    const DistanceField& field = *contours.field();
    const std::optional<float> wallScale = builder.feedScale;
    const double z = -depth;

    std::vector<int> keys;
    for (const auto& [key, rings] : regions) keys.push_back(key);
    // Takes the region with the ring box closest to the bit and finishes it before choosing again,
    // so the choice depends on where the previous region ended.
    while (!keys.empty()) {
        context->checkCancelled();
        std::size_t pick = 0;
        if (keys.size() > 1) {
            const Vec2 from = builder.pos.xy();
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < keys.size(); ++i) {
                double d = std::numeric_limits<double>::infinity();
                for (const Rect2& r : boxes[keys[i]]) d = std::min(d, rectDistanceSquared(r, from));
                if (d < best) {
                    best = d;
                    pick = i;
                }
            }
        }
        const int key = keys[pick];
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(pick));

        // Outside-in, keeping the grouped order among equal distances.
        auto entries = std::move(regions[key]);
        // Indices are sorted instead of the entries, because boxes[key] still has the grouped
        // order and must be looked up with the same i.
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return entries[a].first < entries[b].first; });
        std::vector<double> dists;
        std::vector<Ring> rings;
        std::vector<Rect2> bounds;
        for (const std::size_t i : order) {
            dists.push_back(entries[i].first);
            rings.push_back(std::move(entries[i].second));
            bounds.push_back(boxes[key][i]);
        }
        std::vector<bool> done(rings.size(), false);
        std::size_t first = 0;
        for (std::size_t linked = 0; first < rings.size(); ++linked) {
            // Each ring scans those left and checks its link against the field.
            if (linked % cancelStrideRuns == cancelStrideRuns - 1) context->checkCancelled();
            // `first` marks the outermost ring not yet cut, and only rings at its distance compete
            // on nearness. With distances 5, 5 and 5.5, both rings at 5 are cut, in either order,
            // before the one at 5.5.
            const double d = dists[first];
            std::vector<std::size_t> candidates;
            for (std::size_t k = first; k < rings.size(); ++k)
                if (!done[k] && std::abs(dists[k] - d) <= 1e-9) candidates.push_back(k);
            const std::size_t i = candidates[RingOrder::nearest(candidates, rings, bounds, builder.pos.xy())];
            done[i] = true;
            while (first < rings.size() && done[first]) ++first;
            if (rings[i].empty()) continue;
            builder.feedScale = std::abs(dists[i] - level) <= 1e-9 ? wallScale : std::nullopt;
            const Ring ring = points::rotatedToStart(rings[i], builder.pos.xy());
            ToolpathGenerator::linkOrPlunge(builder, ring.front(), z, field, builder.pos.xy(), level);
            for (std::size_t k = 1; k < ring.size(); ++k) builder.feed(Vec3(ring[k], z));
            // The loop above stops at the ring's last point, so this feed closes the contour.
            builder.feed(Vec3(ring.front(), z));
        }
    }
    builder.feedScale = wallScale;
}

void VCarveStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                              std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Tool& tool = spec.tool;
    if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
    if (!input.open.empty()) warnings.emplace_back("Open vectors were ignored.");
    if (tool.type != ToolType::vBit)
        throw ToolpathError::invalid("V-carving needs a V-bit. \u201c" + tool.name + "\u201d is not one (" +
                                     std::string(tool.type.label()) +
                                     "), and the depth would be wrong everywhere. Pick a V-bit, or use a Pocket "
                                     "toolpath for this bit.");

    const double tanHalf = tool.vTan();
    const double full = fullOf(tool);
    const double flat = flatOf(spec);
    const double vs = std::max(spec.vStepover, minStep);

    const auto context = GenerationContext::current();
    const auto field = cachedField(input.closed, input.fieldResolution);
    context->checkCancelled();
    context->progress(0.3, "finding the center lines");

    const double D = field->maxValue();
    double dMax = D;
    if (const auto companion = AreaClearanceStrategy::companion(spec.id, input.project)) {
        const double r = companion->tool.diameter / 2;
        // The companion's tool clears the middle, so the rings need only overlap its area instead
        // of running to the centre. With tanHalf 1, flat 3, a 6 mm companion tool and vs 0.2, they
        // stay below 3 + 3 + 0.1 + 0.2 = 6.3 even where D is 10.
        if (r > 0) dMax = std::min(tanHalf * flat + r + 0.1 + vs, D);
    }
    const double deepest = std::min(D / tanHalf, flat);
    if (const auto w = ToolpathGenerator::depthWarning(deepest, input.job())) warnings.push_back(*w);
    if (spec.cutDepth <= 0 && full + 1e-6 < D / tanHalf)
        warnings.emplace_back("Some areas are wider than the V-bit can reach; they were cut to the bit's full depth "
                              "with a flat bottom. Set a flat depth or use a wider bit.");

    const auto axis = field->medialAxis(axisMinAngle, 0.0);
    context->checkCancelled();
    context->progress(0.6, "carving");
    std::vector<std::vector<double>> distances;
    distances.reserve(axis.size());
    for (const auto& line : axis) {
        std::vector<double> d;
        d.reserve(line.size());
        // The carving depth follows directly from this distance: at tanHalf 1, an error of 0.1 mm
        // here would become 0.1 mm in Z.
        for (const Vec2 p : line) d.push_back(field->exactDistance(p));
        distances.push_back(std::move(d));
    }

    DistanceField::ContourCache contours(field);
    const auto limits = passLimits(spec, D);
    const double storedClear = spec.parameters.doubleInRange(clearStepover);
    const double cs = std::max(storedClear, minStep);
    const double ff = spec.parameters.doubleInRange(finalPassFeed);
    const bool conventional = spec.direction == CutDirection::conventional;

    const std::optional<float> entryScale = builder.feedScale;
    double previous = 0;
    for (std::size_t i = 0; i < limits.size(); ++i) {
        context->checkCancelled();
        const double L = limits[i];
        const bool last = i + 1 == limits.size();
        builder.feedScale = ff < 1 && last ? std::optional<float>(static_cast<float>(ff)) : std::nullopt;
        // Each pass carves only the band between the previous limit and its own. With limits 1 and
        // 3 and tanHalf 1, the first pass covers distances up to 1, the second those above 1 up to
        // 3. Wider areas get rings at depth L, the outermost at distance L * tanHalf, where the
        // cone just touches the edge.
        carveRuns(builder, axisPaths(axis, distances, tanHalf, previous * tanHalf, L * tanHalf, L), *field,
                  tanHalf);
        if (dMax > L * tanHalf + 1e-6) {
            double step = last ? vs : cs;
            // Neighbouring cone cuts a spacing s apart leave a ridge s / 2 / tanHalf high. A
            // stepdown of 2 with tanHalf 1 gives a spacing of 2 and ridges of 1, half the
            // stepdown, unless vs is larger.
            if (!last && storedClear <= 0) step = std::max(vs, tool.stepdown * tanHalf);
            clearFloor(builder, contours, L * tanHalf, L, step, dMax, conventional);
        }
        previous = L;
    }
    builder.feedScale = entryScale;
}

} // namespace quarn
