/*
 * Holds a path as points with an optional curve, and measures along it by arc length. When a curve
 * is set, the points are normally its flattening: setCurve rebuilds them, while setPoints and a
 * changed closed flag drop the curve. The operations that derive a path return a new one and leave
 * the source alone. PathSampler cleans a point list, sums its segment lengths once, and then
 * answers queries by bringing the distance into range, finding the segment and interpolating.
 */
#include "QuarnCore/Project/VectorPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Geometry/PointList.h"

namespace quarn {

using json::Json;

namespace {

// Drops points within `tolerance` of the last kept one, then a last point that
// returns onto the first; closes the result when it still has a ring's worth.
VectorPath polylineCleaned(const VectorPath& path, bool wasClosed, double tolerance, double closing) {
    std::vector<Vec2> kept;
    kept.reserve(path.points().size());
    for (Vec2 p : path.points()) {
        // Measured from the last kept point, not the last one seen, so many tiny steps still add
        // up: with tolerance 1, points at 0, 0.6 and 1.2 keep 0 and 1.2.
        if (kept.empty() || p.distance(kept.back()) > tolerance) kept.push_back(p);
    }
    bool closingNow = false;
    // More than two points are needed, so a short two-point line is not folded onto its start.
    if (kept.size() > 2 && kept.back().distance(kept.front()) <= closing) {
        kept.pop_back();
        closingNow = true;
    }
    VectorPath out = path;
    out.setCurve(std::nullopt);
    // Even a path that was closed comes out open when fewer than three points remain.
    const bool closed = (wasClosed || closingNow) && kept.size() >= 3;
    out.setPoints(std::move(kept));
    out.setClosed(closed);
    return out;
}

} // namespace

VectorPath::VectorPath(Uuid id_, std::vector<Vec2> points, bool closed, std::optional<Uuid> groupID_)
    : id(id_), groupID(groupID_), closed_(closed), points_(std::move(points)) {}

VectorPath::VectorPath(Uuid id_, PathCurve curve, bool closed, std::optional<Uuid> groupID_)
    : id(id_), groupID(groupID_), closed_(closed) {
    // The closing line must be added before setCurve, so that the flattened points include it.
    if (closed && curve.end().distance(curve.start) > 1e-9) curve.segments.push_back(PathSegment::line(curve.start));
    setCurve(std::move(curve));
}

void VectorPath::setPoints(std::vector<Vec2> points) {
    points_.set(std::move(points));
    // The old curve no longer describes the new points.
    curve_ = {};
}

// Passing none drops the curve but keeps the current points.
void VectorPath::setCurve(std::optional<PathCurve> curve) {
    if (!curve) {
        curve_ = {};
        return;
    }
    // Flatten before the curve is moved from. The result depends on closed_, so callers set that
    // flag first.
    points_.set(curve->flattened(closed_, curveTolerance));
    curve_.set(std::move(curve));
}

void VectorPath::setClosed(bool closed) {
    // An unchanged flag keeps the curve; a change drops it. Methods that keep or replace a curve
    // therefore assign closed_ directly.
    if (closed == closed_) return;
    closed_ = closed;
    curve_ = {};
}

std::vector<Vec2> VectorPath::knots() const {
    if (const auto& k = curve()) return k->knots(closed_);
    return points();
}

PathCurve VectorPath::outline() const {
    if (const auto& k = curve()) return *k;
    return PathCurve::polyline(points(), closed_);
}

Rect2 VectorPath::bounds() const {
    if (const auto& k = curve()) return k->bounds();
    return points::bounds(points());
}

VectorPath VectorPath::transformed(const Transform2D& t) const {
    // The storage is replaced below: sharing it first would only count references up and down.
    VectorPath out;
    out.id = id;
    out.groupID = groupID;
    out.layerID = layerID;
    out.closed_ = closed_;
    std::vector<Vec2> mapped;
    if (const auto& k = curve()) {
        PathCurve moved = k->transformed(t);
        // Moving, turning or mirroring keeps distances, so the flattened points stay as accurate
        // as before and are mapped one by one. Other transforms can magnify the flattening error,
        // so the curve is flattened afresh.
        if (t.isIsometry()) {
            mapped.reserve(points().size());
            for (Vec2 p : points()) mapped.push_back(t.apply(p));
            out.points_.set(std::move(mapped));
            out.curve_.set(std::move(moved));
        } else {
            out.setCurve(std::move(moved));
        }
        return out;
    }
    mapped.reserve(points().size());
    for (Vec2 p : points()) mapped.push_back(t.apply(p));
    out.points_.set(std::move(mapped));
    return out;
}

VectorPath VectorPath::reversed() const {
    VectorPath out = *this;
    if (const auto& k = curve()) {
        out.setCurve(k->reversed());
    } else {
        // A closed list now starts at its former last point, unlike PathSampler::reversed, which
        // keeps the start.
        std::vector<Vec2> r(points().rbegin(), points().rend());
        out.points_.set(std::move(r));
    }
    return out;
}

VectorPath VectorPath::cleaned(double tolerance) const {
    // The gap that counts as closed is at least 1e-4, so a tolerance of 1e-6 still closes a return
    // that misses by 5e-5.
    const double closing = tolerance <= 1e-4 ? 1e-4 : tolerance;
    const auto& original = curve();
    if (!original) return polylineCleaned(*this, closed_, tolerance, closing);

    PathCurve k = original->cleaned(tolerance);
    bool closed = closed_;
    if (!closed) {
        if (k.segments.empty()) return polylineCleaned(*this, false, tolerance, closing);
        // A single segment, or an end too far from the start, stays an open curve.
        if (k.segments.size() < 2 || k.end().distance(k.start) > closing) {
            VectorPath out = *this;
            out.setCurve(std::move(k));
            return out;
        }
        // Snap the return exactly onto the start; a control point that sat on
        // the old end goes with it so the tangent there is kept.
        PathSegment& last = k.segments.back();
        const Vec2 oldEnd = last.to;
        last.to = k.start;
        if (last.isCubic()) {
            if (last.c1 == oldEnd) last.c1 = k.start;
            if (last.c2 == oldEnd) last.c2 = k.start;
        }
        closed = true;
    }
    // Fewer than three straight segments enclose no area, so such a path goes through the point
    // version, which decides whether it can stay closed.
    if (k.hasCurves() || k.segments.size() >= 3) {
        VectorPath out = *this;
        out.closed_ = true;
        out.setCurve(std::move(k));
        return out;
    }
    return polylineCleaned(*this, closed, tolerance, closing);
}

VectorPath VectorPath::withOutline(const PathCurve& outline, bool closed) const {
    VectorPath out = *this;
    out.closed_ = closed;
    // Outlines made only of lines are stored as plain points, with no curve beside them.
    if (outline.hasCurves()) {
        out.setCurve(outline);
    } else {
        out.setPoints(outline.knots(closed));
    }
    return out;
}

bool VectorPath::operator==(const VectorPath& o) const {
    // Identity counts: the same shape under another id is not equal. The lists are compared last,
    // only when the small fields agree.
    return id == o.id && closed_ == o.closed_ && groupID == o.groupID && layerID == o.layerID &&
           points_ == o.points_ && curve_ == o.curve_;
}

Json VectorPath::toJson() const {
    // Built member by member: a path may hold a million points, and the
    // initialiser-list form of an object costs several times as much.
    Json pts = Json::array();
    auto& list = pts.get_ref<Json::array_t&>();
    list.reserve(points().size());
    for (Vec2 p : points()) {
        Json point(Json::value_t::object);
        auto& members = point.get_ref<Json::object_t&>();
        members.emplace("x", json::number(p.x));
        members.emplace("y", json::number(p.y));
        list.push_back(std::move(point));
    }
    Json j = Json::object();
    j["id"] = json::uuid(id);
    j["points"] = std::move(pts);
    j["closed"] = closed_;
    if (groupID) j["groupID"] = json::uuid(*groupID);
    if (const auto& k = curve()) j["curve"] = k->toJson();
    if (layerID) j["layerID"] = json::uuid(*layerID);
    return j;
}

VectorPath VectorPath::fromJson(const Json& j) {
    json::requireObject(j, "VectorPath");
    VectorPath path;
    path.id = json::requireUuid(j, "id");
    // Needed before the curve is set below, since flattening depends on it.
    path.closed_ = json::requireBool(j, "closed");
    path.groupID = json::optionalUuid(j, "groupID");
    path.layerID = json::optionalUuid(j, "layerID");
    std::optional<PathCurve> curve;
    if (const Json* c = json::optional(j, "curve")) curve = PathCurve::fromJson(*c);
    // Stored points are kept as written, even beside a curve they do not match,
    // and spare the reader a flattening.
    if (const Json* p = json::optional(j, "points")) {
        json::requireArray(*p, "points");
        std::vector<Vec2> pts;
        pts.reserve(p->size());
        for (const Json& v : *p) {
            pts.push_back(Vec2::fromJson(v));
            checkCoordinates({pts.back().x, pts.back().y}, "points");
        }
        // Both members are set directly, because setCurve would replace the stored points with a
        // new flattening.
        path.points_.set(std::move(pts));
        if (curve) path.curve_.set(std::move(curve));
    } else {
        // The size is checked before flattening, so an oversized curve is refused before its
        // points are built.
        if (curve && curve->flattenedSize(curveTolerance) > maxFlattenedOnRead)
            throw DecodingError::dataCorrupted("curve", "a path's curve flattens to more than 1,000,000 points");
        path.setCurve(std::move(curve));
    }
    return path;
}

// MARK: PathSampler

PathSampler::PathSampler(const std::vector<Vec2>& pts, bool closed_) {
    // Removes repeated points, which would give segments without length or direction. The id is a
    // throwaway.
    const VectorPath clean = VectorPath(Uuid{}, pts, closed_).cleaned(1e-6);
    points = clean.points();
    // The requested flag, not the cleaned path's: an open list that returns
    // onto its start loses the return and stays open.
    closed = closed_ && points.size() >= 3;
    cumulative.reserve(points.size() + 1);
    // Entry i is the distance from the start to point i, and a closed path gets one more for the
    // segment back. A unit square gives 0, 1, 2, 3, 4 closed and 0, 1, 2, 3 open. Even an empty
    // path has the leading 0.
    cumulative.push_back(0);
    for (std::size_t i = 1; i < points.size(); ++i)
        cumulative.push_back(cumulative.back() + points[i].distance(points[i - 1]));
    if (closed) cumulative.push_back(cumulative.back() + points.front().distance(points.back()));
}

// Closed paths wrap and open ones clamp. On a closed length of 4, -1 becomes 3 and 5 becomes 1;
// fmod keeps the sign of s, hence the added total.
double PathSampler::normalized(double s) const {
    const double total = length();
    if (cumulative.empty() || !(total > 1e-12)) return 0;
    if (closed) {
        double r = std::fmod(s, total);
        if (r < 0) r += total;
        return r;
    }
    if (s <= 0) return 0;
    if (s > total) return total;
    return s;
}

// Binary search for the first segment whose end is not before s. A distance exactly on a corner
// belongs to the segment arriving there: on the unit square, 1 gives segment 0 and 2.5 gives
// segment 2.
std::size_t PathSampler::segmentAt(double s) const {
    const std::size_t m = cumulative.size();
    if (m < 3) return 0;
    std::size_t lo = 0, hi = m - 2;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (s > cumulative[mid + 1]) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

std::pair<Vec2, Vec2> PathSampler::endpoints(std::size_t i) const {
    const std::size_t n = points.size();
    // The modulo joins the last point to the first for the closing segment: with four points,
    // segment 3 runs from 3 to 0. The list must not be empty.
    return {points[i % n], points[(i + 1) % n]};
}

Vec2 PathSampler::pointAt(double s) const {
    if (points.empty()) return {0, 0};
    if (points.size() == 1) return points.front();
    const double sn = normalized(s);
    const std::size_t i = segmentAt(sn);
    const auto [a, b] = endpoints(i);
    const double len = cumulative[i + 1] - cumulative[i];
    double u = 0;
    // A segment with almost no length would divide by nearly zero, so its start is used.
    if (len > 1e-12) u = std::clamp((sn - cumulative[i]) / len, 0.0, 1.0);
    return a + (b - a) * u;
}

Vec2 PathSampler::tangentAt(double s) const {
    if (points.size() < 2) return {1, 0};
    const std::size_t m = cumulative.size();
    const std::size_t segments = m - 1;
    std::size_t i = segmentAt(normalized(s));
    // Steps past segments too short to have a direction, at most once round. At a corner the
    // result is the direction of arrival.
    for (std::size_t step = 0; step < m - 1; ++step) {
        if (cumulative[i + 1] - cumulative[i] > 1e-12) break;
        i = (i + 1) % segments;
    }
    const auto [a, b] = endpoints(i);
    const Vec2 d = b - a;
    const double len = d.length();
    return len > 1e-12 ? d / len : Vec2{1, 0};
}

double PathSampler::arcNearest(Vec2 q) const {
    if (points.size() < 2) return 0;
    double best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < cumulative.size(); ++i) {
        const auto [a, b] = endpoints(i);
        const Vec2 d = b - a;
        const double len2 = d.lengthSquared();
        double u = 0;
        // The clamp keeps the projection of q within the segment, so beyond its ends the nearest
        // corner counts.
        if (len2 > 1e-18) u = std::clamp((q - a).dot(d) / len2, 0.0, 1.0);
        const double dist = (a + d * u - q).length();
        // Strictly less, so a tie goes to the earlier segment: the centre of a unit square gives
        // 0.5, halfway along the first side.
        if (dist < bestDistance) {
            bestDistance = dist;
            best = cumulative[i] + u * (cumulative[i + 1] - cumulative[i]);
        }
    }
    return best;
}

PathSampler PathSampler::reversed() const {
    if (!closed) return PathSampler(std::vector<Vec2>(points.rbegin(), points.rend()), false);
    std::vector<Vec2> r;
    r.reserve(points.size());
    // Keeps the starting point: A B C D becomes A D C B, so distance 0 stays at the same place.
    r.push_back(points.front());
    r.insert(r.end(), points.rbegin(), points.rend() - 1);
    return PathSampler(r, true);
}

} // namespace quarn

std::size_t std::hash<quarn::VectorPath>::operator()(const quarn::VectorPath& p) const noexcept {
    quarn::Hasher h;
    h.addHashed(p.id).add(p.closed()).add(p.groupID).add(p.layerID).add(p.points());
    // Mixes in the curve's presence before its content; these are the fields equality compares.
    h.add(p.curve().has_value());
    if (p.curve()) h.addHashed(*p.curve());
    return h.value();
}
