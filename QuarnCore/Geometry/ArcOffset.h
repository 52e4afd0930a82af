#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// The exact offsetter: closed outlines of lines and circular arcs, offset into
// lines and arcs again (an offset arc keeps its centre). Lengths in mm, angles
// in radians, counter-clockwise positive.
namespace ArcOffset {

// One line or circular-arc piece. A piece is an arc exactly when r > 0; a line
// carries zeros in c, r, a0 and sweep. For an arc, a and b are the points at a0
// and a0 + sweep up to rounding: cut points are stored exactly while the angles
// stay computed. Parameter t runs from 0 at a to 1 at b.
struct Piece {
    Vec2 a;            // start point
    Vec2 b;            // end point
    Vec2 c;            // centre of an arc
    double r = 0;      // radius, mm; 0 for a line
    double a0 = 0;     // angle of the start seen from the centre
    double sweep = 0;  // signed angle swept from a0

    static Piece line(Vec2 from, Vec2 to) { return {from, to, {}, 0, 0, 0}; }
    // The arc of one bulge segment; a line piece where the bulge gives no arc.
    static Piece from(Vec2 start, Vec2 end, double bulge);

    bool isArc() const { return r > 0; }
    // Arc: |sweep|·r; line: |b − a|.
    double length() const;
    Rect2 bounds() const;
    // Unit tangents in travel direction; (0, 0) for a line of zero length.
    Vec2 startTangent() const;
    Vec2 endTangent() const;
    // Not clamped; a point a hair before an arc's start reads slightly negative.
    double parameter(Vec2 p) const;
    bool spans(Vec2 p) const {
        const double t = parameter(p);
        return t >= 0 && t <= 1;
    }
    // Of an arc, the parameter of the point seen from the centre at an
    // angle, as parameter gives it from the angle it finds.
    double parameterAt(double angle) const;
    bool spansAngle(double angle) const {
        const double t = parameterAt(angle);
        return t >= 0 && t <= 1;
    }
    Vec2 pointAt(double t) const;
    // Distance from p to the piece itself (not its carrier).
    double distance(Vec2 p) const;
    Piece reversed() const;

    bool operator==(const Piece&) const = default;
};

using Chain = std::vector<Piece>;

struct Intersection {
    Vec2 point;
    double t1 = 0; // parameter on the first piece, clamped to [0, 1]
    double t2 = 0; // parameter on the second piece, clamped to [0, 1]

    bool operator==(const Intersection&) const = default;
};

// A closed chain of the curve; an open curve is closed by a straight piece.
// Pieces not longer than 1e-9 are dropped; cubics become biarcs within tolerance.
Chain pieces(const PathCurve& curve, double tolerance);
// Biarcs approximating a cubic, halving it where one biarc misses the tolerance,
// down to depth 14 where a half becomes a line piece. Pass depth 0.
Chain biarcs(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3, double tolerance, int depth = 0);
// One or two pieces from p0 to p1 with the given unit end tangents; empty when
// no biarc exists.
Chain biarc(Vec2 p0, Vec2 t0, Vec2 p1, Vec2 t1);
// Up to two values held in place: the clean-up asks for the crossings of
// millions of pairs, and a heap block for each would cost more than the maths.
template <class T> struct AtMostTwo {
    T items[2]{};
    int count = 0;

    void push(const T& v) { items[count++] = v; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    std::size_t size() const { return static_cast<std::size_t>(count); }
    bool empty() const { return count == 0; }
};

// Crossings of the carriers: the full circle of an arc, the infinite line of a line.
// Coincident carriers never cross.
std::vector<Vec2> carrierIntersections(const Piece& p, const Piece& q);
AtMostTwo<Vec2> carrierCrossings(const Piece& p, const Piece& q);
std::vector<Intersection> intersections(const Piece& p, const Piece& q);
// The same with the pieces' bounds already at hand.
std::vector<Intersection> intersections(const Piece& p, const Rect2& pBounds, const Piece& q, const Rect2& qBounds);
AtMostTwo<Intersection> crossings(const Piece& p, const Rect2& pBounds, const Piece& q, const Rect2& qBounds);
// The chain as a curve of lines and bulge arcs; the chain must not be empty.
PathCurve curve(const Chain& chain);
Chain reversed(const Chain& chain);
// Every piece moved to its left by e (right for e < 0), outer corners closed by
// arcs about the corner, inner corners trimmed. May still cross itself.
Chain rawOffset(const Chain& chain, double e);

enum class Failure {
    badDistance,  // zero, infinite or not a number
    mixedStretch, // a stretch is partly at the full distance and partly closer
    unclosed,     // surviving stretches do not close up
    crossingInput, // outlines cross, touch or overlap, or the result's area or orientation is impossible
};

// A point quantised to a 1e-6 mm grid, halves away from zero.
struct Key {
    std::int64_t x = 0;
    std::int64_t y = 0;

    Key() = default;
    explicit Key(Vec2 p);

    bool operator==(const Key&) const = default;
};

// Uniform-grid spatial hash of pieces by their bounds.
class PieceIndex {
public:
    PieceIndex() = default;
    // The cell is raised to at least 1e-6.
    PieceIndex(std::vector<Piece> pieces, double cell);

    const std::vector<Piece>& pieces() const { return pieces_; }
    // Bounds of piece i, kept from construction.
    const Rect2& bounds(std::size_t i) const { return bounds_[i]; }
    double cell() const { return cell_; }
    Vec2 origin() const { return origin_; }

    // Indices of the pieces whose bounds touch the cells of the rectangle, each
    // once, in order of first appearance.
    std::vector<std::uint32_t> candidates(const Rect2& rect) const;
    // Calls f with the same indices in the same order, without building a list:
    // `seen` is the caller's scratch, kept between calls.
    struct Seen {
        std::vector<std::uint32_t> at;
        std::uint32_t stamp = 0;
    };
    template <class F> void forEachCandidate(const Rect2& rect, Seen& seen, const F& f) const;
    // True when no indexed piece is closer to p than x.
    bool distance(Vec2 p, double x) const;
    // distance() of three points at once, as one walk over the cells they share.
    bool distance(const std::array<Vec2, 3>& points, double x) const;

private:
    struct CellRange {
        std::int64_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
    };
    // The cells of a rectangle, i outer and j inner (cell key i·2,000,003 + j);
    // none when it spans more than 100,000 cells on an axis or lies outside the
    // grid's range.
    CellRange cells(const Rect2& rect) const;
    // Bucket of a cell as a range of items_; empty when the cell holds nothing.
    std::pair<const std::uint32_t*, const std::uint32_t*> bucket(std::int64_t i, std::int64_t j) const;

    std::vector<Piece> pieces_;
    std::vector<Rect2> bounds_;
    double cell_ = 1e-6;
    Vec2 origin_;
    // Buckets stored back to back: bucket s is items_[starts_[s], starts_[s + 1]).
    // Slots are laid out densely over the occupied cells when that is small,
    // else found through slotOfKey_.
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> items_;
    bool dense_ = true;
    std::int64_t iMin_ = 0, jMin_ = 0, ni_ = 0, nj_ = 0;
    std::unordered_map<std::int64_t, std::uint32_t> slotOfKey_;
};

template <class F> void PieceIndex::forEachCandidate(const Rect2& rect, Seen& seen, const F& f) const {
    const CellRange r = cells(rect);
    if (r.i0 == r.i1 && r.j0 == r.j1) {
        // One bucket holds each index once.
        const auto [first, last] = bucket(r.i0, r.j0);
        for (const std::uint32_t* it = first; it != last; ++it) f(*it);
        return;
    }
    if (seen.at.size() != pieces_.size() || ++seen.stamp == 0) {
        seen.at.assign(pieces_.size(), 0);
        seen.stamp = 1;
    }
    for (std::int64_t i = r.i0; i <= r.i1; ++i)
        for (std::int64_t j = r.j0; j <= r.j1; ++j) {
            const auto [first, last] = bucket(i, j);
            for (const std::uint32_t* it = first; it != last; ++it)
                if (seen.at[*it] != seen.stamp) {
                    seen.at[*it] = seen.stamp;
                    f(*it);
                }
        }
}

struct CleanupResult {
    std::vector<Chain> chains;
    std::optional<Failure> failure;
};

struct RegionResult {
    std::vector<PathCurve> outlines;
    std::optional<Failure> failure;
};

// Cuts the raw offset loops wherever two pieces cross and keeps the stretches
// that keep at least the distance from the input and lie on the requested side
// (inside for keepInside), stitched into closed chains.
CleanupResult cleanup(const std::vector<Chain>& raw, double distance, const PieceIndex& original, double eps,
                      bool keepInside, const std::function<bool(Vec2)>& insides);

// Offsets a region of closed outlines (nesting decides holes, not direction) by a
// signed distance in mm: positive grows it. Cubics become biarcs within
// bezierTolerance (mm); the result holds lines and arcs only, outer outlines
// counter-clockwise and holes clockwise. Parts that vanish, and remnants under
// 0.000625 mm², are simply absent. Fails rather than return a doubtful outline:
// outlines that cross or touch have no nesting to orient them by.
// Input with non-finite coordinates is refused with an empty success.
RegionResult offsetRegionOrFailure(const std::vector<PathCurve>& outlines, double distance,
                                   double bezierTolerance);
// The same with every failure reduced to nothing.
std::optional<std::vector<PathCurve>> offsetRegion(const std::vector<PathCurve>& outlines, double distance,
                                                   double bezierTolerance);

} // namespace ArcOffset
} // namespace quarn

template <> struct std::hash<quarn::ArcOffset::Key> {
    std::size_t operator()(const quarn::ArcOffset::Key& k) const noexcept {
        const auto x = static_cast<std::uint64_t>(k.x), y = static_cast<std::uint64_t>(k.y);
        return static_cast<std::size_t>((x * 0x9e3779b97f4a7c15ULL) ^ (y + 0x632be59bd9b4e019ULL + (x << 6)));
    }
};
