#include "FuzzTarget.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "CurveOracles.h"
#include "QuarnCore/STEP/STEPExtractor.h"

// Projected edges traced into outer outlines, as a STEP view is. The head
// gives the tolerance and the unit of the points, then a point that may lie
// inside; then curves of lines, bulge arcs and cubics, each point given whole,
// on a grid of the unit, a hair from the point before, at it or doubling back
// past it, so tiny, near-coincident, degenerate and doubled-back pieces are as
// easy to reach as ordinary ones. Curves marked as the region's follow on one
// from another, up to a rounding error, and are closed by a line; or one
// starts a hair beside the inside of the line, arc or cubic the one before ends
// with, which runs on past it, as a curve ends on another's inside within a
// file's tolerance. Whatever the curves, every outline
// lies on them, and a point the region's curves enclose, clear of them, is
// held by an outline.
namespace {

using namespace quarn;

struct PointReader {
    fuzz::Bytes& in;
    double unit;
    Vec2 last, beforeLast;
    bool bad = false;

    Vec2 next() {
        const std::uint8_t tag = in.byte();
        Vec2 p;
        switch (tag % 5) {
        case 0: p = in.point(); break;
        case 1: p = in.grid() * unit; break;
        case 2: p = last + in.hair() * (1e-9 * double(1 << (tag / 5 % 20))); break;
        case 3: p = last; break;
        default: p = last + (last - beforeLast) * (double(tag / 5) / 16); break;
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 5000 || std::fabs(p.y) > 5000) bad = true;
        beforeLast = last;
        last = p;
        return p;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const std::uint8_t flags = in.byte();
    constexpr double tolerances[] = {0.002, 0.0005, 0.01, 0.05};
    const double tolerance = tolerances[flags & 3];
    PointReader points{in, std::pow(10.0, int(in.byte() % 8) - 6), {}, {}};
    const Vec2 inside = points.next();
    // The region's curves as drawn, and as far as they bound it.
    std::vector<PathCurve> curves, region, bounding;
    std::size_t segments = 0;
    while (!in.empty() && curves.size() < 48 && segments < 128) {
        const std::uint8_t head = in.byte();
        const bool ofRegion = head & 8;
        PathCurve c;
        const bool onPiece = ofRegion && !region.empty() && (head & 32) && !region.back().segments.empty();
        if (onPiece) {
            // Within 0.36 um of a point 1/8 to 7/8 along the last segment: inside the alike distance.
            PathCurve& before = bounding.back();
            const Vec2 from = before.segments.size() > 1 ? before.segments[before.segments.size() - 2].to : before.start;
            const auto [kept, past] = before.segments.back().split(from, double(1 + in.byte() % 7) / 8);
            before.segments.back() = kept;
            c.start = kept.to + in.hair() * 2e-6;
        } else {
            c.start = ofRegion && !region.empty() && !(head & 16) ? bounding.back().end() : points.next();
        }
        // A region's curve may start a rounding error from where the one before ended.
        if (ofRegion && !region.empty() && !onPiece) {
            const Vec2 end = bounding.back().end();
            if (c.start.distance(end) > 1e-12 * (1 + std::fabs(end.x) + std::fabs(end.y))) c.start = end;
        }
        for (int k = 0; k <= head % 8; ++k, ++segments) {
            const std::uint8_t kind = in.byte();
            if (kind % 3 == 0) {
                c.segments.push_back(PathSegment::line(points.next()));
            } else if (kind % 3 == 1) {
                const Vec2 to = points.next();
                c.segments.push_back(PathSegment::arc(to, std::int8_t(in.byte()) / 32.0));
            } else {
                const Vec2 c1 = points.next(), c2 = points.next();
                c.segments.push_back(PathSegment::cubic(c1, c2, points.next()));
            }
        }
        if (points.bad) return 0;
        if (ofRegion) bounding.push_back(c);
        (ofRegion ? region : curves).push_back(c);
    }
    if (points.bad) return 0;
    if (!bounding.empty() && !(bounding.back().end() == bounding.front().start)) {
        const PathCurve closing(bounding.back().end(), {PathSegment::line(bounding.front().start)});
        region.push_back(closing);
        bounding.push_back(closing);
    }
    curves.insert(curves.end(), region.begin(), region.end());
    for (auto& c : curves)
        if (flags & 4) c = c.reversed();
    if (flags & 8) std::reverse(curves.begin(), curves.end());

    STEPSilhouette::Work work;
    const auto out = STEPSilhouette::outerBoundaries(curves, tolerance, nullptr, &work);
    if (work.exhausted) {
        if (!out.empty()) std::abort();
        return 0;
    }
    // What the trace may move a point by: its vertex grid, a thousandth of its
    // size, and the pieces alike within a micrometre it keeps once. An arc
    // reaches past its ends: its whole circle is taken (one of 260 degrees
    // between points 1.9 m out reached 8.9 m, and the grid measured from its
    // ends was a fifth of the trace's).
    double extent = 100;
    for (const auto& c : curves) {
        Rect2 box = Rect2::empty.including(c.start);
        Vec2 from = c.start;
        for (const auto& s : c.segments) {
            box = box.including(s.to).including(s.c1).including(s.c2);
            if (s.isArc() && std::fabs(s.bulge) > 1e-12) {
                // The centre sits off the chord's middle by (1 - q^2) chord / (4 q), to its left.
                const double q = s.bulge, chord = from.distance(s.to), r = (q * q + 1) * chord / (4 * std::fabs(q));
                const Vec2 left = chord > 0 ? Vec2{from.y - s.to.y, s.to.x - from.x} / chord : Vec2{};
                const Vec2 centre = (from + s.to) * 0.5 + left * ((1 - q * q) * chord / (4 * q));
                box = box.including(centre - Vec2{r, r}).including(centre + Vec2{r, r});
            }
            from = s.to;
        }
        extent = std::max({extent, std::fabs(box.minX), std::fabs(box.maxX), std::fabs(box.minY), std::fabs(box.maxY)});
    }
    const double grid = 1e-6 * 3 * extent, alike = 0.001;
    const double reach = 2 * tolerance + tolerance / 2 + 4 * grid + alike + 1e-9 * extent;
    fuzz::CurveSet drawn(curves, tolerance / 2);
    // Sixteen points to a piece: enough to meet a lobe, few enough for long arcs.
    for (const auto& outline : out)
        for (Vec2 p : fuzz::curvePoints(outline, 16, std::numeric_limits<double>::infinity()))
            if (!drawn.near(p, reach)) std::abort();

    if (bounding.empty()) return 0;
    std::vector<Vec2> ring;
    for (const auto& c : bounding) {
        const auto along = fuzz::curvePoints(c, 1, tolerance / 8);
        ring.insert(ring.end(), along.begin(), along.end());
    }
    if (!fuzz::oddInside(ring, inside)) return 0;
    if (fuzz::CurveSet(bounding, tolerance / 8).distance(inside) <= 2 * reach + tolerance) return 0;
    for (const auto& outline : out)
        if (fuzz::oddInside(fuzz::curvePoints(outline, 1, tolerance / 8), inside)) return 0;
    std::abort();
}
