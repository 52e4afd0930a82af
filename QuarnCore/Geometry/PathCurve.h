#pragma once

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"

namespace quarn {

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

// A start point and a list of segments. Closedness is held by the owner and
// passed in as `closed` to every operation that cares.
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

    Vec2 end() const { return segments.empty() ? start : segments.back().to; }
    bool hasCurves() const;
    Rect2 bounds() const;
    PathCurve transformed(const Transform2D& t) const;
    PathCurve reversed() const;
    std::vector<Vec2> flattened(bool closed, double tolerance = curveTolerance) const;
    PathCurve cleaned(double tolerance) const;

    bool operator==(const PathCurve&) const = default;

    nlohmann::json toJson() const;
    static PathCurve fromJson(const nlohmann::json& j);
};

// Points along a cubic, without its start; the last point is p3.
std::vector<Vec2> flattenCubic(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double tolerance);
std::vector<Vec2> flattenQuad(Vec2 p0, Vec2 p1, Vec2 p2, double tolerance);
// Points along an arc, without its start.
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
template <> struct std::hash<quarn::PathCurve> {
    std::size_t operator()(const quarn::PathCurve& c) const noexcept;
};
