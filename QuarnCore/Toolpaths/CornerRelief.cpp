/*
 * Finds sharp corners that a round bit can't reach into and adds a short in-and-out move at each
 * one. corners works on the exact outline curves, because flattened curves would show false
 * corners, and records each corner's normals and bisector. relieve then predicts where the offset
 * tool path turns at that corner, finds the vertex there and inserts the relief tip. startOffTip
 * and moveRanges later recognise those tips purely by their shape, a point whose two neighbours
 * are equal, so the inserted points must stay exact copies.
 */
#include "QuarnCore/Toolpaths/CornerRelief.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <unordered_map>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/CutOrder.h"

namespace quarn::CornerRelief {

namespace {

// A zero vector comes back unchanged rather than being divided by zero.
Vec2 unit(Vec2 v) {
    const double l = v.length();
    return l > 0 ? v * (1 / l) : v;
}

Vec2 turned(Vec2 v, double a) {
    const double c = std::cos(a), s = std::sin(a);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Gives a tangent even when a control point sits on an end point, where the first difference would
// have no direction.
std::optional<Vec2> firstLong(std::initializer_list<Vec2> candidates) {
    for (const Vec2 v : candidates)
        if (v.length() > 1e-9) return unit(v);
    return std::nullopt;
}

} // namespace

// The corner's opening in degrees: a sinHalf of 0.7071 gives 90. The cap at 1 keeps rounding from
// pushing asin out of its range.
double Corner::angle() const { return 2 * std::asin(std::min(sinHalf, 1.0)) * 180 / std::numbers::pi; }

const ParameterDescriptor& style() {
    static const ParameterDescriptor d = ParameterDescriptor::choice(
        "cornerRelief", "Corner relief", {{"off", "Off"}, {"dogbone", "Dogbone"}, {"tbone", "T-bone"}}, "off",
        "Cuts a little into sharp inside corners so square parts fit.",
        "A round bit can't cut a sharp inside corner. Dogbone cuts into the corner. T-bone cuts along one side, "
        "where it hides in the joint.",
        std::string(section));
    return d;
}

const ParameterDescriptor& maxAngle() {
    static const ParameterDescriptor d = ParameterDescriptor::angle(
        "cornerAngle", "Corners sharper than", 135, ParameterDescriptor::Range{30, 170},
        "Only corners tighter than this get relief.", "Square corners (90\u00b0) always get relief; gentle bends don't.",
        std::string(section));
    return d;
}

const ParameterDescriptor& tboneSide() {
    static const ParameterDescriptor d = ParameterDescriptor::choice(
        "tboneSide", "T-bone along", {{"longer", "Longer side"}, {"shorter", "Shorter side"}}, "longer",
        "The side the relief runs along; the little notch goes into the other side.", std::nullopt,
        std::string(section));
    return d;
}

std::vector<ParameterDescriptor> parameters() { return {style(), maxAngle(), tboneSide()}; }

std::set<std::string> hiddenParameters(const ToolpathSpec& spec, bool applies) {
    if (!applies) return {"cornerRelief", "cornerAngle", "tboneSide"};
    const std::string s = spec.parameters.stringValue(style());
    if (s == "dogbone") return {"tboneSide"};
    if (s == "tbone") return {};
    return {"cornerAngle", "tboneSide"};
}

// Empty when relief is off or the stored style is unknown, so callers need no separate check for
// it.
std::optional<Settings> settings(const ToolpathSpec& spec) {
    const std::string s = spec.parameters.stringValue(style());
    if (s != "dogbone" && s != "tbone") return std::nullopt;
    Settings out;
    out.shape = s == "dogbone" ? Shape::dogbone : Shape::tbone;
    out.maxAngle = spec.parameters.doubleValue(maxAngle());
    out.alongLonger = spec.parameters.stringValue(tboneSide()) != "shorter";
    return out;
}

// Splits a curve into pieces with unit tangents at both ends. The length is the chord, also for
// arcs and curves, and no piece is added to close the curve.
std::vector<Piece> pieces(const PathCurve& curve) {
    std::vector<Piece> out;
    Vec2 p = curve.start;
    for (const PathSegment& s : curve.segments) {
        const Vec2 e = s.to;
        const double chord = p.distance(e);
        if (s.isLine()) {
            if (chord > 1e-9) {
                const Vec2 d = unit(e - p);
                out.push_back({p, d, d, chord});
            }
        } else if (s.isArc()) {
            if (chord > 1e-9) {
                const Vec2 d = unit(e - p);
                // A bulge is the tangent of a quarter of the sweep, so this is half the sweep, the
                // angle between the chord and each end tangent. A bulge of 1 is a half circle and
                // gives 90 degrees.
                const double a = 2 * std::atan(s.bulge);
                out.push_back({p, turned(d, -a), turned(d, a), chord});
            }
        } else {
            const auto startT = firstLong({s.c1 - p, s.c2 - p, e - p});
            const auto endT = firstLong({e - s.c2, e - s.c1, e - p});
            if (startT && endT) out.push_back({p, *startT, *endT, chord});
        }
        p = e;
    }
    return out;
}

// Entry i of polylines must be the flattened form of curve i, since the nesting test below skips a
// loop's own outline by index.
std::vector<Corner> corners(const std::vector<PathCurve>& curves, const std::vector<Loop>& polylines,
                            bool cutInside, double maxAngleDegrees) {
    std::vector<Corner> out;
    const double c = std::cos(maxAngleDegrees * std::numbers::pi / 180);
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const auto ps = pieces(curves[i]);
        if (ps.size() < 2) continue;
        const Loop loop = i < polylines.size() ? polylines[i] : curves[i].flattened(true, 0.01);
        if (loop.size() < 3) continue;
        std::size_t around = 0;
        for (std::size_t k = 0; k < polylines.size(); ++k)
            if (k != i && polylines[k].size() > 2 && CutOrder::evenOddContains(polylines[k], loop.front())) ++around;
        const bool parity = around % 2 == 1;
        const bool ccw = points::signedArea(loop) > 0;
        // The side s picks is the one the bit works on: 1 for left of travel, -1 for right. It
        // flips with the cut side, with the nesting depth and with the loop's winding. Cutting
        // inside an outer counterclockwise loop sums to 2 and gives 1; a counterclockwise island
        // within it sums to 3 and gives -1.
        const double s = (static_cast<int>(cutInside) + static_cast<int>(parity) + static_cast<int>(ccw)) % 2 == 1
                             ? -1.0
                             : 1.0;
        for (std::size_t j = 0; j < ps.size(); ++j) {
            const Piece& m = ps[j == 0 ? ps.size() - 1 : j - 1];
            const Vec2 o = m.endTangent, t = ps[j].startTangent;
            // The first test keeps turns towards the bit's side, the only ones a round bit leaves
            // uncut. The second compares cosines, so the corner must be strictly tighter than the
            // limit: a square corner gives 0, which is above -0.707 for 135 degrees.
            if (!(s * (o.x * t.y - o.y * t.x) > 1e-9) || !(-(o.x * t.x + o.y * t.y) > c + 1e-9)) continue;
            const Vec2 u = Vec2(-o.y, o.x) * s, v = Vec2(-t.y, t.x) * s;
            // The two unit normals add up to a vector along the bisector whose length is twice the
            // sine of half the corner angle. Normals (1, 0) and (0, 1) give a length of 1.414 and
            // a sinHalf of 0.707.
            const Vec2 w = u + v;
            const double a = w.length();
            // Drops needle-thin corners, because relieve divides by sinHalf.
            if (a > 0.001) out.push_back({ps[j].start, w * (1 / a), a / 2, u, v, m.length, ps[j].length, o, t});
        }
    }
    return out;
}

bool passes(const std::vector<Loop>& polylines, Vec2 near, double within) {
    const double limit = within * within;
    for (const Loop& l : polylines) {
        if (l.size() <= 1) continue;
        for (std::size_t k = 0; k < l.size(); ++k)
            if (distanceSquared(near, l[k], l[(k + 1) % l.size()]) <= limit) return true;
    }
    return false;
}

// Takes the offset tool paths, not the outlines. missed is added to and never reset, so the caller
// must start it at its own value.
std::vector<Loop> relieve(const std::vector<Loop>& polylines, const std::vector<Corner>& cs, const Settings& settings,
                          double offset, double radius, double tolerance, std::size_t& missed) {
    if (cs.empty() || offset <= 1e-9 || radius <= 1e-9) return polylines;
    const double side = std::max(tolerance, 1e-6);
    using Cell = std::pair<std::int64_t, std::int64_t>;
    auto cellOf = [&](Vec2 p) -> std::optional<Cell> {
        const double x = std::floor(p.x / side), y = std::floor(p.y / side);
        // Cells beyond 2^62 cannot be keyed; such points are never matched.
        if (!(std::abs(x) < 4.6e18) || !(std::abs(y) < 4.6e18)) return std::nullopt;
        return Cell{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
    };
    // Cells are as wide as the tolerance, so a vertex close enough to match lies in the expected
    // point's cell or one of its eight neighbours.
    std::map<Cell, std::vector<std::pair<std::size_t, std::size_t>>> grid;
    for (std::size_t l = 0; l < polylines.size(); ++l)
        for (std::size_t k = 0; k < polylines[l].size(); ++k)
            if (const auto cell = cellOf(polylines[l][k])) grid[*cell].emplace_back(l, k);

    std::map<std::pair<std::size_t, std::size_t>, Vec2> tips;
    std::set<std::pair<std::size_t, std::size_t>> relieved;
    for (const Corner& corner : cs) {
        // Where the offset path should turn. A square corner at the origin with an offset of 3
        // puts it 4.243 along the bisector, at (3, 3).
        const Vec2 expected = corner.point + corner.bisector * (offset / corner.sinHalf);
        std::optional<std::pair<std::size_t, std::size_t>> found;
        double best = tolerance * tolerance;
        if (const auto centre = cellOf(expected))
            for (std::int64_t dx = -1; dx <= 1; ++dx)
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    const auto it = grid.find({centre->first + dx, centre->second + dy});
                    if (it == grid.end()) continue;
                    for (const auto& e : it->second) {
                        const double d = (polylines[e.first][e.second] - expected).lengthSquared();
                        // The nearest vertex wins, and equal distances go to the lowest loop and
                        // index, so the choice doesn't depend on the order in the grid.
                        if (d < best || (found && d == best && e < *found)) {
                            if (d < tolerance * tolerance) {
                                best = d;
                                found = e;
                            }
                        }
                    }
                }
        if (!found) {
            // Counted only if the path runs close by without a matching vertex. A path that never
            // comes near the corner has nothing to relieve there.
            if (passes(polylines, expected, 2 * tolerance)) ++missed;
            continue;
        }
        // A vertex takes one relief at most; the first corner to claim it wins.
        if (!relieved.insert(*found).second) continue;
        Vec2 direction = corner.bisector;
        // Moving the tip by normalIn runs the relief along the incoming side and notches the
        // outgoing one; normalOut does the reverse. Sides of equal length go to the one nearer
        // horizontal, so all four corners of an upright square notch the same way.
        if (settings.shape == Shape::tbone) {
            if (std::abs(corner.lengthIn - corner.lengthOut) > 1e-6)
                direction = (corner.lengthIn <= corner.lengthOut) != settings.alongLonger ? corner.normalIn
                                                                                           : corner.normalOut;
            else
                direction = std::abs(corner.directionIn.x) >= std::abs(corner.directionOut.x) - 1e-9
                                ? corner.normalIn
                                : corner.normalOut;
        }
        // With the offset equal to the radius, a dogbone's centre stops one radius from the corner
        // and the bit's edge just touches it. For radius 3 at a square corner the move in is 4.243
        // - 3 = 1.243. A larger offset shifts the tip inwards, so the extra allowance is kept.
        const Vec2 tip =
            corner.point + corner.bisector * ((offset - radius) / corner.sinHalf) + direction * radius;
        if (tip.distance(polylines[found->first][found->second]) > 1e-6) tips[*found] = tip;
    }
    if (tips.empty()) return polylines;
    std::vector<Loop> out;
    out.reserve(polylines.size());
    for (std::size_t l = 0; l < polylines.size(); ++l) {
        Loop loop;
        loop.reserve(polylines[l].size());
        for (std::size_t k = 0; k < polylines[l].size(); ++k) {
            // The vertex is written again after the tip, so the bit backs out the way it came and
            // the path goes on unchanged.
            loop.push_back(polylines[l][k]);
            if (const auto it = tips.find({l, k}); it != tips.end()) {
                loop.push_back(it->second);
                loop.push_back(polylines[l][k]);
            }
        }
        out.push_back(std::move(loop));
    }
    return out;
}

std::string missedWarning(const Settings& settings) {
    return std::string("Some corners got no ") + (settings.shape == Shape::dogbone ? "dogbone" : "T-bone") +
           ". Check them in the preview.";
}

// When the loop begins on a relief tip, its second and last points are the same vertex. Turning
// the list by one makes T, A, B, C, A into A, B, C, A, T, which is the same closed path begun at
// the vertex.
Loop startOffTip(const Loop& loop) {
    if (loop.size() <= 2 || loop.back() != loop[1] || loop.back() == loop.front()) return loop;
    Loop out(loop.begin() + 1, loop.end());
    out.push_back(loop.front());
    return out;
}

// Distances along the closed loop taken up by each relief's move in and out. A tip 20 mm along
// with a move of 1.2 gives 18.8 to 21.2.
std::vector<std::pair<double, double>> moveRanges(const Loop& loop) {
    std::vector<std::pair<double, double>> out;
    const std::size_t n = loop.size();
    // In a loop of two points each one has equal neighbours and would pass for a tip.
    if (n <= 2) return out;
    const double total = points::length(loop, true);
    double along = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) along += loop[i - 1].distance(loop[i]);
        const Vec2 before = loop[(i + n - 1) % n], after = loop[(i + 1) % n];
        if (before != after || loop[i] == before) continue;
        const double m = loop[i].distance(after);
        // A tip at the start has its move in at the loop's end, so its range is split in two.
        if (i == 0) {
            out.emplace_back(total - m, total);
            out.emplace_back(0, m);
        } else {
            out.emplace_back(along - m, along + m);
        }
    }
    return out;
}

} // namespace quarn::CornerRelief
