#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"

namespace quarn {

struct CurveChain;

// The chordal tolerance with which curves become points throughout the program, mm.
inline constexpr double curveTolerance = 0.01;

// One piece of a curve, read from the end of the previous piece.
struct PathSegment {
    enum class Kind { line = 0, arc = 1, cubic = 2 };

    Kind kind = Kind::line;
    Vec2 to;
    double bulge = 0; // arc only: tan(sweep / 4), positive counter-clockwise
    Vec2 c1;          // cubic only: control next to the previous point
    Vec2 c2;          // cubic only: control next to `to`

    static PathSegment line(Vec2 to) { return {Kind::line, to, 0, {}, {}}; }
    static PathSegment arc(Vec2 to, double bulge) { return {Kind::arc, to, bulge, {}, {}}; }
    static PathSegment cubic(Vec2 c1, Vec2 c2, Vec2 to) { return {Kind::cubic, to, 0, c1, c2}; }

    bool isLine() const { return kind == Kind::line; }
    bool isArc() const { return kind == Kind::arc; }
    bool isCubic() const { return kind == Kind::cubic; }
    Vec2 end() const { return to; }

    // Every operation below takes the segment's start point, which the segment
    // does not store. A degenerate arc behaves as a line.

    // The point at parameter t in [0, 1] (arcs by angle, cubics in Bernstein form).
    Vec2 point(Vec2 from, double t) const;
    // The two halves at parameter t; cubics by de Casteljau.
    std::pair<PathSegment, PathSegment> split(Vec2 from, double t) const;
    // The parameter in [0, 1] of the point nearest p.
    double nearestParameter(Vec2 from, Vec2 p) const;
    // One cubic standing for the segment; a long arc becomes one cubic that only
    // approximates it, a degenerate arc stays a line.
    PathSegment asCubic(Vec2 from) const;
    // The same case with f applied to its points; an arc keeps its bulge.
    PathSegment mapped(const std::function<Vec2(Vec2)>& f) const;

    // Only the fields of the segment's own case take part.
    bool operator==(const PathSegment& o) const;
};

// A circular arc in explicit form.
struct Arc {
    Vec2 center;
    double radius = 0;     // mm
    double startAngle = 0; // radians, in (-π, π]
    double sweep = 0;      // signed radians, positive counter-clockwise, |sweep| < 2π

    // None for a degenerate arc (chord or |bulge| at most 1e-12, or a bulge that is not finite).
    static std::optional<Arc> fromBulge(Vec2 from, Vec2 to, double bulge);
    static double bulgeForSweep(double sweep) { return std::tan(sweep / 4); }

    Vec2 pointAt(double theta) const { return center + Vec2(std::cos(theta), std::sin(theta)) * radius; }
    // Both ends count as on the arc.
    bool containsAngle(double theta) const;
    // Cubics approximating a bulge arc, one per started quarter turn; one line when degenerate.
    static std::vector<PathSegment> cubics(Vec2 from, Vec2 to, double bulge);

    bool operator==(const Arc&) const = default;
};

// One Bézier control point of a curve: `first` is the segment's c1 (the handle of
// the knot where it starts), otherwise its c2 (the handle of the knot where it ends).
struct HandleRef {
    int segment = 0;
    bool first = true;

    bool operator==(const HandleRef&) const = default;
};

// A start point and a list of segments. Closedness is held by the owner and
// passed in as `closed` to every operation that cares.
//
// Knot 0 is `start`, knot i the end of segment i - 1; segment i runs from knot i
// to knot i + 1. Knot and segment indices handed to the editing operations must
// lie within the curve (callers take them from knots, handles and nearest).
struct PathCurve {
    Vec2 start;
    std::vector<PathSegment> segments;

    PathCurve() = default;
    PathCurve(Vec2 start_, std::vector<PathSegment> segments_) : start(start_), segments(std::move(segments_)) {}
    // Straight lines through the points; closed appends a line back to the first point.
    static PathCurve polyline(const std::vector<Vec2>& points, bool closed);
    static PathCurve circle(Vec2 center, double radius);
    static PathCurve ellipse(Vec2 center, double rx, double ry);
    static PathCurve roundedRectangle(const Rect2& rect, double radius);
    // The curve of a non-rational B-spline, or none; the DXF reader's conversion.
    static std::optional<PathCurve> spline(int degree, std::span<const double> knots, std::span<const Vec2> control);
    // Curves joined end to end within `tolerance`; include CurveChain.h to use the result.
    static std::vector<CurveChain> joinChains(std::vector<PathCurve> pieces, double tolerance);

    Vec2 end() const { return segments.empty() ? start : segments.back().to; }
    bool hasCurves() const;
    Rect2 bounds() const;
    PathCurve transformed(const Transform2D& t) const;
    PathCurve reversed() const;
    // A tolerance that is not positive (or NaN) is taken as 1e-6.
    std::vector<Vec2> flattened(bool closed, double tolerance = curveTolerance) const;
    // How many points flattened gives, worked out without making them.
    std::size_t flattenedSize(double tolerance = curveTolerance) const;
    PathCurve cleaned(double tolerance) const;

    // Knots and the segments that meet at them.
    std::vector<Vec2> knots(bool closed) const;
    int knotCount(bool closed) const;
    Vec2 knot(int i) const;
    Vec2 segmentStart(int i) const;
    std::optional<int> incoming(int knot, bool closed) const;
    std::optional<int> outgoing(int knot, bool closed) const;

    // Knot edits. moveKnot carries the knot's handles along.
    void moveKnot(int knot, Vec2 to, bool closed);
    void split(int segment, double t);
    // None when too few knots would be left to make a curve.
    std::optional<PathCurve> deleting(const std::set<int>& knots, bool closed) const;
    // A tangent arc in place of the corner between two lines; fraction of the shorter line is cut.
    std::optional<PathCurve> rounding(int knot, bool closed, double fraction) const;

    // Handles: the incoming one (c2) before the outgoing one (c1).
    std::vector<HandleRef> handles(int knot, bool closed) const;
    std::optional<Vec2> handlePoint(HandleRef ref) const;
    Vec2 handleKnot(HandleRef ref) const;
    std::optional<HandleRef> opposite(HandleRef ref, bool closed) const;
    // With mirror, the opposite handle turns to point away from `to` and keeps its length.
    void moveHandle(HandleRef ref, Vec2 to, bool mirror, bool closed);
    // The two handles of the knot point in opposite directions within 3°.
    bool isSmooth(HandleRef ref, bool closed) const;

    // Segment conversions. makeCurve returns how many segments now stand in place of segment i.
    int makeCurve(int segment);
    void makeLine(int segment);
    // Makes both sides of the knot cubics with collinear handles.
    void smooth(int knot, bool closed);

    struct Nearest {
        int segment = 0;
        double t = 0;
        Vec2 point;
        double distance = 0; // mm

        bool operator==(const Nearest&) const = default;
    };
    // Ties go to the earliest segment; none without segments.
    std::optional<Nearest> nearest(Vec2 p) const;

    bool operator==(const PathCurve&) const = default;

    nlohmann::json toJson() const;
    // Refuses coordinates past `maxCoordinate` with DecodingError: far beyond
    // any machine, they only make flattening expensive.
    static PathCurve fromJson(const nlohmann::json& j);
    static constexpr double maxCoordinate = 1e6;
};

// Throws DecodingError at `path` when a value is NaN or past maxCoordinate.
void checkCoordinates(const std::vector<double>& values, const std::string& path);

// The flattening functions take a tolerance that is not positive (or NaN) as 1e-6,
// so their output stays bounded.

// Points along a cubic, without its start; the last point is p3. At most 1000 points.
std::vector<Vec2> flattenCubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double tolerance);
std::vector<Vec2> flattenQuad(Vec2 p0, Vec2 p1, Vec2 p2, double tolerance);
// Points along an arc, without its start; none when the radius is not positive or the sweep is 0.
std::vector<Vec2> arcPoints(Vec2 center, double radius, double startAngle, double sweep, double tolerance);
// A closed polygon from angle 0, counter-clockwise, first point not repeated.
std::vector<Vec2> circlePoints(Vec2 center, double radius, double tolerance);
// Parameters in (0, 1) where one coordinate of a cubic has a stationary point.
std::vector<double> cubicExtrema(double p0, double p1, double p2, double p3);

} // namespace quarn

template <> struct std::hash<quarn::PathSegment> {
    std::size_t operator()(const quarn::PathSegment& s) const noexcept;
};
template <> struct std::hash<quarn::Arc> {
    std::size_t operator()(const quarn::Arc& a) const noexcept;
};
template <> struct std::hash<quarn::HandleRef> {
    std::size_t operator()(const quarn::HandleRef& h) const noexcept;
};
template <> struct std::hash<quarn::PathCurve> {
    std::size_t operator()(const quarn::PathCurve& c) const noexcept;
};
