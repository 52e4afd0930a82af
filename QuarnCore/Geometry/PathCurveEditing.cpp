/*
 * Measures and edits paths stored as a start point plus segments that each hold only their end, so
 * a segment's own methods need the previous end passed in. PathCurve supplies that point through
 * knot and finds a knot's neighbouring segments through incoming and outgoing. Closedness is not
 * stored: callers pass it, and it decides whether the last segment leads into knot 0. Splitting,
 * and turning arcs into cubics, can insert segments and shift later indices. deleting and rounding
 * build a new curve, while the other edits work in place.
 */
#include <algorithm>
#include <numbers>

#include "QuarnCore/Geometry/PathCurve.h"

namespace quarn {

namespace {

using std::numbers::pi;

// cos 177°: handles this close to opposite count as one tangent.
constexpr double smoothCosine = -0.9986295347545738;
// Corners shorter or straighter than these cannot be rounded.
constexpr double roundingMinLength = 1e-9;
constexpr double roundingMinAngle = 1e-6;
// A smoothed handle never collapses onto its knot.
constexpr double smoothMinHandle = 1e-6;
constexpr int nearestCoarseSamples = 32;
constexpr int nearestRefineSteps = 30;

Vec2 cubicPoint(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    const double v = 1 - t;
    return p0 * (v * v * v) + p1 * (3 * v * v * t) + p2 * (3 * v * t * t) + p3 * (t * t * t);
}

double lineParameter(Vec2 s, Vec2 to, Vec2 p) {
    const Vec2 d = to - s;
    const double len2 = d.lengthSquared();
    if (!(len2 > 0)) return 0;
    return std::clamp((p - s).dot(d) / len2, 0.0, 1.0);
}

// A cubic for one end of a merged run; a segment that stays a line (a degenerate
// arc) takes the handles of a straight cubic so the merge still has some.
PathSegment runCubic(const PathSegment& s, Vec2 from) {
    PathSegment c = s.asCubic(from);
    if (!c.isCubic()) c = PathSegment::line(c.to).asCubic(from);
    return c;
}

} // namespace

// Segment operations

Vec2 PathSegment::point(Vec2 from, double t) const {
    switch (kind) {
    case Kind::line: return from.lerp(to, t);
    case Kind::arc:
        // Without a circle for this bulge the segment is treated as its chord, as it is in split
        // and nearestParameter, so the three agree on what t means.
        if (const auto a = Arc::fromBulge(from, to, bulge)) return a->pointAt(a->startAngle + t * a->sweep);
        return from.lerp(to, t);
    case Kind::cubic: return cubicPoint(from, c1, c2, to, t);
    }
    return to;
}

std::pair<PathSegment, PathSegment> PathSegment::split(Vec2 from, double t) const {
    switch (kind) {
    case Kind::line: break;
    case Kind::arc:
        if (const auto a = Arc::fromBulge(from, to, bulge)) {
            // A bulge is the tangent of a quarter of the sweep, so the angle is shared out before
            // the tangent is taken. A half circle, bulge 1, cut at t = 0.5 gives two arcs of bulge
            // tan(22.5°), about 0.414, not 0.5.
            return {arc(point(from, t), std::tan(t * a->sweep / 4)), arc(to, std::tan((1 - t) * a->sweep / 4))};
        }
        break;
    case Kind::cubic: {
        // Repeated interpolation (de Casteljau) gives the handles of both halves. p012, m and p123
        // lie on one line, so the new knot has no corner.
        const Vec2 p01 = from + (c1 - from) * t;
        const Vec2 p12 = c1 + (c2 - c1) * t;
        const Vec2 p23 = c2 + (to - c2) * t;
        const Vec2 p012 = p01 + (p12 - p01) * t;
        const Vec2 p123 = p12 + (p23 - p12) * t;
        const Vec2 m = p012 + (p123 - p012) * t;
        return {cubic(p01, p012, m), cubic(p123, p23, to)};
    }
    }
    return {line(from.lerp(to, t)), line(to)};
}

double PathSegment::nearestParameter(Vec2 s, Vec2 p) const {
    switch (kind) {
    case Kind::line: return lineParameter(s, to, p);
    case Kind::arc: {
        const auto a = Arc::fromBulge(s, to, bulge);
        if (!a) return lineParameter(s, to, p);
        // Angle from the arc's start to p, measured in the direction of travel and wrapped to
        // start at 0. With a start angle of 0, a sweep of -90° and p at -45°, it becomes 45° and
        // the result is 0.5.
        double offset = std::atan2(p.y - a->center.y, p.x - a->center.x) - a->startAngle;
        if (a->sweep < 0) offset = -offset;
        offset = std::fmod(offset, 2 * pi);
        if (offset < 0) offset += 2 * pi;
        if (std::abs(a->sweep) >= offset) return offset / std::abs(a->sweep);
        return (p - s).length() <= (p - to).length() ? 0 : 1;
    }
    case Kind::cubic: {
        auto dist2 = [&](double t) { return (cubicPoint(s, c1, c2, to, t) - p).lengthSquared(); };
        double best = 0;
        double bestD = dist2(0);
        // A cubic can have several local minima, so coarse samples pick the region first; squared
        // distances rank the same without a root.
        for (int i = 1; i <= nearestCoarseSamples; ++i) {
            const double t = static_cast<double>(i) / nearestCoarseSamples;
            const double d = dist2(t);
            if (d < bestD) {
                bestD = d;
                best = t;
            }
        }
        double lo = std::max(best - 1.0 / nearestCoarseSamples, 0.0);
        double hi = std::min(best + 1.0 / nearestCoarseSamples, 1.0);
        // Each step drops a third of the bracket, so a width of 1/16 shrinks to about 3e-7. This
        // relies on a single minimum within the bracket.
        for (int i = 0; i < nearestRefineSteps; ++i) {
            const double m1 = lo + (hi - lo) / 3;
            const double m2 = lo + 2 * (hi - lo) / 3;
            if (dist2(m1) < dist2(m2))
                hi = m2;
            else
                lo = m1;
        }
        return (lo + hi) / 2;
    }
    }
    return 0;
}

PathSegment PathSegment::asCubic(Vec2 from) const {
    switch (kind) {
    case Kind::line: return cubic(from + (to - from) / 3, from + (to - from) * 2 / 3, to);
    case Kind::cubic: return *this;
    case Kind::arc: {
        const std::vector<PathSegment> pieces = Arc::cubics(from, to, bulge);
        // Several pieces are reduced to one cubic with the outermost handles: the end tangents
        // survive, but the shape between is not the arc's. makeCurve keeps the pieces instead.
        if (pieces.size() >= 2 && pieces.front().isCubic() && pieces.back().isCubic())
            return cubic(pieces.front().c1, pieces.back().c2, to);
        return pieces.front();
    }
    }
    return *this;
}

// The bulge is carried over as it is, so f has to move, rotate or uniformly scale the plane for
// arcs to come out exact. Mapping the handles is exact for any affine f.
PathSegment PathSegment::mapped(const std::function<Vec2(Vec2)>& f) const {
    switch (kind) {
    case Kind::line: return line(f(to));
    case Kind::arc: return arc(f(to), bulge);
    case Kind::cubic: {
        const Vec2 a = f(c1);
        const Vec2 b = f(c2);
        return cubic(a, b, f(to));
    }
    }
    return *this;
}

// Knots

std::vector<Vec2> PathCurve::knots(bool closed) const {
    std::vector<Vec2> out;
    out.reserve(segments.size() + 1);
    out.push_back(start);
    for (const PathSegment& s : segments) out.push_back(s.to);
    if (closed && out.size() > 1) out.pop_back();
    return out;
}

int PathCurve::knotCount(bool closed) const { return static_cast<int>(segments.size()) + (closed ? 0 : 1); }

Vec2 PathCurve::knot(int i) const { return i == 0 ? start : segments[static_cast<std::size_t>(i - 1)].to; }

Vec2 PathCurve::segmentStart(int i) const { return knot(i); }

std::optional<int> PathCurve::incoming(int k, bool closed) const {
    if (k > 0) return k - 1;
    if (k == 0 && closed && !segments.empty()) return static_cast<int>(segments.size()) - 1;
    return std::nullopt;
}

// Closedness makes no difference here: a closed curve has as many knots as segments, and an open
// curve's extra last knot falls past the range and gets nothing.
std::optional<int> PathCurve::outgoing(int k, bool) const {
    if (k >= 0 && k < static_cast<int>(segments.size())) return k;
    return std::nullopt;
}

// Knot edits

void PathCurve::moveKnot(int k, Vec2 to, bool closed) {
    // Taken before anything is written, as the writes below change what knot(k) returns. Handles
    // move by the same offset, so they keep their position relative to the knot.
    const Vec2 d = to - knot(k);
    if (const auto in = incoming(k, closed)) {
        PathSegment& s = segments[static_cast<std::size_t>(*in)];
        s.to = to;
        if (s.isCubic()) s.c2 += d;
    }
    if (const auto out = outgoing(k, closed)) {
        PathSegment& s = segments[static_cast<std::size_t>(*out)];
        if (s.isCubic()) s.c1 += d;
    }
    // On a closed curve the last segment's end was set above, so both copies of this point stay
    // equal.
    if (k == 0) start = to;
}

void PathCurve::split(int i, double t) {
    const auto halves = segments[static_cast<std::size_t>(i)].split(segmentStart(i), t);
    segments[static_cast<std::size_t>(i)] = halves.first;
    segments.insert(segments.begin() + i + 1, halves.second);
}

std::optional<PathCurve> PathCurve::deleting(const std::set<int>& removed, bool closed) const {
    const int n = knotCount(closed);
    const int m = static_cast<int>(segments.size());
    std::vector<int> kept;
    for (int i = 0; i < n; ++i)
        if (!removed.count(i)) kept.push_back(i);
    // Also returns early for a curve without segments, so the modulo by m below never divides by
    // zero.
    if (kept.size() < 2) return std::nullopt;
    if (closed && kept.size() == 2 &&
        std::all_of(segments.begin(), segments.end(), [](const PathSegment& s) { return s.isLine(); }))
        return std::nullopt; // two points enclose nothing without a curved side

    // Each run joins two neighbouring survivors by knot number. The closing run adds n so that its
    // end stays above its start: with 5 knots and {1, 3} kept, the runs are (1, 3) and (3, 6), the
    // second covering segments 3, 4 and 0.
    std::vector<std::pair<int, int>> runs;
    for (std::size_t j = 0; j + 1 < kept.size(); ++j) runs.emplace_back(kept[j], kept[j + 1]);
    if (closed) runs.emplace_back(kept.back(), kept.front() + n);

    PathCurve out;
    out.start = knot(kept.front());
    out.segments.reserve(runs.size());
    for (const auto& [a, b] : runs) {
        const int first = a % m;
        if (b - a == 1) {
            out.segments.push_back(segments[static_cast<std::size_t>(first)]);
            continue;
        }
        bool allLines = true;
        for (int i = a; i < b; ++i) allLines = allLines && segments[static_cast<std::size_t>(i % m)].isLine();
        if (allLines) {
            out.segments.push_back(PathSegment::line(knot(b % n)));
            continue;
        }
        // A run with a curve in it becomes one cubic that leaves along the first segment and
        // arrives along the last.
        const int last = (b - 1) % m;
        const PathSegment head = runCubic(segments[static_cast<std::size_t>(first)], segmentStart(first));
        const PathSegment tail = runCubic(segments[static_cast<std::size_t>(last)], segmentStart(last));
        out.segments.push_back(PathSegment::cubic(head.c1, tail.c2, tail.to));
    }
    return out;
}

std::optional<PathCurve> PathCurve::rounding(int k, bool closed, double fraction) const {
    const auto in = incoming(k, closed);
    const auto out = outgoing(k, closed);
    if (!in || !out || *in == *out) return std::nullopt;
    const PathSegment& inSeg = segments[static_cast<std::size_t>(*in)];
    const PathSegment& outSeg = segments[static_cast<std::size_t>(*out)];
    if (!inSeg.isLine() || !outSeg.isLine()) return std::nullopt;

    const Vec2 o = knot(k);
    const Vec2 r = segmentStart(*in);
    const double u = (r - o).length();
    const Vec2 v = outSeg.to - o;
    const double w = v.length();
    if (u <= roundingMinLength || w <= roundingMinLength) return std::nullopt;
    const Vec2 back = o - r;
    const double theta = std::atan2(back.cross(v), back.dot(v));
    if (std::abs(theta) <= roundingMinAngle) return std::nullopt;

    // Equal cuts on both sides let a single arc touch both lines. With sides of 4 and 8 and a
    // fraction of 0.25 the cut is 1; a right-angle turn then gives a bulge of about 0.414 in size,
    // its sign following the turn. The fraction has to stay within 0 to 1, or the cut passes a
    // neighbouring knot.
    const double cut = fraction * std::min(u, w);
    const Vec2 p1 = o + (r - o) / u * cut;
    const Vec2 p2 = o + v / w * cut;
    PathCurve result = *this;
    result.segments[static_cast<std::size_t>(*in)].to = p1;
    result.segments.insert(result.segments.begin() + *in + 1, PathSegment::arc(p2, std::tan(theta / 4)));
    if (k == 0) result.start = p2; // the old corner is no longer on the curve
    return result;
}

// Handles

std::vector<HandleRef> PathCurve::handles(int k, bool closed) const {
    // Order matters: smooth expects the incoming handle first and the outgoing one second.
    std::vector<HandleRef> out;
    if (const auto in = incoming(k, closed); in && segments[static_cast<std::size_t>(*in)].isCubic())
        out.push_back({*in, false});
    if (const auto o = outgoing(k, closed); o && segments[static_cast<std::size_t>(*o)].isCubic())
        out.push_back({*o, true});
    return out;
}

std::optional<Vec2> PathCurve::handlePoint(HandleRef ref) const {
    if (ref.segment < 0 || ref.segment >= static_cast<int>(segments.size())) return std::nullopt;
    const PathSegment& s = segments[static_cast<std::size_t>(ref.segment)];
    if (!s.isCubic()) return std::nullopt;
    return ref.first ? s.c1 : s.c2;
}

Vec2 PathCurve::handleKnot(HandleRef ref) const {
    return ref.first ? segmentStart(ref.segment) : segments[static_cast<std::size_t>(ref.segment)].to;
}

std::optional<HandleRef> PathCurve::opposite(HandleRef ref, bool closed) const {
    // A second handle belongs to the knot at its segment's end. On a closed curve that wraps: with
    // 4 segments, the second handle of segment 3 sits at knot 0.
    int k = ref.first ? ref.segment : ref.segment + 1;
    if (closed && !segments.empty()) k %= static_cast<int>(segments.size());
    for (const HandleRef& h : handles(k, closed))
        if (h != ref) return h;
    return std::nullopt;
}

void PathCurve::moveHandle(HandleRef ref, Vec2 to, bool mirror, bool closed) {
    if (!handlePoint(ref)) return;
    PathSegment& s = segments[static_cast<std::size_t>(ref.segment)];
    (ref.first ? s.c1 : s.c2) = to;
    if (!mirror) return;
    const auto opp = opposite(ref, closed);
    if (!opp) return;
    const auto oldPoint = handlePoint(*opp);
    if (!oldPoint) return;
    const Vec2 k = handleKnot(ref);
    if (to == k) return;
    // Only the direction is mirrored; the opposite handle keeps its length. For a knot at (0, 0),
    // a handle moved to (3, 4) and an opposite one at (-2, 0), the latter goes to (-1.2, -1.6).
    PathSegment& o = segments[static_cast<std::size_t>(opp->segment)];
    (opp->first ? o.c1 : o.c2) = k + (k - to).normalized() * (*oldPoint - k).length();
}

bool PathCurve::isSmooth(HandleRef ref, bool closed) const {
    const auto opp = opposite(ref, closed);
    if (!opp) return false;
    const auto p = handlePoint(ref);
    const auto q = handlePoint(*opp);
    if (!p || !q) return false;
    const Vec2 k = handleKnot(ref);
    const Vec2 a = (*p - k).normalized();
    const Vec2 b = (*q - k).normalized();
    if (a == Vec2::zero || b == Vec2::zero) return false;
    return a.dot(b) < smoothCosine;
}

// Conversions

int PathCurve::makeCurve(int i) {
    PathSegment& s = segments[static_cast<std::size_t>(i)];
    switch (s.kind) {
    case PathSegment::Kind::line: s = s.asCubic(segmentStart(i)); return 1;
    case PathSegment::Kind::cubic: return 1;
    case PathSegment::Kind::arc: {
        const std::vector<PathSegment> pieces = Arc::cubics(segmentStart(i), s.to, s.bulge);
        segments[static_cast<std::size_t>(i)] = pieces.front();
        segments.insert(segments.begin() + i + 1, pieces.begin() + 1, pieces.end());
        return static_cast<int>(pieces.size());
    }
    }
    return 1;
}

void PathCurve::makeLine(int i) { segments[static_cast<std::size_t>(i)] = PathSegment::line(segments[static_cast<std::size_t>(i)].to); }

void PathCurve::smooth(int k, bool closed) {
    // The outgoing side goes first because pieces inserted there leave index k - 1 valid.
    if (k < static_cast<int>(segments.size())) makeCurve(k);
    if (k > 0) {
        // An incoming arc may have become several cubics, moving the knot along.
        k += makeCurve(k - 1) - 1;
    } else if (closed && !segments.empty()) {
        makeCurve(static_cast<int>(segments.size()) - 1);
    }
    const std::vector<HandleRef> hs = handles(k, closed);
    if (hs.size() != 2 || hs[0].first || !hs[1].first) return;
    const Vec2 q = knot(k);
    const Vec2 hIn = *handlePoint(hs[0]);
    const Vec2 hOut = *handlePoint(hs[1]);
    // Average of the incoming and outgoing directions. With q at (0, 0), hIn at (-2, 0) and hOut
    // at (0, 3) it is about (0.71, 0.71), and the handles keep their lengths 2 and 3. Opposed
    // directions cancel out; the handles then stay put, though the segments are already converted.
    const Vec2 n = ((hOut - q).normalized() + (q - hIn).normalized()).normalized();
    if (n == Vec2::zero) return;
    segments[static_cast<std::size_t>(hs[0].segment)].c2 = q - n * std::max((hIn - q).length(), smoothMinHandle);
    segments[static_cast<std::size_t>(hs[1].segment)].c1 = q + n * std::max((hOut - q).length(), smoothMinHandle);
}

// Nearest point

std::optional<PathCurve::Nearest> PathCurve::nearest(Vec2 p) const {
    std::optional<Nearest> best;
    for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
        const PathSegment& s = segments[static_cast<std::size_t>(i)];
        const Vec2 from = segmentStart(i);
        const double t = s.nearestParameter(from, p);
        const Vec2 point = s.point(from, t);
        const double d = (point - p).length();
        // An exact tie goes to the lower segment index; a curve without segments returns nothing.
        if (!best || d < best->distance) best = Nearest{i, t, point, d};
    }
    return best;
}

} // namespace quarn
