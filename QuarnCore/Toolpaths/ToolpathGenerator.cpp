/*
 * Turns a toolpath spec into moves and supplies the building blocks for doing so. generate()
 * checks the spec, sorts the selected paths into closed and open, lets the registered strategy
 * fill a MoveBuilder, then packs moves and warnings into the result. The helpers split depth into
 * passes, walk a path by arc length with ramps and tabs, link cuts through cleared ground, and
 * order or group rings. In the walking helpers Z grows upward, while pass depths grow downward as
 * positive numbers. Long work polls the current GenerationContext for cancellation.
 */
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::ToolpathGenerator {

namespace {

// Shared by all threads. Relaxed access is enough, since no other data is published along with the
// number. generate() reads it when building its input, so a change made after that does not alter
// that input.
std::atomic<double> resolution{0.05};

// Below this a rapid at safe Z would run at or into the material.
constexpr double minimumSafeZ = 0.5;

bool isLaser(const Tool& tool) { return tool.type == ToolType::laser; }

} // namespace

double fieldResolution() { return resolution.load(std::memory_order_relaxed); }
void setFieldResolution(double mm) { resolution.store(mm, std::memory_order_relaxed); }

// Expects a depth beyond the thickness, as the message states the difference: 12 in a material of
// 10 is reported as 2 deeper.
std::string tooDeepWarning(double depth, const JobSetup& job) {
    const Units u = job.units;
    const std::string unit(u.abbreviation());
    return "Cut depth " + u.format(depth) + " " + unit + " is " + u.format(depth - job.thickness) + " " + unit +
           " deeper than the material (" + u.format(job.thickness) + " " + unit +
           "). The bit will cut into the spoilboard or machine bed.";
}

std::optional<std::string> depthWarning(double depth, const JobSetup& job) {
    // The small margin keeps a cut through exactly the full thickness from warning because of
    // rounding.
    if (depth > job.thickness + 1e-6) return tooDeepWarning(depth, job);
    return std::nullopt;
}

// The checks run from the cheapest and most basic onward, and each throws before any move is made.
// Conditions that still allow a result become warnings instead.
ToolpathResult generate(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry) {
    const auto strategy = registry.strategy(spec.kind);
    if (!strategy) throw ToolpathError::unknownKind(spec.kind.rawValue);

    const bool laserStrategy = strategy->machine() == MachineKind::laser;
    // Catches a mismatch in either direction: a laser strategy with a router bit, or a router
    // strategy with a laser.
    if (laserStrategy != isLaser(spec.tool)) {
        if (laserStrategy)
            throw ToolpathError::invalid(strategy->label() +
                                         " needs laser settings. Pick a preset from the Laser folder of the Tool "
                                         "Library.");
        throw ToolpathError::invalid("A laser can't run a " + strategy->label() +
                                     " toolpath. Pick a router bit, or use Laser Cut or Laser Engrave.");
    }

    std::vector<VectorPath> paths;
    {
        // The set makes a path selected twice count once. Paths come out in the project's order,
        // not the order of selection, and ids that no longer match a path are skipped.
        const std::set<Uuid> ids(spec.pathIDs.begin(), spec.pathIDs.end());
        for (const VectorPath& p : project.paths)
            if (ids.contains(p.id)) paths.push_back(p.cleaned(1e-6));
    }
    // Imported moves are the one kind allowed to run without any vectors.
    if (paths.empty() && spec.kind.rawValue != "imported-moves") throw ToolpathError::noVectors();

    const JobSetup& job = project.job;
    // Written as a negation so that a NaN is refused as well.
    if (!(job.safeZ >= minimumSafeZ))
        throw ToolpathError::invalid("Safe Z must be at least 0.5 mm above the material. Change it in Job Setup.");

    MoveBuilder builder(job.safeZ, 1.0);
    builder.takesBlocks = true;
    std::vector<std::string> warnings;

    std::vector<ToolpathInput::Loop> closed, open;
    std::vector<PathCurve> curves;
    for (const VectorPath& p : paths) {
        const auto& pts = p.points();
        // A closed path needs three points and an open one two; shorter ones are dropped without a
        // warning. curves is filled in step with closed, so the same index in both means the same
        // path, and a path without a curve gets one made from its points.
        if (p.closed() && pts.size() >= 3) {
            closed.push_back(pts);
            curves.push_back(p.curve() ? *p.curve() : PathCurve::polyline(pts, true));
        } else if (!p.closed() && pts.size() >= 2) {
            open.push_back(pts);
        }
    }

    const double depth = ProfileStrategy::effectiveCutDepth(spec);
    const SpecFeatures features = strategy->features();
    // Strategies with a flat depth are left out here, because for them the cut depth is a limit
    // and not necessarily the depth reached.
    if (depth > job.thickness + 1e-6 && features.contains(SpecFeatures::cutDepth) &&
        !features.contains(SpecFeatures::flatDepth))
        warnings.push_back(tooDeepWarning(depth, job));

    ToolpathInput input(spec, project, std::move(closed), std::move(open), fieldResolution(), std::move(curves));
    input.registry = &registry;
    strategy->generate(input, builder, warnings);

    // Checked once more after the strategy returns, so that a late cancellation is noticed before
    // a result is put together.
    GenerationContext::current()->checkCancelled();
    builder.retract();

    // No moves usually means the bit did not fit. A profile whose bottom skin leaves nothing below
    // the start depth is empty on purpose, so it gets no such warning.
    if (builder.count() == 0 && !(ProfileStrategy::bottomSkin(spec) && depth <= spec.startDepth + 1e-9))
        warnings.push_back("No toolpath could be generated \u2014 the tool may be too large for the selected shapes.");

    ToolpathResult result;
    result.specID = spec.id;
    result.tool = spec.tool;
    result.moves = builder.taken();
    result.warnings = std::move(warnings);
    return result;
}

ToolpathResult generate(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry,
                        std::shared_ptr<GenerationContext> context) {
    // Makes the given context current for the duration of the call; the other overload and the
    // helpers find it through GenerationContext::current().
    return GenerationContext::run(std::move(context), [&] { return generate(spec, project, registry); });
}

// Passes ------------------------------------------------------------------------

const ParameterDescriptor& passCountParameter() {
    // One shared descriptor, so that readers, writers and the list of settings agree on key and
    // default. The default 0 stands for automatic.
    static const ParameterDescriptor d = ParameterDescriptor::integer(
        "passCount", "Number of passes", 0, ParameterDescriptor::Range{0, 100},
        "Auto takes as many passes as the bit's pass depth needs.",
        "Set splits the depth into that many equal passes.", "Depth");
    return d;
}

const ParameterDescriptor& rampParameter() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean(
        "ramp", "Ramp into the cut", false, "Enters each pass at an angle instead of plunging straight down.",
        "The bit slopes down along the path into each pass. Gentler on the bit and the machine than a straight "
        "plunge.",
        "Entry & direction");
    return d;
}

const ParameterDescriptor& rampAngleParameter() {
    static const ParameterDescriptor d = ParameterDescriptor::angle(
        "rampAngle", "Ramp angle", 15, ParameterDescriptor::Range{1, 45}, std::nullopt, std::nullopt,
        "Entry & direction");
    return d;
}

std::vector<ParameterDescriptor> rampParameters() { return {rampParameter(), rampAngleParameter()}; }

// Returns the floor of each pass, equally spaced and ending at end. From 0 to 10 with a stepdown
// of 3, 3.33 rounds up to 4 passes: 2.5, 5, 7.5 and 10. No pass is deeper than the stepdown, apart
// from rounding and the 0.01 minimum.
std::vector<double> passDepths(double start, double end, double stepdown) {
    const double span = end - start;
    if (!(span > 1e-9)) return {};
    // The 0.01 minimum avoids dividing by zero or a negative stepdown. Subtracting 1e-9 keeps a
    // span that is a whole number of steps from gaining an extra pass through rounding.
    const double n = std::max(1.0, std::ceil(span / std::max(stepdown, 0.01) - 1e-9));
    std::vector<double> out;
    const auto count = static_cast<std::size_t>(n);
    out.reserve(count);
    for (std::size_t k = 1; k <= count; ++k) out.push_back(start + static_cast<double>(k) * span / n);
    return out;
}

std::vector<double> passDepths(double start, double end, double stepdown, std::int64_t count) {
    // Without a positive count the stepdown decides; with one it plays no part, so 0 to 9 in 3
    // passes gives 3, 6 and 9.
    if (count <= 0) return passDepths(start, end, stepdown);
    const double span = end - start;
    if (!(span > 1e-9)) return {};
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = 1; k <= count; ++k)
        out.push_back(start + static_cast<double>(k) * span / static_cast<double>(count));
    return out;
}

std::int64_t passCount(const ToolpathSpec& spec) {
    // Negative stored values are raised to 0, so callers see a single value for automatic.
    return std::max<std::int64_t>(0, spec.parameters.integer(passCountParameter()));
}

std::optional<RampSettings> ramp(const ToolpathSpec& spec) {
    // None tells enter() to plunge straight down.
    if (!spec.parameters.boolValue(rampParameter())) return std::nullopt;
    return RampSettings::angleDegrees(spec.parameters.doubleValue(rampAngleParameter()));
}

// Walking along paths -------------------------------------------------------------

std::vector<double> cumulativeArcs(const Polyline& pts, bool closed) {
    std::vector<double> out;
    out.reserve(pts.size() + 1);
    out.push_back(0);
    for (std::size_t i = 1; i < pts.size(); ++i) out.push_back(out.back() + pts[i - 1].distance(pts[i]));
    if (closed && pts.size() > 1) out.push_back(out.back() + pts.back().distance(pts.front()));
    return out;
}

// Maps any distance walked to a place on the path. Closed paths wrap around; open ones are walked
// back and forth, so with a total of 10, 13 lies at 7 on the way back and 23 at 3 on the next way
// out.
double arcPosition(double traveled, double total, bool closed) {
    if (total <= 1e-12) return 0;
    if (closed) {
        double v = std::fmod(traveled, total);
        if (v < 0) v += total;
        // Adding total to a tiny negative remainder can round to total itself, which is the same
        // place as 0.
        return v >= total ? 0 : v;
    }
    const double period = 2 * total;
    double v = std::fmod(traveled, period);
    if (v < 0) v += period;
    if (v >= period) v = 0;
    return v > total ? period - v : v;
}

// Needs at least one point, and cum must come from cumulativeArcs() for the same points.
Vec2 point(const Polyline& pts, const std::vector<double>& cum, double s) {
    if (pts.size() == 1 || cum.size() < 2) return pts.front();
    // The search skips the first entry so that i is at least 1 and segment i - 1 to i exists. On
    // the closing segment i equals the number of points, and the modulo below brings it back to
    // the first one.
    const auto it = std::lower_bound(cum.begin() + 1, cum.end(), s);
    const std::size_t i = it == cum.end() ? cum.size() - 1 : static_cast<std::size_t>(it - cum.begin());
    const std::size_t n = pts.size();
    const Vec2 a = pts[(i - 1) % n];
    const Vec2 b = pts[i % n];
    const double seg = cum[i] - cum[i - 1];
    // A zero-length segment would divide by zero, so its start is used. Clamping holds positions
    // beyond the path at its ends.
    const double t = seg < 1e-12 ? 0 : std::clamp((s - cum[i - 1]) / seg, 0.0, 1.0);
    return a + (b - a) * t;
}

// Walks length along the path from fromArc and returns the points after the start, where z gives
// the height for a distance walked. The bit must already stand at the start at height z(0). Open
// paths reverse at their ends. fromArc should not be negative, as the periods are counted up from
// 0.
std::vector<Vec3> pathMoves(const Polyline& pts, bool closed, double fromArc, double length,
                            const std::function<double(double)>& z, const std::vector<Tab>& tabs, double tabZ) {
    if (pts.size() < 2 || length <= 1e-12) return {};
    const std::vector<double> cum = cumulativeArcs(pts, closed);
    const double total = cum.back();
    if (total <= 1e-12) return {};
    const double period = closed ? total : 2 * total;

    // Collects the places in one period where a move must end: vertices and tab edges. The final
    // entry is dropped because a closed path meets it again as the next period's 0, and an open
    // one gets it from the mirrored list. An open path with vertices at 0, 4 and 10 gives 0 and 4,
    // then 20, 16 and 10.
    std::vector<double> base(cum.begin(), cum.end() - 1);
    for (const Tab& t : tabs) {
        base.push_back(t.lo);
        base.push_back(t.hi);
    }
    if (!closed) {
        for (const double v : cum) base.push_back(2 * total - v);
        for (const Tab& t : tabs) {
            base.push_back(2 * total - t.lo);
            base.push_back(2 * total - t.hi);
        }
    }
    // The end of the walk is a break of its own, so the last move stops exactly there even in
    // mid-segment.
    std::vector<double> breaks{length};
    const double laps = std::ceil((fromArc + length) / period);
    // A walk of absurd length would need unbounded memory; such walks do not occur.
    const auto lastLap = static_cast<long long>(std::min(laps, 1e6)) + 1;
    for (long long k = 0; k <= lastLap; ++k)
        for (const double b : base) {
            const double e = static_cast<double>(k) * period + b - fromArc;
            if (e > 1e-9 && e < length - 1e-9) breaks.push_back(e);
        }
    std::sort(breaks.begin(), breaks.end());

    auto at = [&](double walked) { return point(pts, cum, arcPosition(fromArc + walked, total, closed)); };
    auto inTab = [&](double arc) {
        for (const Tab& t : tabs)
            if (arc >= t.lo && arc <= t.hi) return true;
        return false;
    };

    std::vector<Vec3> out;
    double prev = 0;
    double current = z(0);
    for (const double e : breaks) {
        // Drops breaks that coincide, such as a tab edge on a vertex. prev stays put, so no
        // distance is lost.
        if (e - prev < 1e-9) continue;
        // Tab edges are breaks, so a span lies wholly inside or outside a tab and its midpoint
        // settles which. Testing an endpoint would be ambiguous, as it belongs to both sides.
        const bool tab = !tabs.empty() && inTab(arcPosition(fromArc + (prev + e) / 2, total, closed));
        // A tab only ever raises the bit: with tabZ at -4, a height of -6 becomes -4 and one of -2
        // stays.
        const double h = tab ? std::max(tabZ, z(prev)) : z(prev);
        // A jump in height at a tab edge needs a vertical move on the spot; otherwise the bit
        // would slope through the tab or the cut next to it.
        if (std::abs(h - current) > 1e-9) out.emplace_back(at(prev), h);
        const double end = tab ? std::max(tabZ, z(e)) : z(e);
        out.emplace_back(at(e), end);
        current = end;
        prev = e;
    }
    return out;
}

// Brings the bit down to z and returns the arc position where it ends up. The pass has to go on
// from there, not from fromArc: on a closed path, a full lap from that position also cuts away the
// slope left by the ramp. The path needs at least one point.
double enter(MoveBuilder& builder, const Polyline& path, bool closed, double fromArc, double z, double zTop,
             const std::optional<RampSettings>& ramp, const std::vector<Tab>& tabs, double tabZ) {
    const std::vector<double> cum = cumulativeArcs(path, closed);
    const double total = cum.back();
    const double a = total <= 1e-12 ? 0 : arcPosition(fromArc, total, closed);
    const Vec2 start = point(path, cum, a);
    // Without height to lose, path to follow or a positive slope, a ramp cannot be computed, and
    // the straight plunge below is used.
    if (ramp && zTop > z + 1e-9 && total > 1e-9 && ramp->tangent > 0) {
        builder.plunge(start, zTop);
        const double tangent = ramp->tangent;
        // Dropping 2 at a tangent of 0.25 takes a ramp 8 long. On a shorter path pathMoves() goes
        // around again, or back and forth if it is open.
        const double length = (zTop - z) / tangent;
        for (const Vec3& p : pathMoves(path, closed, fromArc, length,
                                       [&](double s) { return zTop - tangent * s; }, tabs, tabZ))
            builder.emit(MoveKind::plunge, p);
        return arcPosition(fromArc + length, total, closed);
    }
    builder.plunge(start, z);
    return a;
}

namespace {

// Tells whether the bit can feed straight across at depth z without leaving cleared ground. It
// must have moved already and be at that depth, and each sample of the field must reach minLevel.
bool clearedAlong(const MoveBuilder& builder, Vec2 from, Vec2 to, double z, const DistanceField& field,
                  double minLevel) {
    if (builder.moves.empty() || std::abs(builder.pos.z - z) > 1e-9) return false;
    const double d = from.distance(to);
    // Longer links are refused, which also bounds the number of samples. The negation rejects a
    // NaN distance too.
    if (!(d < 50)) return false;
    // Samples about every two cells, and at least both ends and the middle: a distance of 10 with
    // cells of 0.5 gives 10 steps, so 11 samples.
    const int m = std::max(2, static_cast<int>(std::floor(d / (2 * field.cellSize()))));
    for (int i = 0; i <= m; ++i) {
        const Vec2 p = from + (to - from) * (static_cast<double>(i) / m);
        // The 0.02 slack lets a link running right along minLevel pass despite small errors in the
        // sampled field.
        if (!(field.sample(p) >= minLevel - 0.02)) return false;
    }
    return true;
}

} // namespace

// Prefers a feed at depth, which saves a retract and a fresh entry. Either way it returns the arc
// position to cut on from; after a link that is 0, the path's first point. The path must not be
// empty.
double linkOrEnter(MoveBuilder& builder, const Polyline& path, bool closed, double z, double zTop,
                   const DistanceField& field, double minLevel, const std::optional<RampSettings>& ramp) {
    const Vec2 first = path.front();
    if (clearedAlong(builder, builder.pos.xy(), first, z, field, minLevel)) {
        builder.emit(MoveKind::feed, Vec3(first, z));
        return 0;
    }
    return enter(builder, path, closed, 0, z, zTop, ramp, {}, 0);
}

// Here the caller supplies start, and only the depth is taken from the builder. start has to be
// the bit's current place, since the feed departs from there while the check samples from start.
void linkOrPlunge(MoveBuilder& builder, Vec2 target, double z, const DistanceField& field, Vec2 start,
                  double minLevel) {
    if (clearedAlong(builder, start, target, z, field, minLevel)) {
        builder.emit(MoveKind::feed, Vec3(target, z));
        return;
    }
    builder.plunge(target, z);
}

// Ordering ------------------------------------------------------------------------

double nearestDistance(const std::vector<Polyline>& polylines, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    for (const Polyline& l : polylines)
        for (const Vec2 q : l) best = std::min(best, (q - p).lengthSquared());
    return best;
}

// Greedy ordering: each step takes the unused line nearest to where the previous one left off. A
// closed ring may be entered at any vertex, so all are measured, while an open line offers just
// its two ends. The time grows with the square of the number of lines.
std::vector<Polyline> orderNearest(const std::vector<Polyline>& polylines, Vec2 from, bool closed) {
    std::vector<Polyline> out;
    out.reserve(polylines.size());
    std::vector<bool> used(polylines.size(), false);
    Vec2 ref = from;
    auto distance = [&](const Polyline& l) {
        if (l.empty()) return std::numeric_limits<double>::infinity();
        if (closed) {
            double best = std::numeric_limits<double>::infinity();
            for (const Vec2 q : l) best = std::min(best, (q - ref).lengthSquared());
            return best;
        }
        return std::min((l.front() - ref).lengthSquared(), (l.back() - ref).lengthSquared());
    };
    for (std::size_t n = 0; n < polylines.size(); ++n) {
        std::size_t best = polylines.size();
        double bestD = 0;
        for (std::size_t i = 0; i < polylines.size(); ++i) {
            if (used[i]) continue;
            const double d = distance(polylines[i]);
            // The first unused line is taken whatever its distance, so best is always valid, even
            // when only empty lines at infinite distance remain; those therefore come last. The
            // strict comparison keeps input order on ties.
            if (best == polylines.size() || d < bestD) {
                best = i;
                bestD = d;
            }
        }
        used[best] = true;
        const Polyline& l = polylines[best];
        // A ring is copied out unrotated; only the reference point moves, to the vertex that
        // rotatedToStart() would put first.
        if (!l.empty()) ref = closed ? points::rotatedToStart(l, ref).front() : l.back();
        out.push_back(l);
    }
    return out;
}

namespace {

// Counts the edges crossed by a ray from p toward larger x; an odd number means inside. For a
// square from 0 to 10 and p at (5, 5), only the edge at x = 10 is crossed.
bool evenOdd(const Polyline& ring, Vec2 p) {
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t k = 0, j = n - 1; k < n; j = k++) {
        const Vec2 a = ring[k], b = ring[j];
        // Treating one end as open counts a vertex shared by two edges correctly, and it skips
        // horizontal edges, so the division below never has a zero divisor.
        if ((p.y < a.y) != (p.y < b.y)) {
            const double x = a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

} // namespace

// Sorts the rings of all levels by the first-level outline they lie in. The keys are ranks by
// area, smallest region first, and within a key the order of the levels is kept. The first level
// must hold the outlines that enclose the rest.
std::map<int, std::vector<std::pair<double, Polyline>>>
groupRingsByRegion(const std::vector<std::pair<double, std::vector<Polyline>>>& levels) {
    std::map<int, std::vector<std::pair<double, Polyline>>> out;
    if (levels.empty()) return out;
    struct Region {
        std::size_t ring;
        double area;
    };
    std::vector<Region> regions;
    const auto& first = levels.front().second;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const double a = points::signedArea(first[i]);
        // Only rings with positive signed area found a region; the others, such as holes, are
        // assigned to one like any later ring.
        if (first[i].size() >= 3 && a > 0) regions.push_back({i, a});
    }
    // Smallest first, so that a ring inside nested outlines goes to the innermost: with areas 400
    // and 25 around it, the one of 25 is tried first.
    std::stable_sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.area < b.area; });

    auto regionOf = [&](const Polyline& ring) {
        if (ring.empty()) return 0;
        const Vec2 p = ring.front(), mid = ring[ring.size() / 2];
        for (std::size_t r = 0; r < regions.size(); ++r) {
            const Polyline& poly = first[regions[r].ring];
            if (poly.size() < 3) continue;
            // Two points are tried because one lying on the outline can test as outside.
            if (evenOdd(poly, p) || evenOdd(poly, mid)) return static_cast<int>(r);
        }
        // A ring that no region contains joins group 0, so it is kept and not lost.
        return 0;
    };
    const auto context = GenerationContext::current();
    for (std::size_t l = 0; l < levels.size(); ++l) {
        // Each ring is tested against the regions' outlines: a level of a large design takes a while.
        context->checkCancelled();
        const auto& [level, rings] = levels[l];
        for (std::size_t i = 0; i < rings.size(); ++i) {
            if (i % 16 == 15) context->checkCancelled();
            int region = -1;
            // An outline's own points lie on its boundary, where the inside test is unreliable, so
            // first-level outlines are matched by index instead.
            if (l == 0)
                for (std::size_t r = 0; r < regions.size(); ++r)
                    if (regions[r].ring == i) region = static_cast<int>(r);
            if (region < 0) region = regionOf(rings[i]);
            out[region].emplace_back(level, rings[i]);
        }
    }
    return out;
}

} // namespace quarn::ToolpathGenerator
