/*
 * Turns the boundary codes of hatch entities into closed outlines of lines, arcs and cubics, then
 * drops hatch outlines that repeat geometry already present. A cursor over code/value pairs runs
 * strictly forward through hatchLoops, hatchEdge and splineEdge, apart from one rewind, so each
 * reader must leave it just past what it understood. The curve builders in the middle are pure
 * functions of their arguments. Duplicate removal first narrows the candidates by hashed traits,
 * then compares node by node, and charges each step to a shared work counter that the caller's
 * budget limits.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "QuarnCore/Geometry/BSplineConversion.h"
#include "QuarnCore/Geometry/CurveChain.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"

namespace quarn {

namespace {

using std::numbers::pi;
constexpr double degree = pi / 180;
constexpr double nodeTolerance = 1e-6;

// end − start plus whole turns until above 0; reduced first so no loop runs long.
double positiveSweep(double start, double end) {
    // A span already above 0 is returned unreduced, so 0 to 400 gives 400 and the caller has to
    // cap it. From 350 to 10, -340 stays -340 under fmod and becomes 20. Equal angles give a whole
    // turn, 360, not 0.
    double s = end - start;
    if (s <= 0) {
        s = std::fmod(s, 360.0);
        if (s <= 0) s += 360;
    }
    return s;
}

bool near(Vec2 a, Vec2 b) { return a.distance(b) <= nodeTolerance; }

PathCurve ellipticArc(Vec2 center, Vec2 major, double ratio, double startDegrees, double endDegrees, bool ccw) {
    // The floor keeps the division in phi away from zero for a flat or negative ratio.
    const double rho = std::max(ratio, 1e-12);
    const Vec2 minor = Vec2(-major.y, major.x) * rho;
    const auto phi = [&](double theta) {
        const double r = theta * degree;
        return std::atan2(std::sin(r) / rho, std::cos(r));
    };
    // Tested on the raw degrees, because phi folds angles a whole turn apart onto nearly the same
    // parameter and the sweep would then hang on rounding.
    const bool full = std::abs(endDegrees - startDegrees) >= 359.999999999;
    double a = 0, b = 0;
    if (ccw) {
        a = phi(startDegrees);
        b = full ? a + 2 * pi : phi(endDegrees);
    } else {
        // Clockwise angles are mirrored and their ends swapped, so the arc is still built with a
        // growing parameter and reversed at the end. Clockwise from 0 to 90 is built from -90 to
        // 0, then turned to run from 0 to -90.
        a = -phi(endDegrees);
        b = full ? a + 2 * pi : -phi(startDegrees);
    }
    if (!full)
        while (b <= a) b += 2 * pi;
    const PathCurve c = DXFImporter::ellipseCubics(center, major, minor, a, b - a);
    return ccw ? c : c.reversed();
}

// A point from the cursor: x, then y; none, with what was read consumed, when either is missing.
std::optional<Vec2> codePoint(DXFImporter::Codes& codes, std::int64_t x, std::int64_t y) {
    const auto vx = codes.doubleValue(x);
    if (!vx) return std::nullopt;
    const auto vy = codes.doubleValue(y);
    if (!vy) return std::nullopt;
    return Vec2(*vx, *vy);
}

// Reads one spline edge in the fixed order of its codes. A read whose code is not next takes
// nothing and yields its default, so optional codes may be absent, but codes in another order are
// not found.
std::optional<PathCurve> splineEdge(DXFImporter::Codes& codes) {
    // Clamped while still 64 bits wide, so that the cast to int cannot change the value.
    const int degree = static_cast<int>(std::clamp<std::int64_t>(codes.intValue(94).value_or(3), -1, 1000));
    const bool rational = codes.intValue(73).value_or(0) != 0;
    // Read just to step over it; left in place, it would hide the knot count that follows.
    codes.intValue(74);
    const std::int64_t knotCount = codes.intValue(95).value_or(0);
    const std::int64_t controlCount = codes.intValue(96).value_or(0);
    std::vector<double> knots;
    // The declared count is an upper limit: the loop also ends at the first code that is not a
    // knot, and no memory is reserved from the count.
    while (static_cast<std::int64_t>(knots.size()) < knotCount && codes.nextIs(40)) {
        const auto k = codes.doubleValue(40);
        if (!k) break;
        knots.push_back(*k);
    }
    std::vector<Vec2> control;
    std::vector<double> weights;
    while (static_cast<std::int64_t>(control.size()) < controlCount) {
        const auto x = codes.doubleValue(10);
        if (!x) break;
        const auto y = codes.doubleValue(20);
        if (!y) break;
        control.emplace_back(*x, *y);
        // A rational spline gets one weight per control point, 1 where none is given, so both
        // lists stay the same length.
        if (rational) weights.push_back(codes.doubleValue(42).value_or(1.0));
    }
    std::vector<Vec2> fit;
    std::optional<Vec2> startTangent, endTangent;
    if (codes.nextIs(97)) {
        // Code 97 can also open the list that follows the whole path. A positive count with no fit
        // point behind it is taken as that list, and the cursor goes back so that hatchLoops can
        // read the count and skip its entries.
        const std::size_t at = codes.position;
        const std::int64_t n = codes.intValue(97).value_or(0);
        if (n > 0 && !codes.nextIs(11)) {
            codes.position = at; // the count of the path's source objects
        } else {
            while (static_cast<std::int64_t>(fit.size()) < n) {
                const auto x = codes.doubleValue(11);
                if (!x) break;
                const auto y = codes.doubleValue(21);
                if (!y) break;
                fit.emplace_back(*x, *y);
            }
            startTangent = codePoint(codes, 12, 22);
            endTangent = codePoint(codes, 13, 23);
        }
    }
    // Knots and control points take precedence; the fit points serve when those give no curve.
    if (auto curve = splineCurve(degree, knots, control, weights)) return curve;
    return DXFImporter::fitPointCurve(std::move(fit), startTangent, endTangent);
}

// Nodes: the start and the ends of the first n − 1 segments.
Vec2 node(const PathCurve& c, std::size_t i) { return i == 0 ? c.start : c.segments[i - 1].to; }

bool closedCurve(const PathCurve& c) { return !c.segments.empty() && near(c.end(), c.start); }

// Compares kind and shape only; duplicate checks the end points through the nodes. Running a
// segment backwards negates its bulge and swaps its two handles.
bool sameSegment(const PathSegment& cand, const PathSegment& hatch, bool backwards) {
    if (cand.kind != hatch.kind) return false;
    if (cand.isArc()) {
        const double hb = backwards ? -hatch.bulge : hatch.bulge;
        return std::abs(cand.bulge - hb) <= 1e-6 * std::max(1.0, std::abs(cand.bulge));
    }
    if (cand.isCubic())
        return backwards ? near(cand.c1, hatch.c2) && near(cand.c2, hatch.c1)
                         : near(cand.c1, hatch.c1) && near(cand.c2, hatch.c2);
    return true;
}

// Tries only the rotations that put a node of the hatch on the candidate's first node.
bool duplicate(const PathCurve& cand, const PathCurve& hatch, std::size_t* probes, std::size_t* work) {
    // Both curves must be closed, so that the n nodes cover the outline and indices may wrap. Each
    // rotation r is tried in both directions in one pass, which ends once both have failed.
    const std::size_t n = hatch.segments.size();
    if (cand.segments.size() != n) return false;
    for (std::size_t r = 0; r < n; ++r) {
        if (probes) ++*probes;
        ++*work;
        if (!near(node(cand, 0), node(hatch, r))) continue;
        bool forwards = true, backwards = true;
        for (std::size_t i = 0; i < n && (forwards || backwards); ++i) {
            if (probes) ++*probes;
            ++*work;
            if (forwards)
                forwards = near(node(cand, i), node(hatch, (r + i) % n)) &&
                           sameSegment(cand.segments[i], hatch.segments[(r + i) % n], false);
            // Backwards, candidate node i meets hatch node r - i, and the segment leaving it is
            // the hatch's segment r - i - 1, modulo n. With n = 4, r = 1 and i = 2 that is node 3
            // and segment 2, which joins nodes 2 and 3. Adding n first keeps the unsigned
            // subtraction from wrapping.
            if (backwards)
                backwards = near(node(cand, i), node(hatch, (r + n - i % n) % n)) &&
                            sameSegment(cand.segments[i], hatch.segments[(r + 2 * n - 1 - i) % n], true);
        }
        if (forwards || backwards) return true;
    }
    return false;
}

// What turning an outline or running it backwards leaves unchanged: its segment
// kinds, the box of its nodes and the mean of its nodes and handles. Two outlines
// that match node by node within the tolerance agree on each within it too.
struct OutlineTraits {
    std::array<std::size_t, 3> kinds{}; // lines, arcs, cubics
    std::array<double, 6> values{};     // box minX, minY, maxX, maxY, mean x, mean y
    double bulges = 0;                  // sum of |bulge|

    explicit OutlineTraits(const PathCurve& c) {
        Rect2 box = Rect2::empty;
        Vec2 sum;
        std::size_t points = 0;
        for (std::size_t i = 0; i < c.segments.size(); ++i) {
            const Vec2 p = node(c, i);
            box = box.including(p);
            sum = sum + p;
            ++points;
            const PathSegment& s = c.segments[i];
            ++kinds[s.isLine() ? 0 : s.isArc() ? 1 : 2];
            // Absolute, since running the outline backwards flips the sign of each bulge.
            if (s.isArc()) bulges += std::abs(s.bulge);
            if (s.isCubic()) {
                sum = sum + s.c1 + s.c2;
                points += 2;
            }
        }
        const double m = points ? 1.0 / static_cast<double>(points) : 0;
        values = {box.minX, box.minY, box.maxX, box.maxY, sum.x * m, sum.y * m};
    }
    bool near(const OutlineTraits& o) const {
        if (kinds != o.kinds) return false;
        // Written as a negated comparison so that a NaN trait counts as a mismatch. The small
        // factors leave room for rounding in the sums. The bulge check below adds up the per-arc
        // allowances: two arcs of bulge 1 may differ by about 1e-6 * (2 + 2) in total.
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!(std::abs(values[i] - o.values[i]) <= nodeTolerance * 1.000001 + 1e-12 * std::abs(values[i])))
                return false;
        // Each bulge may differ by 1e-6 of its size (at least 1e-6).
        return std::abs(bulges - o.bulges) <=
               nodeTolerance * (static_cast<double>(kinds[1]) + std::max(bulges, o.bulges)) * 1.000001;
    }
};

// Closed candidates in a grid over their traits. A cell is far wider than the
// tolerance, so a query looks in one cell per trait, two where it lies near a
// cell's edge: outlines that merely share a box or a node count never meet.
// Cells are centred on multiples of their size, so the round coordinates of
// drawings are never near an edge; values placed near every edge cost up to 64
// lookups a query, which `work` counts with the comparisons.
class BoundaryIndex {
public:
    // Both counters belong to the caller and must outlive the index. `probes` may be null, `work`
    // may not.
    BoundaryIndex(std::size_t* probes, std::size_t* work) : probes_(probes), work_(work) {}

    void add(const PathCurve& c) {
        if (!closedCurve(c)) return;
        const OutlineTraits traits(c);
        // Keeps its own copy of the curve, so the caller may move the original away afterwards.
        curves_.push_back({c, traits});
        std::array<std::int64_t, 6> cells{};
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = cell(traits.values[i]);
        // Filed under one cell only; it is the query that looks across cell edges.
        cells_[key(traits, cells)].push_back(curves_.size() - 1);
    }
    bool holds(const PathCurve& hatch) const {
        const OutlineTraits traits(hatch);
        // Each trait's cells within the tolerance: one, or two near an edge.
        std::array<std::array<std::int64_t, 2>, 6> options{};
        std::array<std::size_t, 6> counts{};
        for (std::size_t i = 0; i < options.size(); ++i) {
            // The window of 4e-6 is far narrower than a cell of 1e-4, so it meets at most two
            // cells. A value of 12.5 falls in cell 125000 from both sides, while 0.00005 lies on
            // an edge and gives cells 0 and 1.
            const std::int64_t lo = cell(traits.values[i] - 2 * nodeTolerance),
                               hi = cell(traits.values[i] + 2 * nodeTolerance);
            options[i] = {lo, hi};
            counts[i] = lo == hi ? 1 : 2;
        }
        std::array<std::size_t, 6> pick{};
        while (true) {
            std::array<std::int64_t, 6> cells{};
            for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = options[i][pick[i]];
            ++*work_;
            if (const auto it = cells_.find(key(traits, cells)); it != cells_.end())
                for (std::size_t i : it->second) {
                    if (probes_) ++*probes_;
                    ++*work_;
                    const auto& [c, t] = curves_[i];
                    // The key is just a hash, so unlike outlines can share a bucket; the cheap
                    // trait test weeds them out before the walk over the nodes.
                    if (t.near(traits) && duplicate(c, hatch, probes_, work_)) return true;
                }
            // Advances `pick` like an odometer: a position that reaches its count returns to 0 and
            // carries into the next. Two traits near an edge make 4 lookups, and a carry out of
            // the last position means all combinations were tried.
            std::size_t d = 0;
            while (d < pick.size() && ++pick[d] == counts[d]) pick[d++] = 0;
            if (d == pick.size()) return false;
        }
    }

private:
    static constexpr double cellSize = 1e-4;
    static std::int64_t cell(double v) {
        // Adding 0.5 centres cell 0 on 0, from -0.00005 to 0.00005. Converting a non-finite or
        // huge double to an integer is undefined, hence the replacement by 0 and the clamp.
        const double q = std::floor(v / cellSize + 0.5);
        return static_cast<std::int64_t>(std::clamp(std::isfinite(q) ? q : 0.0, -1e15, 1e15));
    }
    static std::uint64_t key(const OutlineTraits& t, const std::array<std::int64_t, 6>& cells) {
        std::uint64_t h = 0x243F6A8885A308D3ULL;
        const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x9E3779B97F4A7C15ULL + (h >> 29); };
        for (std::size_t k : t.kinds) mix(k);
        for (std::int64_t c : cells) mix(static_cast<std::uint64_t>(c));
        return h;
    }
    std::vector<std::pair<PathCurve, OutlineTraits>> curves_;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
    std::size_t* probes_;
    std::size_t* work_;
};

} // namespace

// On a matching code the cursor moves on even if the value turns out unreadable; on any other code
// it stays.
std::optional<double> DXFImporter::Codes::doubleValue(std::int64_t code) {
    if (!nextIs(code)) return std::nullopt;
    return readDouble(codes[position++].value);
}

std::optional<std::int64_t> DXFImporter::Codes::intValue(std::int64_t code) {
    if (!nextIs(code)) return std::nullopt;
    return readInt(codes[position++].value);
}

// Splits the sweep, expected positive, into equal pieces of at most a quarter turn, each a cubic
// whose handles follow the tangents. A full turn gives 4 pieces with k = 4/3 * tan(pi / 8), about
// 0.5523. The 1e-9 keeps rounding from adding a fifth.
PathCurve DXFImporter::ellipseCubics(Vec2 center, Vec2 major, Vec2 minor, double from, double sweep) {
    const auto P = [&](double t) { return center + major * std::cos(t) + minor * std::sin(t); };
    const auto D = [&](double t) { return major * -std::sin(t) + minor * std::cos(t); };
    const int n = std::max(1, static_cast<int>(std::ceil(sweep / (pi / 2) - 1e-9)));
    const double step = sweep / n, k = 4.0 / 3 * std::tan(step / 4);
    PathCurve c(P(from), {});
    for (int i = 0; i < n; ++i) {
        const double t0 = from + i * step, t1 = t0 + step;
        // A full turn ends on the exact start point, as computing P a turn later could miss it by
        // rounding.
        const Vec2 end = i == n - 1 && std::abs(sweep - 2 * pi) < 1e-6 ? c.start : P(t1);
        c.segments.push_back(PathSegment::cubic(P(t0) + D(t0) * k, P(t1) - D(t1) * k, end));
    }
    return c;
}

// The bulge is the tangent of a quarter of each arc's angle, negative for clockwise sweeps. It
// grows without bound towards a full turn, so sweeps over a half turn become two arcs: 360 degrees
// gives two of bulge 1, 90 degrees one of about 0.414.
PathCurve DXFImporter::arcCurve(Vec2 center, double radius, double startDegrees, double sweepDegrees) {
    const double s = sweepDegrees * degree, a = startDegrees * degree;
    const int n = std::abs(s) > pi + 1e-9 ? 2 : 1;
    const double bulge = std::tan(s / (4 * n));
    const auto at = [&](double t) { return center + Vec2(std::cos(t), std::sin(t)) * radius; };
    PathCurve c(at(a), {});
    for (int i = 1; i <= n; ++i) c.segments.push_back(PathSegment::arc(at(a + s * i / n), bulge));
    return c;
}

// A vertex's bulge shapes the segment that leaves it. When closed, one more step wraps round to
// the first vertex. Coincident neighbours add no segment, and an outline with no segments left
// gives none.
std::optional<PathCurve> DXFImporter::bulgeCurve(const std::vector<std::pair<Vec2, double>>& vertices, bool closed) {
    const std::size_t count = vertices.size();
    if (count < 2) return std::nullopt;
    PathCurve c(vertices[0].first, {});
    const std::size_t last = closed ? count : count - 1;
    for (std::size_t i = 1; i <= last; ++i) {
        const Vec2 from = vertices[i - 1].first, to = vertices[i % count].first;
        if (from == to) continue;
        const double b = vertices[i - 1].second;
        c.segments.push_back(std::abs(b) < 1e-9 ? PathSegment::line(to) : PathSegment::arc(to, b));
    }
    if (c.segments.empty()) return std::nullopt;
    return c;
}

// Fits a cubic spline through the points, with a parameter from 0 to 1 spaced by chord length. For
// (0,0) and (3,0) without tangents, both derivatives solve to (3,0), which puts the handles at
// (1,0) and (2,0).
std::optional<PathCurve> DXFImporter::fitPointCurve(std::vector<Vec2> fit, std::optional<Vec2> startTangent,
                                                    std::optional<Vec2> endTangent) {
    // Repeated neighbours would make a step of 0, by which the rows below divide.
    fit.erase(std::unique(fit.begin(), fit.end()), fit.end());
    const std::size_t n = fit.size();
    if (n < 2) return std::nullopt;
    std::vector<double> h(n - 1);
    double total = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) total += h[i] = fit[i + 1].distance(fit[i]);
    // The negated test also turns away a NaN total.
    if (!(total > 0) || !std::isfinite(total)) return std::nullopt;
    for (double& step : h) step /= total;
    const auto unit = [](const std::optional<Vec2>& t) -> std::optional<Vec2> {
        if (!t || !(t->length() > 0) || !std::isfinite(t->length())) return std::nullopt;
        return *t * (1 / t->length());
    };
    startTangent = unit(startTangent);
    endTangent = unit(endTangent);

    // The derivatives D at the fit points: a tridiagonal system, each inner row
    // asking for equal second derivatives on both sides of its point.
    std::vector<double> lower(n), diag(n), upper(n);
    std::vector<Vec2> rhs(n);
    if (startTangent) {
        diag[0] = 1;
        // The parameter covers the whole chord length in one unit, so a unit tangent is scaled by
        // that length to become a derivative.
        rhs[0] = *startTangent * total;
    } else {
        // Without a tangent the row asks for a zero second derivative at this end: 2 * D0 + D1 = 3
        // * (p1 - p0) / h0. The other end mirrors it.
        diag[0] = 2;
        upper[0] = 1;
        rhs[0] = (fit[1] - fit[0]) * (3 / h[0]);
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        lower[i] = h[i];
        diag[i] = 2 * (h[i - 1] + h[i]);
        upper[i] = h[i - 1];
        rhs[i] = (fit[i] - fit[i - 1]) * (3 * h[i] / h[i - 1]) + (fit[i + 1] - fit[i]) * (3 * h[i - 1] / h[i]);
    }
    if (endTangent) {
        diag[n - 1] = 1;
        rhs[n - 1] = *endTangent * total;
    } else {
        lower[n - 1] = 1;
        diag[n - 1] = 2;
        rhs[n - 1] = (fit[n - 1] - fit[n - 2]) * (3 / h[n - 2]);
    }
    // Forward elimination, then back substitution. No row swaps are needed, as each diagonal entry
    // outweighs the others in its row.
    for (std::size_t i = 1; i < n; ++i) {
        const double m = lower[i] / diag[i - 1];
        diag[i] -= m * upper[i - 1];
        rhs[i] = rhs[i] - rhs[i - 1] * m;
    }
    std::vector<Vec2> d(n);
    d[n - 1] = rhs[n - 1] * (1 / diag[n - 1]);
    for (std::size_t i = n - 1; i-- > 0;) d[i] = (rhs[i] - d[i + 1] * upper[i]) * (1 / diag[i]);

    PathCurve c(fit[0], {});
    for (std::size_t i = 0; i + 1 < n; ++i)
        c.segments.push_back(PathSegment::cubic(fit[i] + d[i] * (h[i] / 3), fit[i + 1] - d[i + 1] * (h[i] / 3), fit[i + 1]));
    return c;
}

// The two failure results differ: none makes hatchLoops stop reading this path's edges, while a
// curve without segments is merely skipped.
std::optional<PathCurve> DXFImporter::hatchEdge(std::int64_t type, Codes& codes) {
    const auto point = [&](std::int64_t x, std::int64_t y) { return codePoint(codes, x, y); };
    switch (type) {
    case 1: {
        const auto a = point(10, 20);
        if (!a) return std::nullopt;
        const auto b = point(11, 21);
        if (!b) return std::nullopt;
        return PathCurve(*a, {PathSegment::line(*b)});
    }
    case 2: {
        const auto c = point(10, 20);
        if (!c) return std::nullopt;
        const auto r = codes.doubleValue(40);
        if (!r) return std::nullopt;
        const auto start = codes.doubleValue(50);
        if (!start) return std::nullopt;
        const auto end = codes.doubleValue(51);
        if (!end) return std::nullopt;
        const bool ccw = codes.intValue(73).value_or(1) != 0;
        // Tested after the last code of the edge is read, so the cursor already stands at the next
        // edge.
        if (!(*r > 0)) return PathCurve(*c, {});
        const double sweep = std::min(positiveSweep(*start, *end), 360.0);
        const double from = std::fmod(*start, 360.0); // a far angle keeps its precision
        // Clockwise angles are measured the other way round, so both start and sweep change sign.
        return ccw ? arcCurve(*c, *r, from, sweep) : arcCurve(*c, *r, -from, -sweep);
    }
    case 3: {
        const auto c = point(10, 20);
        if (!c) return std::nullopt;
        const auto m = point(11, 21);
        if (!m) return std::nullopt;
        const auto ratio = codes.doubleValue(40);
        if (!ratio) return std::nullopt;
        const auto start = codes.doubleValue(50);
        if (!start) return std::nullopt;
        const auto end = codes.doubleValue(51);
        if (!end) return std::nullopt;
        const bool ccw = codes.intValue(73).value_or(1) != 0;
        return ellipticArc(*c, *m, *ratio, *start, *end, ccw);
    }
    case 4: return splineEdge(codes);
    default: return std::nullopt;
    }
}

// Returns one closed outline per usable path, in file order. When codes are missing, a path keeps
// the vertices or edges read up to that point.
std::vector<PathCurve> DXFImporter::hatchLoops(const Entity& hatch) {
    std::vector<PathCurve> out;
    Codes codes{hatch.codes, 0};
    while (codes.position < hatch.codes.size() && hatch.codes[codes.position].code != 91) ++codes.position;
    if (codes.position >= hatch.codes.size()) return out;
    const std::int64_t paths = std::clamp<std::int64_t>(codes.intValue(91).value_or(0), 0, 100000);
    for (std::int64_t p = 0; p < paths; ++p) {
        // Skips to the next path. A 75 ends the search too; the read of 92 then yields none and
        // the loop stops, so nothing after it is taken for a path.
        while (codes.position < hatch.codes.size() && hatch.codes[codes.position].code != 92 &&
               hatch.codes[codes.position].code != 75)
            ++codes.position;
        const auto flags = codes.intValue(92);
        if (!flags) break;
        PathCurve boundary;
        // This flag bit selects a vertex list, which is closed whatever its code 73 says;
        // otherwise the path is a list of edges.
        if (*flags & 2) {
            const bool bulges = codes.intValue(72).value_or(0) != 0;
            codes.intValue(73);
            const std::int64_t count = codes.intValue(93).value_or(0);
            std::vector<std::pair<Vec2, double>> vertices;
            while (static_cast<std::int64_t>(vertices.size()) < count) {
                const auto x = codes.doubleValue(10);
                if (!x) break;
                const auto y = codes.doubleValue(20);
                if (!y) break;
                double bulge = 0;
                if (bulges && codes.nextIs(42)) bulge = codes.doubleValue(42).value_or(0);
                vertices.push_back({{*x, *y}, bulge});
            }
            if (auto c = bulgeCurve(vertices, true)) boundary = std::move(*c);
        } else {
            const std::int64_t edges = codes.intValue(93).value_or(0);
            bool started = false;
            for (std::int64_t e = 0; e < edges; ++e) {
                const auto type = codes.intValue(72);
                if (!type) break;
                auto edge = hatchEdge(*type, codes);
                if (!edge) break;
                if (edge->segments.empty()) continue;
                if (!started) {
                    boundary = std::move(*edge);
                    started = true;
                    continue;
                }
                // The first edge sets the direction and later ones are chained to the running end:
                // as they stand, reversed if their far end touches it, or behind a straight line
                // across the gap. Segments store only where they go, so a gap within the tolerance
                // vanishes.
                const Vec2 end = boundary.end();
                if (near(edge->start, end)) {
                } else if (near(edge->end(), end)) {
                    edge = edge->reversed();
                } else {
                    boundary.segments.push_back(PathSegment::line(edge->start));
                }
                boundary.segments.insert(boundary.segments.end(), edge->segments.begin(), edge->segments.end());
            }
            if (started) {
                if (near(boundary.end(), boundary.start)) snapEndToStart(boundary);
                else boundary.segments.push_back(PathSegment::line(boundary.start));
            }
        }
        // Steps over the source references so that the next path is looked for behind them.
        if (codes.nextIs(97)) {
            const std::int64_t sources = codes.intValue(97).value_or(0);
            for (std::int64_t k = 0; k < sources && codes.nextIs(330); ++k) ++codes.position;
        }
        // Paths with this flag bit are dropped only now, since their codes had to be read to reach
        // the next path.
        if ((*flags & 8) == 0 && !boundary.segments.empty()) out.push_back(std::move(boundary));
    }
    return out;
}

// Keeps the order of the pieces and drops only hatch pieces. `unchecked` is set to true but never
// cleared, so the caller must initialise it.
std::vector<DXFImporter::Piece> DXFImporter::droppingDuplicateBoundaries(std::vector<Piece> pieces,
                                                                         const std::vector<PathCurve>& chains,
                                                                         std::size_t* probes, std::size_t workBudget,
                                                                         bool* unchecked) {
    if (std::ranges::none_of(pieces, [](const Piece& p) { return p.hatch; })) return pieces;
    std::size_t work = 0;
    BoundaryIndex candidates(probes, &work);
    // All other geometry is indexed before any hatch is tested, so a hatch listed ahead of its
    // matching outline is still recognised.
    for (const Piece& p : pieces)
        if (!p.hatch) candidates.add(p.curve);
    for (const PathCurve& c : chains) candidates.add(c);
    std::vector<Piece> out;
    out.reserve(pieces.size());
    for (Piece& p : pieces) {
        // The budget is looked at between queries, so one query may overrun it. From then on the
        // remaining hatch pieces are kept untested.
        if (p.hatch && closedCurve(p.curve) && work <= workBudget) {
            if (candidates.holds(p.curve)) continue;
            // A hatch that is kept becomes a candidate itself, so a later copy of it is dropped.
            candidates.add(p.curve);
            if (work > workBudget && unchecked) *unchecked = true;
        } else if (p.hatch && work > workBudget && unchecked) {
            *unchecked = true;
        }
        out.push_back(std::move(p));
    }
    return out;
}

} // namespace quarn
