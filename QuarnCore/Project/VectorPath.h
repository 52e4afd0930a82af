#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn {

// One vector shape of the design. Its points are always the flattened curve
// (with the path's own `closed` flag and curveTolerance) while it has one; the
// setters keep that true. Points and curve share storage between copies.
class VectorPath {
public:
    Uuid id;
    std::optional<Uuid> groupID;
    std::optional<Uuid> layerID; // absent or unknown: the project's first layer

    VectorPath() = default;
    // A polyline path without curve.
    VectorPath(Uuid id, std::vector<Vec2> points, bool closed, std::optional<Uuid> groupID = std::nullopt);
    // A path from an outline; a closed outline that does not end at its start
    // gets a line back to it.
    VectorPath(Uuid id, PathCurve curve, bool closed, std::optional<Uuid> groupID = std::nullopt);

    const std::vector<Vec2>& points() const { return points_.get(); }
    // Makes the path a plain polyline: the curve is removed.
    void setPoints(std::vector<Vec2> points);

    // Changes the points in place; the path becomes a plain polyline.
    template <class F> void modifyPoints(F&& change) {
        change(points_.mutate());
        curve_ = {};
    }

    const std::optional<PathCurve>& curve() const { return curve_.get(); }
    // A curve replaces the points by its flattening; none keeps the points.
    void setCurve(std::optional<PathCurve> curve);

    // Changes the curve in place; a resulting curve is flattened again.
    template <class F> void modifyCurve(F&& change) {
        std::optional<PathCurve> k = curve();
        change(k);
        setCurve(std::move(k));
    }

    bool closed() const { return closed_; }
    // Changing the flag removes the curve and keeps the points; the same value keeps both.
    void setClosed(bool closed);

    // Node points: the curve's knots when there is a curve, else the points.
    std::vector<Vec2> knots() const;
    // The curve, or the polyline through the points (closing line included when closed).
    PathCurve outline() const;
    Rect2 bounds() const;

    // Under an isometry the stored points are mapped one by one, not flattened again.
    VectorPath transformed(const Transform2D& t) const;
    VectorPath reversed() const;
    // Without degenerate pieces, and closed when it comes back to its start.
    VectorPath cleaned(double tolerance) const;
    // A copy with a new outline; an outline of straight lines only becomes points.
    VectorPath withOutline(const PathCurve& outline, bool closed) const;

    bool operator==(const VectorPath& o) const;

    // The storage of the points and curve, held: while it is, a path holding
    // the same storage has this geometry without its points being read.
    struct Storage {
        Cow<std::vector<Vec2>> points;
        Cow<std::optional<PathCurve>> curve;
    };
    Storage storage() const { return {points_, curve_}; }
    bool holds(const Storage& s) const { return points_.sharesStorageWith(s.points) && curve_.sharesStorageWith(s.curve); }

    nlohmann::json toJson() const;
    // A curve stored without its points is flattened here, at most
    // `maxFlattenedOnRead` points; coordinates past PathCurve::maxCoordinate
    // are refused. Throws DecodingError.
    static VectorPath fromJson(const nlohmann::json& j);
    static constexpr std::size_t maxFlattenedOnRead = 1'000'000;
    // The same for all paths of one project file together.
    static constexpr std::size_t maxFlattenedPerFile = 4'000'000;

private:
    bool closed_ = false;
    Cow<std::vector<Vec2>> points_;
    Cow<std::optional<PathCurve>> curve_;
};

// Arc-length sampling of a polyline, for laying text along a path.
struct PathSampler {
    std::vector<Vec2> points; // cleaned
    bool closed = false;
    // Distance along the path at each vertex; a closed sampler has one more
    // entry, the length of the whole ring.
    std::vector<double> cumulative;

    PathSampler() : cumulative{0} {}
    PathSampler(const std::vector<Vec2>& points, bool closed);
    explicit PathSampler(const VectorPath& path) : PathSampler(path.points(), path.closed()) {}

    double length() const { return cumulative.empty() ? 0 : cumulative.back(); }
    // Wrapped into the ring when closed, clamped to [0, length] when open.
    double normalized(double s) const;
    Vec2 pointAt(double s) const;
    // A unit vector; (1, 0) where the path has no direction.
    Vec2 tangentAt(double s) const;
    // Distance along the path of the point nearest q; the earlier segment wins a tie.
    double arcNearest(Vec2 q) const;
    PathSampler reversed() const;

    bool operator==(const PathSampler&) const = default;

private:
    std::size_t segmentAt(double s) const;
    std::pair<Vec2, Vec2> endpoints(std::size_t i) const;
};

} // namespace quarn

template <> struct std::hash<quarn::VectorPath> {
    std::size_t operator()(const quarn::VectorPath& p) const noexcept;
};
