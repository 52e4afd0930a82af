/*
 * Builds, measures, transforms, flattens and serialises curves made of lines, bulge arcs and
 * cubics. A segment stores no start point, so the loops that need one carry a running current
 * point, which has to advance after each segment, even one that adds nothing. Arcs become explicit
 * through Arc::fromBulge, and an arc it rejects is treated as a line. Flattening first plans the
 * piece counts and then emits points, and both the size query and the real output use that one
 * plan. The decoder limits coordinates and also the reach of the finished curve.
 */
#include "QuarnCore/Geometry/PathCurve.h"

#include <algorithm>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

namespace {

using std::numbers::pi;

// Below this, chords and bulges describe no arc.
constexpr double degenerateArcEpsilon = 1e-12;
// Cap on the steps of one cubic, so a wild control polygon cannot explode the output.
constexpr int maxCubicSteps = 1000;
// The arc step never goes below this angle, radians.
constexpr double minArcStep = 0.01;
// A full turn at the smallest step is 629 pieces; only a sweep of
// thousands of turns (never made by a curve) can reach this.
constexpr double maxArcPieces = 1'000'000;
// Stands in for a tolerance that is zero, negative or NaN: the step counts have
// no finite value there.
constexpr double smallestTolerance = 1e-6;

// NaN fails the comparison too, so it takes the fallback along with zero and negative values.
double usableTolerance(double t) { return t > 0 ? t : smallestTolerance; }

// Bernstein form: at u = 0 the weights leave p0 alone and at u = 1 p3 alone.
Vec2 bezierPoint(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double u) {
    const double v = 1 - u;
    return p0 * (v * v * v) + p1 * (3 * v * v * u) + p2 * (3 * v * u * u) + p3 * (u * u * u);
}

// Bounds the chord error by the second derivative, which is at most 6m for a cubic: n even steps
// stray at most 6m / (8n²). With m = 1 and a tolerance of 0.01, sqrt(6 / 0.08) is 8.66, so 9
// steps.
int cubicSteps(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double tolerance) {
    const Vec2 d1 = p0 - p1 * 2 + p2;
    const Vec2 d2 = p1 - p2 * 2 + p3;
    const double m = std::max(d1.length(), d2.length());
    const double steps = std::ceil(std::sqrt(6 * m / (8 * usableTolerance(tolerance))));
    // Written so that NaN lands on one step.
    if (steps >= maxCubicSteps) return maxCubicSteps;
    // Evenly spaced collinear control points give m = 0 and zero steps, which falls through to the
    // single step below.
    if (steps >= 1) return static_cast<int>(steps);
    return 1;
}

// Leaves out p0, which the caller already holds as the end of the previous piece, and pushes p3
// itself so that the joint is exact rather than evaluated.
void appendCubic(std::vector<Vec2>& out, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int n) {
    for (int j = 1; j < n; ++j) out.push_back(bezierPoint(p0, p1, p2, p3, static_cast<double>(j) / n));
    out.push_back(p3);
}

// Pieces of an arc of radius r and the given sweep; 0 when the sweep is not finite.
int arcPieces(double r, double sweep, double tolerance) {
    // A chord over the angle s lies r(1 - cos(s / 2)) inside the arc; solving that for the
    // tolerance gives the step below. With r = 10 and t = 0.01 the step is about 0.0895, so a full
    // turn takes 71 pieces.
    const double t = usableTolerance(tolerance);
    // From t = r upwards the step is fixed at an eighth of a turn, so a coarse tolerance still
    // leaves a recognisable round shape.
    double step = t >= r ? pi / 4 : 2 * std::acos(std::max(1 - t / r, -1.0));
    // Negated so that a NaN step, as from a NaN radius, also becomes the minimum. At a tolerance
    // of 0.01 this floor takes over at a radius near 800 mm.
    if (!(step >= minArcStep)) step = minArcStep;
    // This has to come before the conversion to int, which is undefined for a value that is not
    // finite.
    if (!std::isfinite(sweep)) return 0;
    const double n = std::ceil(std::abs(sweep) / step);
    if (n >= maxArcPieces) return static_cast<int>(maxArcPieces);
    // Two pieces at least, so even a shallow arc keeps a point between its ends.
    return std::max(2, static_cast<int>(n));
}

void appendArc(std::vector<Vec2>& out, Vec2 center, double r, double startAngle, double sweep, int n) {
    for (int k = 1; k <= n; ++k) {
        // Each angle is worked out from the start rather than by adding steps, so rounding does
        // not build up along the arc.
        const double a = startAngle + k * sweep / n;
        out.push_back(center + Vec2(std::cos(a), std::sin(a)) * r);
    }
}

// Folds an already computed hash into the seed. Swapping seed and h generally changes the result,
// so sequences hash by order.
std::size_t combine(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashPoint(std::size_t seed, Vec2 p) {
    return detail::hashCombine(detail::hashCombine(seed, p.x), p.y);
}

json::Json pointArray(std::initializer_list<double> values) {
    json::Json a = json::Json::array();
    for (double v : values) a.push_back(json::number(v));
    return a;
}

// Each element is read under its own path, such as segments[3][1], so an error can name the exact
// number.
std::vector<double> readNumbers(const json::Json& value, const std::string& path) {
    json::requireArray(value, path);
    std::vector<double> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back(json::asDouble(value[i], fmt::format("{}[{}]", path, i)));
    return out;
}

} // namespace

// PathSegment

bool PathSegment::operator==(const PathSegment& o) const {
    // Fields of another case are ignored; the hash of a segment at the end has to leave out the
    // same ones, or equal segments could hash differently.
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::line: return to == o.to;
    case Kind::arc: return to == o.to && bulge == o.bulge;
    case Kind::cubic: return c1 == o.c1 && c2 == o.c2 && to == o.to;
    }
    // Reached only when kind holds none of the named values.
    return false;
}

// Arc

std::optional<Arc> Arc::fromBulge(Vec2 p, Vec2 q, double beta) {
    // The bulge is tan(sweep / 4), from which centre and radius follow without trigonometry. From
    // (1, 0) to (-1, 0) with bulge 1 the chord is 2, the centre (0, 0), the radius 1 and the sweep
    // π, passing through (0, 1).
    const double chord = (q - p).length();
    // The comparisons are negated so that a NaN chord or bulge is rejected as well.
    if (!(chord > degenerateArcEpsilon) || !(std::abs(beta) > degenerateArcEpsilon) || !std::isfinite(beta))
        return std::nullopt;
    // Unit normal to the left of the chord. The centre lies on that side for a bulge between 0 and
    // 1, on the chord at 1, and on the right beyond it, where the sweep exceeds half a turn;
    // negative bulges mirror this.
    const Vec2 n = Vec2(-(q.y - p.y), q.x - p.x) / chord;
    Arc arc;
    arc.center = (p + q) / 2 + n * ((1 - beta * beta) * chord / (4 * beta));
    arc.radius = (1 + beta * beta) * chord / (4 * std::abs(beta));
    arc.startAngle = std::atan2(p.y - arc.center.y, p.x - arc.center.x);
    arc.sweep = 4 * std::atan(beta);
    return arc;
}

// Measures how far theta lies from the start in the arc's own direction, reduced to one turn. With
// start 0 and sweep -π/2, theta = 7π/4 gives delta -7π/4, reduced to π/4, which is within the
// sweep.
bool Arc::containsAngle(double theta) const {
    double delta = theta - startAngle;
    if (sweep < 0) delta = -delta;
    double reduced = std::fmod(delta, 2 * pi);
    // fmod keeps the sign of its first argument, so a negative remainder has to move up by a turn.
    if (reduced < 0) reduced += 2 * pi;
    return std::abs(sweep) >= reduced;
}

std::vector<PathSegment> Arc::cubics(Vec2 from, Vec2 to, double bulge) {
    const auto arc = fromBulge(from, to, bulge);
    if (!arc) return {PathSegment::line(to)};
    // The small subtraction keeps rounding from adding a piece: a half turn gives two cubics even
    // if its quotient lands just above 2.
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(arc->sweep) / (pi / 2) - 1e-9)));
    const double s = arc->sweep / n;
    // Handle length that puts the middle of each cubic on the arc, about 0.5523 of the radius for
    // a quarter turn. It is negative for a clockwise sweep, which turns the tangents below around,
    // so both directions share one formula.
    const double h = 4.0 / 3.0 * std::tan(s / 4) * arc->radius;
    std::vector<PathSegment> out;
    out.reserve(n);
    Vec2 current = from;
    for (int k = 0; k < n; ++k) {
        const double a0 = arc->startAngle + k * s;
        const double a1 = a0 + s;
        // The last piece ends exactly on the given point so the next segment joins without drift.
        const Vec2 end = k == n - 1 ? to : arc->pointAt(a1);
        const Vec2 c1 = current + Vec2(-std::sin(a0), std::cos(a0)) * h;
        const Vec2 c2 = end - Vec2(-std::sin(a1), std::cos(a1)) * h;
        out.push_back(PathSegment::cubic(c1, c2, end));
        current = end;
    }
    return out;
}

// Constructors

PathCurve PathCurve::polyline(const std::vector<Vec2>& points, bool closed) {
    // Without points the result is a default curve. One point gives a start without segments even
    // when closed, and two closed points give a line there and a line back.
    if (points.empty()) return {};
    PathCurve c;
    c.start = points.front();
    c.segments.reserve(points.size());
    for (std::size_t i = 1; i < points.size(); ++i) c.segments.push_back(PathSegment::line(points[i]));
    if (closed && points.size() >= 2) c.segments.push_back(PathSegment::line(points.front()));
    return c;
}

PathCurve PathCurve::circle(Vec2 c, double r) {
    // Two half turns, because a single arc back to its start would have a zero chord and count as
    // degenerate. Bulge 1 is tan(π / 4), a counter-clockwise half turn.
    return {Vec2(c.x + r, c.y), {PathSegment::arc(Vec2(c.x - r, c.y), 1), PathSegment::arc(Vec2(c.x + r, c.y), 1)}};
}

PathCurve PathCurve::ellipse(Vec2 c, double rx, double ry) {
    // Unless the scale is a similarity, transformed turns each half circle into two cubics, so the
    // ellipse has four segments and no arcs.
    return circle(Vec2(0, 0), 1).transformed(Transform2D(rx, 0, 0, ry, c.x, c.y));
}

// Runs counter-clockwise from the left end of the minY side, and the last corner ends on the
// start, so no closing line is added. A 20 by 10 rectangle with radius 8 gets r = 5; its two short
// sides vanish, leaving two lines and four arcs.
PathCurve PathCurve::roundedRectangle(const Rect2& rect, double radius) {
    // A NaN radius gives square corners rather than a curve of NaN points.
    const double r = std::min({radius > 0 ? radius : 0.0, rect.width() / 2, rect.height() / 2});
    // Also catches a rectangle of zero or negative width or height, where the minimum is not above
    // zero.
    if (r <= 1e-9) {
        return polyline({Vec2(rect.minX, rect.minY), Vec2(rect.maxX, rect.minY), Vec2(rect.maxX, rect.maxY),
                         Vec2(rect.minX, rect.maxY)},
                        true);
    }
    constexpr double quarterBulge = 0.4142135623730951; // tan(π/8)
    PathCurve c;
    c.start = Vec2(rect.minX + r, rect.minY);
    auto side = [&c](Vec2 to) {
        // Skips a straight side of zero length, which occurs when the radius takes up the whole
        // side.
        if (c.end() != to) c.segments.push_back(PathSegment::line(to));
    };
    auto corner = [&c](Vec2 to) { c.segments.push_back(PathSegment::arc(to, quarterBulge)); };
    c.segments.push_back(PathSegment::line(Vec2(rect.maxX - r, rect.minY)));
    corner(Vec2(rect.maxX, rect.minY + r));
    side(Vec2(rect.maxX, rect.maxY - r));
    corner(Vec2(rect.maxX - r, rect.maxY));
    side(Vec2(rect.minX + r, rect.maxY));
    corner(Vec2(rect.minX, rect.maxY - r));
    side(Vec2(rect.minX, rect.minY + r));
    corner(Vec2(rect.minX + r, rect.minY));
    // The first line is added unconditionally, so it is taken out here when r is half the width
    // and it goes nowhere.
    if (c.segments.front().to == c.start) c.segments.erase(c.segments.begin());
    return c;
}

// Queries

bool PathCurve::hasCurves() const {
    return std::any_of(segments.begin(), segments.end(), [](const PathSegment& s) { return !s.isLine(); });
}

// A curve without segments gives the box of its start point alone. End points are always included,
// so only turning points inside a segment need a search.
Rect2 PathCurve::bounds() const {
    Rect2 r = Rect2::empty.including(start);
    Vec2 current = start;
    for (const PathSegment& s : segments) {
        r = r.including(s.to);
        if (s.isCubic()) {
            // Extremes in x and in y occur at different parameters, so each axis is solved by
            // itself. Control points are never included, as they can lie outside the curve.
            for (double u : cubicExtrema(current.x, s.c1.x, s.c2.x, s.to.x))
                r = r.including(bezierPoint(current, s.c1, s.c2, s.to, u));
            for (double u : cubicExtrema(current.y, s.c1.y, s.c2.y, s.to.y))
                r = r.including(bezierPoint(current, s.c1, s.c2, s.to, u));
        } else if (s.isArc()) {
            if (const auto arc = Arc::fromBulge(current, s.to, s.bulge)) {
                // Every axis-extreme angle, whatever range the start angle lies in.
                for (int k = -4; k <= 4; ++k) {
                    const double a = k * pi / 2;
                    // Only where the arc crosses an axis direction can it pass beyond its end
                    // points.
                    if (arc->containsAngle(a)) r = r.including(arc->pointAt(a));
                }
            }
        }
        current = s.to;
    }
    return r;
}

// The result can have more segments than the source, since one arc may become up to four cubics;
// segment indices do not carry over.
PathCurve PathCurve::transformed(const Transform2D& t) const {
    PathCurve out;
    out.start = t.apply(start);
    out.segments.reserve(segments.size());
    const bool similar = t.isSimilarity();
    const bool mirrored = t.determinant() < 0;
    Vec2 current = start;
    for (const PathSegment& s : segments) {
        switch (s.kind) {
        case PathSegment::Kind::line: out.segments.push_back(PathSegment::line(t.apply(s.to))); break;
        case PathSegment::Kind::cubic:
            out.segments.push_back(PathSegment::cubic(t.apply(s.c1), t.apply(s.c2), t.apply(s.to)));
            break;
        case PathSegment::Kind::arc:
            if (similar) {
                // A bulge depends only on the swept angle, so rotation and uniform scale leave it
                // alone, while a mirror reverses its direction.
                out.segments.push_back(PathSegment::arc(t.apply(s.to), mirrored ? -s.bulge : s.bulge));
            } else {
                // Arcs do not survive a non-uniform scale or a shear: map their cubics instead.
                for (const PathSegment& piece : Arc::cubics(current, s.to, s.bulge))
                    out.segments.push_back(piece.mapped([&t](Vec2 p) { return t.apply(p); }));
            }
            break;
        }
        // Stays in source coordinates: Arc::cubics works on the unmapped arc, and its pieces are
        // mapped afterwards.
        current = s.to;
    }
    return out;
}

// Walks the segments backwards, each now ending where it used to start. Start A, line to B, arc to
// C with bulge b becomes start C, arc to B with bulge -b, line to A.
PathCurve PathCurve::reversed() const {
    PathCurve out;
    out.start = end();
    out.segments.reserve(segments.size());
    // The test comes before the decrement takes effect in the body, so the unsigned index ends
    // cleanly and an empty curve runs no step.
    for (std::size_t i = segments.size(); i-- > 0;) {
        const PathSegment& s = segments[i];
        const Vec2 from = i == 0 ? start : segments[i - 1].to;
        switch (s.kind) {
        case PathSegment::Kind::line: out.segments.push_back(PathSegment::line(from)); break;
        case PathSegment::Kind::arc: out.segments.push_back(PathSegment::arc(from, -s.bulge)); break;
        // The handles swap because c1 has to stay next to the point where the segment starts.
        case PathSegment::Kind::cubic: out.segments.push_back(PathSegment::cubic(s.c2, s.c1, from)); break;
        }
    }
    return out;
}

namespace {

// How one segment will be flattened. An arc segment with no arc here is degenerate and, like a
// line, keeps the single step.
struct FlattenPlan {
    std::optional<Arc> arc;
    int steps = 1;
};

// Sizes first, so the output is allocated once and can be checked before.
std::vector<FlattenPlan> flattenPlan(const PathCurve& curve, double tolerance, std::size_t& total) {
    std::vector<FlattenPlan> plans(curve.segments.size());
    // Counts the start point, which no segment contributes.
    total = 1;
    Vec2 current = curve.start;
    for (std::size_t i = 0; i < curve.segments.size(); ++i) {
        const PathSegment& s = curve.segments[i];
        if (s.isArc()) {
            plans[i].arc = Arc::fromBulge(current, s.to, s.bulge);
            if (plans[i].arc) plans[i].steps = arcPieces(plans[i].arc->radius, plans[i].arc->sweep, tolerance);
        } else if (s.isCubic()) {
            plans[i].steps = cubicSteps(current, s.c1, s.c2, s.to, tolerance);
        }
        total += static_cast<std::size_t>(plans[i].steps);
        current = s.to;
    }
    return plans;
}

} // namespace

// The count is taken before closing, so flattened can return one point fewer when it is asked for
// a closed outline.
std::size_t PathCurve::flattenedSize(double tolerance) const {
    std::size_t total = 0;
    flattenPlan(*this, tolerance, total);
    return total;
}

std::vector<Vec2> PathCurve::flattened(bool closed, double tolerance) const {
    std::size_t total = 0;
    const std::vector<FlattenPlan> plans = flattenPlan(*this, tolerance, total);
    Vec2 current = start;

    std::vector<Vec2> out;
    out.reserve(total);
    out.push_back(start);
    current = start;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const PathSegment& s = segments[i];
        if (s.isCubic()) {
            appendCubic(out, current, s.c1, s.c2, s.to, plans[i].steps);
        } else if (s.isArc() && plans[i].arc) {
            const Arc& a = *plans[i].arc;
            appendArc(out, a.center, a.radius, a.startAngle, a.sweep, plans[i].steps);
            // Replaces the computed last point with the stored end, so that rounding in the sine
            // and cosine leaves no gap before the next segment.
            out.back() = s.to;
        } else {
            out.push_back(s.to);
        }
        current = s.to;
    }
    // A closed outline does not repeat its first point; the small distance allows for an end that
    // returns only up to rounding.
    if (closed && out.size() > 1 && out.back().distance(out.front()) <= 1e-9) out.pop_back();
    return out;
}

// Drops segments that end within tolerance of the last kept end. Measuring from there keeps slow
// progress: with tolerance 1 and line ends at 0.6 and 1.2 from the start, the first is dropped and
// the second kept.
PathCurve PathCurve::cleaned(double tolerance) const {
    PathCurve out;
    out.start = start;
    Vec2 reference = start;
    for (const PathSegment& s : segments) {
        bool keep = s.to.distance(reference) > tolerance;
        // A cubic that returns to its start may still be a visible loop.
        if (!keep && s.isCubic()) keep = s.c1.distance(reference) > tolerance || s.c2.distance(reference) > tolerance;
        if (!keep) continue;
        out.segments.push_back(s);
        reference = s.to;
    }
    return out;
}

// JSON

json::Json PathCurve::toJson() const {
    // No kind is written: the count of numbers tells it, 2 for a line, 3 for an arc and 6 for a
    // cubic, which the decoder relies on.
    json::Json segs = json::Json::array();
    for (const PathSegment& s : segments) {
        switch (s.kind) {
        case PathSegment::Kind::line: segs.push_back(pointArray({s.to.x, s.to.y})); break;
        case PathSegment::Kind::arc: segs.push_back(pointArray({s.to.x, s.to.y, s.bulge})); break;
        case PathSegment::Kind::cubic:
            segs.push_back(pointArray({s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.to.x, s.to.y}));
            break;
        }
    }
    json::Json j = json::Json::object();
    j["start"] = pointArray({start.x, start.y});
    j["segments"] = std::move(segs);
    return j;
}

void checkCoordinates(const std::vector<double>& values, const std::string& path) {
    // Negated so that NaN is refused too; exactly the limit is still accepted.
    for (double v : values)
        if (!(std::abs(v) <= PathCurve::maxCoordinate))
            throw DecodingError::dataCorrupted(path, "a coordinate lies beyond 1,000,000 mm, past any machine");
}

PathCurve PathCurve::fromJson(const json::Json& j) {
    json::requireObject(j, "PathCurve");
    const std::vector<double> s = readNumbers(json::require(j, "start"), "start");
    if (s.size() != 2) throw DecodingError::dataCorrupted("start", "start needs x, y");
    checkCoordinates(s, "start");
    const json::Json& list = json::requireArray(json::require(j, "segments"), "segments");
    PathCurve c;
    c.start = Vec2(s[0], s[1]);
    c.segments.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::vector<double> v = readNumbers(list[i], fmt::format("segments[{}]", i));
        // An arc's third number is its bulge, not a coordinate.
        if (v.size() == 3) checkCoordinates({v[0], v[1]}, fmt::format("segments[{}]", i));
        else checkCoordinates(v, fmt::format("segments[{}]", i));
        switch (v.size()) {
        case 2: c.segments.push_back(PathSegment::line(Vec2(v[0], v[1]))); break;
        case 3: c.segments.push_back(PathSegment::arc(Vec2(v[0], v[1]), v[2])); break;
        case 6: c.segments.push_back(PathSegment::cubic(Vec2(v[0], v[1]), Vec2(v[2], v[3]), Vec2(v[4], v[5]))); break;
        default: throw DecodingError::dataCorrupted("segments", fmt::format("segment with {} numbers", v.size()));
        }
    }
    // An arc between two near points may still swing far out: a bulge is no
    // coordinate, but where its arc reaches is.
    const Rect2 reach = c.bounds();
    // A bulge of 1e7 across a 1 mm chord gives a radius of about 2,500,000 mm, so this throws
    // although both end points pass.
    checkCoordinates({reach.minX, reach.minY, reach.maxX, reach.maxY}, "segments");
    return c;
}

// Free functions

std::vector<Vec2> flattenCubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double tolerance) {
    const int n = cubicSteps(p0, p1, p2, p3, tolerance);
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(n));
    appendCubic(out, p0, p1, p2, p3, n);
    return out;
}

std::vector<Vec2> flattenQuad(Vec2 p0, Vec2 p1, Vec2 p2, double tolerance) {
    // Raises the degree without changing the shape: each cubic control lies two thirds of the way
    // from an end to p1. In one coordinate, 0, 3, 0 becomes 0, 2, 2, 0, and both reach 1.5
    // halfway.
    return flattenCubic(p0, p0 + (p1 - p0) * (2.0 / 3.0), p2 + (p1 - p2) * (2.0 / 3.0), p2, tolerance);
}

std::vector<Vec2> arcPoints(Vec2 center, double radius, double startAngle, double sweep, double tolerance) {
    // A NaN radius fails the test and gives no points. A sweep that is not finite passes it but
    // gets zero pieces, so the result is empty as well.
    if (!(radius > 0) || sweep == 0) return {};
    const int n = arcPieces(radius, sweep, tolerance);
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(n));
    appendArc(out, center, radius, startAngle, sweep, n);
    return out;
}

std::vector<Vec2> circlePoints(Vec2 center, double radius, double tolerance) {
    std::vector<Vec2> pts = arcPoints(center, radius, 0, 2 * pi, tolerance);
    if (pts.empty()) return pts;
    // The last point lies at a full turn and repeats angle 0 up to rounding; it is exchanged for
    // the exact point at the front, so the count stays the same.
    pts.pop_back();
    pts.insert(pts.begin(), Vec2(center.x + radius, center.y));
    return pts;
}

// Solves au² + bu + c = 0, the derivative divided by 3. For 0, 1, 1, 0 this gives a = 0, b = -2
// and c = 1, so the linear branch finds u = 0.5.
std::vector<double> cubicExtrema(double p0, double p1, double p2, double p3) {
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    std::vector<double> roots;
    // Dividing by a nearly zero leading term would blow up, so the equation is taken as linear;
    // with b also near zero there is no single turning point to report.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) roots.push_back(-c / b);
    } else {
        const double d = b * b - 4 * a * c;
        if (d >= 0) {
            const double sq = std::sqrt(d);
            roots.push_back((sq - b) / (2 * a));
            roots.push_back((-b - sq) / (2 * a));
        }
    }
    std::vector<double> out;
    // The ends 0 and 1 are left out, which suits bounds because it adds the end points itself. A
    // double root appears twice.
    for (double u : roots)
        if (u > 0 && u < 1) out.push_back(u);
    return out;
}

} // namespace quarn

std::size_t std::hash<quarn::PathSegment>::operator()(const quarn::PathSegment& s) const noexcept {
    using quarn::detail::hashCombine;
    // The kind goes in first, so a line and an arc to the same point start from different seeds.
    std::size_t h = hashCombine(0, static_cast<double>(static_cast<int>(s.kind)));
    switch (s.kind) {
    case quarn::PathSegment::Kind::line: return quarn::hashPoint(h, s.to);
    case quarn::PathSegment::Kind::arc: return hashCombine(quarn::hashPoint(h, s.to), s.bulge);
    case quarn::PathSegment::Kind::cubic:
        return quarn::hashPoint(quarn::hashPoint(quarn::hashPoint(h, s.c1), s.c2), s.to);
    }
    return h;
}

std::size_t std::hash<quarn::Arc>::operator()(const quarn::Arc& a) const noexcept {
    using quarn::detail::hashCombine;
    return hashCombine(hashCombine(hashCombine(quarn::hashPoint(0, a.center), a.radius), a.startAngle), a.sweep);
}

std::size_t std::hash<quarn::HandleRef>::operator()(const quarn::HandleRef& h) const noexcept {
    return quarn::combine(std::hash<int>{}(h.segment), std::hash<bool>{}(h.first));
}

std::size_t std::hash<quarn::PathCurve>::operator()(const quarn::PathCurve& c) const noexcept {
    std::size_t h = quarn::hashPoint(0, c.start);
    // Chained in order, so the same segments in another sequence generally hash differently.
    for (const quarn::PathSegment& s : c.segments) h = quarn::combine(h, std::hash<quarn::PathSegment>{}(s));
    return h;
}
