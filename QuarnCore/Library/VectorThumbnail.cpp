/*
 * Draws vector paths into PNG data through a VectorPainter. png() fits all the paths into a
 * square, snapshot() shows a given frame at a size from snapshotSize(), and both hand paintSets()
 * a map from design units to pixels plus the matching scale. paintSets() gathers the paths into
 * one fill and one stroke set, so each set is painted in a single call. The overloads without a
 * painter look up the current one and pass it on.
 */
#include "QuarnCore/Library/VectorThumbnail.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Every path in `fill` is also in `stroke`; open paths are in `stroke` only.
struct PaintSets {
    PaintPath fill;
    PaintPath stroke;
};

// Paths of 2 points or more, mapped: closed ones go to the fill set too.
template <class Keep, class Map>
PaintSets paintSets(const std::vector<VectorPath>& paths, Keep keep, Map map, double pixelsPerUnit) {
    PaintSets sets;
    // Both buffers are reused from path to path to spare allocations.
    std::vector<Vec2> mapped;
    std::vector<Vec2> fine;
    for (const VectorPath& path : paths) {
        // Curves flattened for the picture's own scale, a tenth of a pixel from
        // the true curve, rather than at the design's tolerance.
        const bool refine = path.curve() && pixelsPerUnit > 0 &&
                            path.curve()->flattenedSize(0.1 / pixelsPerUnit) <= 4 * path.points().size() + 64;
        // The tolerance is in design units: at 2 pixels per unit it is 0.05. The size limit above
        // keeps a curve from growing out of hand: one with 10 stored points is refined only up to
        // 104, else its stored points are used.
        if (refine) fine = path.curve()->flattened(path.closed(), 0.1 / pixelsPerUnit);
        const std::vector<Vec2>& points = refine ? fine : path.points();
        if (points.size() < 2 || !keep(path)) continue;
        mapped.clear();
        // Points closer than a quarter pixel to the last one kept change no
        // pixel, but each costs the painter a join.
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The distance is measured from the last point kept, not the last one seen, so short
            // steps add up: with steps of 0.1 pixel the points at 0, 0.3 and 0.6 stay. 0.0625 is
            // 0.25 squared. The first and final points are always kept, so the ends of a path
            // don't move.
            const Vec2 q = map(points[i]);
            if (!mapped.empty() && i + 1 < points.size()) {
                const Vec2 last = mapped.back();
                if ((q.x - last.x) * (q.x - last.x) + (q.y - last.y) * (q.y - last.y) < 0.0625) continue;
            }
            mapped.push_back(q);
        }
        if (path.closed()) sets.fill.add(mapped, true);
        sets.stroke.add(mapped, path.closed());
    }
    return sets;
}

} // namespace

namespace VectorThumbnail {

std::optional<std::vector<std::uint8_t>> png(const std::vector<VectorPath>& paths, int size, int scale,
                                             double padding, const VectorPainter& painter) {
    Rect2 bounds = Rect2::empty;
    for (const VectorPath& path : paths) {
        // A curve gives its own bounds, since its flattened points may miss the outermost part of
        // an arc.
        if (const auto& curve = path.curve()) bounds = bounds.unionWith(curve->bounds());
        else
            for (Vec2 p : path.points()) bounds = bounds.including(p);
    }
    // Multiplied in 64 bits, so a large size and scale can't overflow before the range check.
    const std::int64_t side = std::int64_t{size} * scale;
    if (side <= 0 || side > 0x7fffffff) return std::nullopt;
    const auto canvas = painter.canvas(static_cast<int>(side), static_cast<int>(side), false);
    if (!canvas) return std::nullopt;
    // With nothing to fit, the canvas stays blank and is still returned as a picture.
    if (!bounds.isEmpty()) {
        const double p = padding * double(side);
        const double avail = double(side) - 2 * p;
        const double w = bounds.width(), h = bounds.height();
        // The larger extent fills the room inside the margin; 1e-9 prevents a division by zero
        // when all points coincide. With side 100, padding 0.1 and a 40 by 20 drawing, p is 10,
        // avail 80 and k 2, so the drawing spans 10 to 90 across and 30 to 70 down the other axis.
        const double k = avail / std::max({w, h, 1e-9});
        const double ox = (avail - w * k) / 2 + p - bounds.minX * k;
        const double oy = (avail - h * k) / 2 + p - bounds.minY * k;
        const PaintSets sets = paintSets(
            paths, [](const VectorPath&) { return true; }, [&](Vec2 q) { return Vec2{q.x * k + ox, q.y * k + oy}; }, k);
        // Filled first, so that the outlines lie on top of the translucent fill.
        if (!sets.fill.empty()) canvas->fillEvenOdd(sets.fill, {0.30, 0.36, 0.45, 0.28});
        if (!sets.stroke.empty())
            canvas->stroke(sets.stroke, {0.12, 0.15, 0.20, 1}, std::max(1.0, 1.1 * scale), true);
    }
    return canvas->png();
}

std::optional<std::pair<int, int>> snapshotSize(const Rect2& frame, int maxSide) {
    const double w = frame.width(), h = frame.height();
    // Written as negated comparisons so that a NaN extent is refused as well.
    if (!(w > 1e-9) || !(h > 1e-9) || maxSide <= 0) return std::nullopt;
    const double s = double(maxSide) / std::max(w, h);
    // A 200 by 100 frame with maxSide 400 gives 400 by 200. A very thin frame gets at least 8
    // pixels on its short side: 1000 by 1 gives 400 by 8.
    const double pw = std::max(8.0, std::round(w * s)), ph = std::max(8.0, std::round(h * s));
    if (pw > 0x7fffffff || ph > 0x7fffffff) return std::nullopt;
    return std::pair{static_cast<int>(pw), static_cast<int>(ph)};
}

std::optional<std::vector<std::uint8_t>> snapshot(const std::vector<VectorPath>& paths, const Rect2& frame,
                                                  const std::set<Uuid>& highlight, int maxSide,
                                                  const VectorPainter& painter) {
    const auto pixels = snapshotSize(frame, maxSide);
    if (!pixels) return std::nullopt;
    const auto [pw, ph] = *pixels;
    // The same scale as in snapshotSize(), but without its rounding, so both axes stay in
    // proportion.
    const double s = double(maxSide) / std::max(frame.width(), frame.height());
    const auto canvas = painter.canvas(pw, ph, true);
    if (!canvas) return std::nullopt;
    canvas->clear({1, 1, 1, 1});
    PaintPath border;
    // Set in by 1 pixel, half the line's width, so that the whole 2-pixel border falls inside the
    // canvas.
    const std::vector<Vec2> corners{{1, 1}, {double(pw) - 1, 1}, {double(pw) - 1, double(ph) - 1}, {1, double(ph) - 1}};
    border.add(corners, true);
    canvas->stroke(border, {0.6, 0.6, 0.6, 1}, 2, false);
    // The line grows with the picture above 750 pixels: 1000 gives 2, and smaller ones get 1.5.
    const double lineWidth = std::max(1.5, maxSide / 500.0);
    auto map = [&](Vec2 q) { return Vec2{(q.x - frame.minX) * s, (q.y - frame.minY) * s}; };
    for (const bool highlighted : {false, true}) {
        // Each pass takes the paths whose membership in `highlight` matches it, so every path is
        // considered in exactly one pass.
        const PaintSets sets = paintSets(
            paths, [&](const VectorPath& path) { return highlight.contains(path.id) == highlighted; }, map, s);
        const PaintColor ink = highlighted ? PaintColor{0.1, 0.4, 0.9, 1} : PaintColor{0, 0, 0, 1};
        if (!sets.fill.empty()) canvas->fillEvenOdd(sets.fill, {ink.red, ink.green, ink.blue, highlighted ? 0.35 : 0.85});
        if (!sets.stroke.empty()) canvas->stroke(sets.stroke, ink, lineWidth, false);
    }
    return canvas->png();
}

std::optional<std::vector<std::uint8_t>> png(const std::vector<VectorPath>& paths, int size, int scale,
                                             double padding) {
    const auto painter = VectorPainter::current();
    if (!painter) return std::nullopt;
    return png(paths, size, scale, padding, *painter);
}

std::optional<std::vector<std::uint8_t>> snapshot(const std::vector<VectorPath>& paths, const Rect2& frame,
                                                  const std::set<Uuid>& highlight, int maxSide) {
    const auto painter = VectorPainter::current();
    if (!painter) return std::nullopt;
    return snapshot(paths, frame, highlight, maxSide, *painter);
}

} // namespace VectorThumbnail

} // namespace quarn
