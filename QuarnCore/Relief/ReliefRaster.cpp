/*
 * Lays parallel passes over a rectangle, gives each sample point a tool height and prepares the
 * result for cutting. A layout fixes the counts and is checked against the budget before points
 * are made. The lines come out in alternating directions, are split where points are not covered
 * or lie outside a boundary, and can then be thinned and put in a shorter order. Linking takes the
 * tool from one run to the next and stays down where the way between allows it.
 */
#include "QuarnCore/Relief/ReliefRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn {

namespace {

// Counts beyond this are refused by the budget long before; the cap only keeps
// the integer conversions defined for absurd inputs.
constexpr double rasterCountCap = 1e12;

// Rounds up so the intervals fit within the spacing: 100 at 2.4 gives 42. Zero stands for an
// extent or spacing that is zero, negative or not finite.
std::int64_t rasterIntervals(double extent, double spacing) {
    if (!std::isfinite(spacing) || spacing <= 0 || !std::isfinite(extent) || extent <= 0) return 0;
    return static_cast<std::int64_t>(std::min(std::ceil(extent / spacing), rasterCountCap));
}

struct RasterKeyHash {
    std::size_t operator()(const ReliefRaster::Key& k) const noexcept {
        return std::hash<std::int64_t>()(k.x) * 1000003u ^ std::hash<std::int64_t>()(k.y);
    }
};

// A segment without length leaves t at 0 and measures to a. Closed paths need this, as their first
// and last points coincide.
double rasterSegmentDistanceSquared(const Vec3& p, const Vec3& a, const Vec3& b) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double len2 = ux * ux + uy * uy + uz * uz;
    double t = 0;
    if (len2 > 0) t = std::clamp(((p.x - a.x) * ux + (p.y - a.y) * uy + (p.z - a.z) * uz) / len2, 0.0, 1.0);
    const double dx = a.x + t * ux - p.x, dy = a.y + t * uy - p.y, dz = a.z + t * uz - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// Squared height of p above or below the chord where p projects onto it seen
// from above; a chord with no extent seen from above measures in space.
double rasterChordHeightSquared(const Vec3& p, const Vec3& a, const Vec3& b) {
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double len2 = ux * ux + uy * uy;
    if (!(len2 > 0)) return rasterSegmentDistanceSquared(p, a, b);
    const double t = std::clamp(((p.x - a.x) * ux + (p.y - a.y) * uy) / len2, 0.0, 1.0);
    const double dx = a.x + t * ux - p.x, dy = a.y + t * uy - p.y, dz = a.z + t * (b.z - a.z) - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// Douglas-Peucker: keeps the farthest point of a span while it lies farther
// than the tolerance by the given measure.
template <class Distance2>
ReliefRaster::Line rasterSimplified(const ReliefRaster::Line& line, double tolerance, const Distance2& distance2) {
    if (line.size() < 3) return line;
    std::vector<char> keep(line.size(), 0);
    keep.front() = keep.back() = 1;
    // The measures return squared distances, so the tolerance is squared too; a point exactly at
    // the tolerance is dropped.
    const double tol2 = tolerance * tolerance;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, line.size() - 1}};
    while (!stack.empty()) {
        const auto [s, e] = stack.back();
        stack.pop_back();
        if (e <= s + 1) continue;
        std::size_t far = s + 1;
        double farD = -1;
        for (std::size_t i = s + 1; i < e; ++i) {
            const double d = distance2(line[i], line[s], line[e]);
            if (d > farD) {
                farD = d;
                far = i;
            }
        }
        if (farD > tol2) {
            keep[far] = 1;
            stack.emplace_back(s, far);
            stack.emplace_back(far, e);
        }
    }
    ReliefRaster::Line out;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (keep[i]) out.push_back(line[i]);
    return out;
}

} // namespace

const ParameterDescriptor& ReliefRaster::directionParameter() {
    static const ParameterDescriptor d = ParameterDescriptor::choice(
        "rasterDirection", "Raster direction", {{"x", "Along X"}, {"y", "Along Y"}}, "x",
        "The direction of the passes. Along the grain usually leaves the smoothest finish.", std::nullopt,
        "Clearing");
    return d;
}

// Shrinks the spacing so that whole intervals fill the rectangle: 100 across at stepover 2.4 gives
// 43 lines about 2.381 apart. With no extent across or no usable stepover there is a single line,
// and a line has at least two points.
ReliefRaster::Layout ReliefRaster::layout(const Rect2& rect, double stepover, double sample, bool alongX) {
    const double across = alongX ? rect.height() : rect.width();
    const double along = alongX ? rect.width() : rect.height();
    Layout l;
    const std::int64_t k = rasterIntervals(across, stepover);
    l.count = k >= 1 ? k + 1 : 1;
    l.spacing = k >= 1 ? across / static_cast<double>(k) : 0;
    std::int64_t m = rasterIntervals(along, sample);
    if (m < 2) m = 1;
    l.perLine = m + 1;
    l.step = std::max(along, 0.0) / static_cast<double>(m);
    return l;
}

void ReliefRaster::checkBudget(const Layout& l) {
    const auto budget = GenerationContext::current()->budget();
    const double limit = static_cast<double>(sampleBudgetFactor) * static_cast<double>(budget.maxFieldCells);
    // Multiplied as doubles, because two counts near the cap would overflow a 64-bit integer.
    const double points = static_cast<double>(l.count) * static_cast<double>(l.perLine);
    if (points > limit)
        throw ToolpathError::invalid(
            "The passes would need " + std::to_string(static_cast<long long>(std::llround(points / 1e6))) +
            " million sample points, more than this computer allows. Use a larger stepover or a coarser model.");
}

ReliefRaster::Samples ReliefRaster::samplePoints(const Rect2& rect, double stepover, double sample, bool alongX) {
    const Layout l = layout(rect, stepover, sample, alongX);
    // Checked before the reserve below, so an oversized request ends in a readable error rather
    // than a huge allocation.
    checkBudget(l);
    Samples s;
    s.count = l.count;
    s.perLine = l.perLine;
    s.points.reserve(static_cast<std::size_t>(l.points()));
    const double along = alongX ? rect.width() : rect.height();
    const double m = static_cast<double>(l.perLine - 1);
    for (std::int64_t i = 0; i < l.count; ++i) {
        const double offset = static_cast<double>(i) * l.spacing;
        for (std::int64_t j = 0; j < l.perLine; ++j) {
            const double a = static_cast<double>(j) * along / m;
            s.points.push_back(alongX ? Vec2{rect.minX + a, rect.minY + offset} : Vec2{rect.minX + offset, rect.minY + a});
        }
    }
    return s;
}

ReliefRaster::Lines ReliefRaster::lines(const Rect2& rect, double stepover, double sample, bool alongX,
                                        const ReliefSurface& surface, const ReliefSurface::Footprint& footprint,
                                        double offset) {
    const Samples s = samplePoints(rect, stepover, sample, alongX);
    // The heights come from one call for all points. Point j of line i sits at i * perLine + j, so
    // a line is reversed only after it has been filled.
    const std::vector<double> z = surface.toolZ(s.points, footprint, offset);
    Lines out(static_cast<std::size_t>(s.count));
    for (std::int64_t i = 0; i < s.count; ++i) {
        Line& line = out[static_cast<std::size_t>(i)];
        line.reserve(static_cast<std::size_t>(s.perLine));
        for (std::int64_t j = 0; j < s.perLine; ++j) {
            const auto u = static_cast<std::size_t>(i * s.perLine + j);
            line.emplace_back(s.points[u], z[u]);
        }
        if (i % 2 == 1) std::reverse(line.begin(), line.end());
    }
    // With a background or mask a pass may split into several runs or vanish, so the result then
    // no longer has one entry per pass.
    if (!surface.background && !surface.hasMask()) return out;
    return keepCovered(std::move(out), [&surface](Vec2 p) { return surface.covers(p); });
}

ReliefRaster::Lines ReliefRaster::lines(const Rect2& rect, double stepover, double sample, bool alongX,
                                        const Covers& covers, const std::function<double(Vec2)>& zAt) {
    const Layout l = layout(rect, stepover, sample, alongX);
    checkBudget(l);
    const auto context = GenerationContext::current();
    const double along = alongX ? rect.width() : rect.height();
    const double m = static_cast<double>(l.perLine - 1);
    Lines out(static_cast<std::size_t>(l.count));
    // Each pass fills its own slot, so the workers need no lock, but zAt must bear calls from
    // several threads at once. After a cancel, passes not yet started stay empty.
    relief::parallelFor(context->budget().parallelWorkers, l.count, [&](std::int64_t i) {
        if (context->isCancelled()) return;
        Line& line = out[static_cast<std::size_t>(i)];
        line.reserve(static_cast<std::size_t>(l.perLine));
        const double offset = static_cast<double>(i) * l.spacing;
        for (std::int64_t j = 0; j < l.perLine; ++j) {
            const double a = static_cast<double>(j) * along / m;
            const Vec2 p = alongX ? Vec2{rect.minX + a, rect.minY + offset} : Vec2{rect.minX + offset, rect.minY + a};
            line.emplace_back(p, zAt(p));
        }
        if (i % 2 == 1) std::reverse(line.begin(), line.end());
    });
    return keepCovered(std::move(out), covers);
}

namespace {

// Splits lines into runs of consecutive points that pass the test, in their original order. No
// point is added where the test changes, so a run ends at its last passing sample, and a lone
// point still makes a run.
template <class Inside> ReliefRaster::Lines rasterRunsWhere(const ReliefRaster::Lines& lines, const Inside& inside) {
    ReliefRaster::Lines runs;
    for (const ReliefRaster::Line& line : lines) {
        ReliefRaster::Line run;
        for (const Vec3& p : line) {
            if (inside(p.xy())) {
                run.push_back(p);
            } else if (!run.empty()) {
                runs.push_back(std::move(run));
                run.clear();
            }
        }
        if (!run.empty()) runs.push_back(std::move(run));
    }
    return runs;
}

} // namespace

ReliefRaster::Lines ReliefRaster::keepCovered(Lines lines, const Covers& covers) {
    if (!covers) return lines;
    return rasterRunsWhere(lines, covers);
}

// Keeps points that are inside by the even-odd rule over all loops together, so a loop within
// another cuts a hole. No loops means no limit; loops of two points or fewer are ignored.
ReliefRaster::Lines ReliefRaster::clip(Lines lines, const Loops& loops) {
    if (loops.empty()) return lines;
    std::vector<Rect2> bounds;
    bounds.reserve(loops.size());
    for (const auto& loop : loops) {
        Rect2 b = Rect2::empty;
        for (Vec2 p : loop) b = b.including(p);
        bounds.push_back(b);
    }
    const auto inside = [&](Vec2 p) {
        bool in = false;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            const auto& loop = loops[k];
            const Rect2& b = bounds[k];
            if (loop.size() <= 2 || p.x < b.minX || p.x > b.maxX || p.y < b.minY || p.y > b.maxY) continue;
            bool c = false;
            // The strict comparison at both ends counts a shared corner once and skips level
            // edges, which would otherwise divide by zero.
            for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
                const Vec2 a = loop[j], e = loop[i];
                if ((p.y < a.y) != (p.y < e.y) && p.x < a.x + (e.x - a.x) * (p.y - a.y) / (e.y - a.y)) c = !c;
            }
            if (c) in = !in;
        }
        return in;
    };
    return rasterRunsWhere(lines, inside);
}

// Tells whether the segment from a to b meets a loop edge; touching counts too. After a cheap
// bounds check, it compares on which sides of each segment the other's ends lie.
bool ReliefRaster::crosses(Vec2 a, Vec2 b, const Loops& loops) {
    constexpr double grow = 1e-9, onLine = 1e-12;
    const double sMinX = std::min(a.x, b.x) - grow, sMaxX = std::max(a.x, b.x) + grow;
    const double sMinY = std::min(a.y, b.y) - grow, sMaxY = std::max(a.y, b.y) + grow;
    for (const auto& loop : loops) {
        if (loop.size() < 2) continue;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 p = loop[i], q = loop[(i + 1) % loop.size()];
            if (std::max(p.x, q.x) + grow < sMinX || std::min(p.x, q.x) - grow > sMaxX ||
                std::max(p.y, q.y) + grow < sMinY || std::min(p.y, q.y) - grow > sMaxY)
                continue;
            const Vec2 e = q - p;
            // Opposite signs put a and b on different sides of the edge: for (0,0) to (10,0) and
            // the edge (5,-1) to (5,1) they are 10 and -10.
            const double da = e.cross(a - p), db = e.cross(b - p);
            const bool aOn = std::abs(da) < onLine, bOn = std::abs(db) < onLine;
            if (!bOn && !aOn && (da > 0) == (db > 0)) continue;
            const Vec2 s = b - a;
            const double ep = s.cross(p - a), eq = s.cross(q - a);
            if (std::abs(ep) >= onLine && std::abs(eq) >= onLine && (ep > 0) == (eq > 0)) continue;
            // When both segments lie on one line the side tests decide nothing, so their spans are
            // compared in x and y.
            if (aOn && bOn) {
                const bool overlapX = std::min(a.x, b.x) <= std::max(p.x, q.x) + grow &&
                                      std::min(p.x, q.x) <= std::max(a.x, b.x) + grow;
                const bool overlapY = std::min(a.y, b.y) <= std::max(p.y, q.y) + grow &&
                                      std::min(p.y, q.y) <= std::max(a.y, b.y) + grow;
                if (overlapX && overlapY) return true;
                continue;
            }
            return true;
        }
    }
    return false;
}

// Gives the distance to the nearest outline, equal for points inside and outside. Without usable
// loops it is infinite, so a minimum distance is then met.
double ReliefRaster::distance(Vec2 p, const Loops& loops) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& loop : loops) {
        if (loop.size() < 2) continue;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 a = loop[i], b = loop[(i + 1) % loop.size()];
            const Vec2 u = b - a;
            const double len2 = u.lengthSquared();
            const double t = len2 > 0 ? std::clamp((p - a).dot(u) / len2, 0.0, 1.0) : 0.0;
            best = std::min(best, p.distance(a + u * t));
        }
    }
    return best;
}

ReliefRaster::Line ReliefRaster::simplify(const Line& line, double tolerance) {
    return rasterSimplified(line, tolerance, rasterSegmentDistanceSquared);
}

// Limits the height error rather than the distance in space. A point 0.1 above a 45 degree chord
// is only about 0.071 away in space, so at tolerance 0.08 it is kept here while simplify drops it.
ReliefRaster::Line ReliefRaster::simplifyVertically(const Line& line, double tolerance) {
    return rasterSimplified(line, tolerance, rasterChordHeightSquared);
}

// Reaches the target either at depth or through the builder's plunge. Staying down needs an
// earlier move, a position below safeZ, a distance within maxDistance, no boundary crossing and a
// clearance height at each sample on the way. clearZ must be callable whenever the first four
// hold, while airAbove may be empty.
void ReliefRaster::link(MoveBuilder& builder, Vec3 target, double maxDistance, std::optional<double> step,
                        const std::function<std::optional<double>()>& airAbove, std::optional<double> hopWithin,
                        const Loops& boundary, const std::function<std::optional<double>(Vec2)>& clearZ) {
    const Vec3 c = builder.pos;
    const double d = c.xy().distance(target.xy());
    bool down = !builder.moves.empty() && c.z < builder.safeZ - 1e-9 && d <= maxDistance &&
                !crosses(c.xy(), target.xy(), boundary);
    double h = std::max(c.z, target.z);
    if (down) {
        // Even a short hop is sampled in at least 8 intervals, and the lower limit on the step
        // prevents a division by zero.
        const std::int64_t n =
            step ? std::max<std::int64_t>(8, static_cast<std::int64_t>(std::ceil(d / std::max(*step, 1e-6)))) : 8;
        for (std::int64_t i = 0; i <= n && down; ++i) {
            const Vec2 p = c.xy() + (target.xy() - c.xy()) * (static_cast<double>(i) / static_cast<double>(n));
            const auto z = clearZ(p);
            if (!z) down = false;
            else h = std::max(h, *z);
        }
    }
    if (down) {
        // Rises first, then crosses, then descends, so the crossing stays at h. From -3 to a
        // target at -5 with -2 needed between, it lifts to -2, crosses there and plunges to -5.
        if (h > c.z + 1e-9) builder.emit(MoveKind::feed, Vec3(c.xy(), h));
        builder.emit(MoveKind::feed, Vec3(target.xy(), h));
        if (h - 1e-9 > target.z) builder.emit(MoveKind::plunge, target);
        return;
    }
    builder.plunge(target.xy(), target.z, airAbove ? airAbove() : std::nullopt, hopWithin);
}

// Orders runs greedily: the next one is the run with an end closest to the current position,
// reversed if that end is its back. It therefore does not suit runs whose direction matters. A
// grid of end points spares comparing with each remaining run, and a single run is returned as it
// is.
ReliefRaster::Lines ReliefRaster::chained(Lines runs, Vec2 from) {
    std::erase_if(runs, [](const Line& r) { return r.empty(); });
    if (runs.size() < 2) return runs;
    const Vec2 first = runs.front().front().xy(), last = runs.back().back().xy();
    const double s = std::abs(last.x - first.x) + std::abs(last.y - first.y);
    // Scales the cells to the spread and number of runs: 100 runs whose first and last points are
    // 200 apart give cells of 20.
    const double cell = std::max(std::max(s, 1.0) / std::sqrt(static_cast<double>(runs.size())), 0.5);
    const auto keyOf = [cell](Vec2 p) {
        return Key{static_cast<std::int64_t>(std::floor(p.x / cell)), static_cast<std::int64_t>(std::floor(p.y / cell))};
    };
    const auto endpoint = [&runs](std::size_t id) {
        const Line& r = runs[id / 2];
        return (id % 2 == 0 ? r.front() : r.back()).xy();
    };
    std::unordered_map<Key, std::vector<std::size_t>, RasterKeyHash> grid;
    Key lo{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()};
    Key hi{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    // A run has two ids, 2n for its front and 2n + 1 for its back, so id / 2 finds the run and the
    // remainder the end.
    for (std::size_t id = 0; id < runs.size() * 2; ++id) {
        const Key k = keyOf(endpoint(id));
        grid[k].push_back(id);
        lo = {std::min(lo.x, k.x), std::min(lo.y, k.y)};
        hi = {std::max(hi.x, k.x), std::max(hi.y, k.y)};
    }
    constexpr std::int64_t maxRing = 100'000;
    std::vector<char> used(runs.size(), 0);
    Lines out;
    out.reserve(runs.size());
    Vec2 current = from;
    for (std::size_t taken = 0; taken < runs.size(); ++taken) {
        const Key k = keyOf(current);
        std::optional<std::size_t> best;
        double bestD = std::numeric_limits<double>::infinity();
        for (std::int64_t r = 0; r <= maxRing; ++r) {
            // Visits just the border of the square ring: the top and bottom rows in full, the rows
            // between at their two ends.
            for (std::int64_t dy = -r; dy <= r; ++dy)
                for (std::int64_t dx = -r; dx <= r; dx += (std::abs(dy) == r || dx == r) ? 1 : 2 * r) {
                    const auto it = grid.find(Key{k.x + dx, k.y + dy});
                    if (it == grid.end()) continue;
                    for (std::size_t id : it->second) {
                        // This test must come before endpoint, because a run already taken has
                        // been moved out and has no front or back to read.
                        if (used[id / 2]) continue;
                        const double dist = current.distance(endpoint(id));
                        if (dist < bestD) {
                            bestD = dist;
                            best = id;
                        }
                    }
                }
            // Cells beyond ring r are at least r cell sizes away from the current point, so none
            // of them can beat a best within that distance.
            if (best && bestD <= static_cast<double>(r) * cell) break;
            // Once the ring encloses every occupied cell, farther rings are empty.
            if (k.x - r <= lo.x && k.x + r >= hi.x && k.y - r <= lo.y && k.y + r >= hi.y) break;
        }
        if (!best) break;
        used[*best / 2] = 1;
        Line run = std::move(runs[*best / 2]);
        if (*best % 2 == 1) std::reverse(run.begin(), run.end());
        // Read after the reversal, so the next search starts where this run really ends.
        current = run.back().xy();
        out.push_back(std::move(run));
    }
    return out;
}

} // namespace quarn
