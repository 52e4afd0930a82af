/*
 * Turns traced pictures into closed outlines that fit a box in mm, and depth pictures into height
 * maps. For artwork, fit scales the trace, cleans it, has thicken grow it through a distance
 * field, then centres the result. The order matters: the clean-up and growth distances are in mm,
 * so they only make sense after scaling. For reliefs, range and smoothedMap build on the same
 * background mask, so both judge the same covered area.
 */
#include "QuarnCore/AI/AssistantPictureShapes.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/AI/AssistantPictureRules.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Vectors/CurveFitterPaths.h"

namespace quarn {

namespace assistantArtwork {

TraceOptions traceOptions() { return TraceOptions(0.5, false, 1.0, 16.0, 0.5); }

// fit applies these after scaling, so the lengths are measured on the finished piece and not in
// picture pixels.
VectorOptimizer::Options cleanUpOptions() {
    VectorOptimizer::Options o;
    o.simplifyTolerance = 0.05;
    o.joinGap = 0.1;
    o.minShapeSize = 0.5;
    o.bitDiameter = 0;
    return o;
}

namespace {

Rect2 pointBounds(const std::vector<Vec2>& points) {
    Rect2 r = Rect2::empty;
    for (const Vec2& p : points) r = r.including(p);
    return r;
}

} // namespace

std::vector<VectorPath> fit(const TraceResult& trace, const Rect2& box, double minFeature) {
    Rect2 extent = Rect2::empty;
    for (const auto& loop : trace.loops) extent = extent.unionWith(pointBounds(loop));
    if (extent.isEmpty()) return {}; // no points at all
    const double w = extent.width(), h = extent.height();
    // A trace that is a straight line passes, since one side is enough; a single point does not.
    if (!(w > 1e-9) && !(h > 1e-9)) return {};

    const double t = thickening(minFeature);
    // Growing adds t on each side, so it is taken off first. With a 100 × 60 box and minFeature
    // 1.5, t is 0.5 and 99 × 59 remains; a 200 × 100 trace scales by 0.495 to 99 × 49.5 and grows
    // to about 100 × 50.5. The floor of half the box keeps the scale positive when the margin
    // would use up a tiny box.
    const double availableW = std::max(box.width() - 2 * t, box.width() / 2);
    const double availableH = std::max(box.height() - 2 * t, box.height() / 2);
    const double s = std::min(availableW / std::max(w, 1e-9), availableH / std::max(h, 1e-9));

    std::vector<VectorPath> scaled;
    scaled.reserve(trace.loops.size());
    for (const auto& loop : trace.loops) {
        std::vector<Vec2> points;
        points.reserve(loop.size());
        for (const Vec2& p : loop) points.push_back({p.x * s, p.y * s});
        scaled.emplace_back(Uuid::random(), std::move(points), true);
    }
    std::vector<VectorPath> cleaned;
    for (VectorPath& p : VectorOptimizer::optimize(scaled, cleanUpOptions()).paths)
        if (p.closed() && p.points().size() > 2) cleaned.push_back(std::move(p));

    std::vector<VectorPath> grown = thicken(cleaned, t);
    Rect2 all = Rect2::empty;
    // Curves can bulge past their points, so their own bounds are used where there is a curve.
    for (const VectorPath& p : grown) all = all.unionWith(p.curve() ? p.curve()->bounds() : pointBounds(p.points()));
    if (grown.empty() || all.isEmpty()) return {};
    // The centre is measured on the grown shapes, because clean-up may have dropped outlines that
    // counted in the first extent.
    const Vec2 move{box.center().x - all.center().x, box.center().y - all.center().y};
    const Transform2D shift{1, 0, 0, 1, move.x, move.y};
    std::vector<VectorPath> out;
    out.reserve(grown.size());
    for (const VectorPath& p : grown) out.push_back(p.transformed(shift));
    return out;
}

std::vector<VectorPath> thicken(const std::vector<VectorPath>& paths, double distance) {
    if (!(distance > 0) || paths.empty()) return paths;
    DistanceField::Loops loops;
    loops.reserve(paths.size());
    for (const VectorPath& p : paths) loops.push_back(p.points());
    // The reach goes 1 mm past the contour taken below, so that contour does not lie at the
    // field's limit.
    const DistanceField field(loops, distance + 1, 0.05);
    std::vector<DistanceField::Ring> rings = field.contours(-distance, 0.0);
    std::erase_if(rings, [](const DistanceField::Ring& r) { return r.size() < 3; });
    if (rings.empty()) return paths;
    std::vector<VectorPath> out;
    for (DistanceField::Ring& ring : rings) {
        VectorPath fitted = CurveFitter::fitted(VectorPath(Uuid::random(), std::move(ring), true), 0.03, 40);
        // The absolute value keeps rings of either winding and drops only slivers.
        if (fitted.points().size() >= 3 && std::abs(points::signedArea(fitted.points())) > 0.0001)
            out.push_back(std::move(fitted));
    }
    return out;
}

} // namespace assistantArtwork

namespace assistantRelief {

namespace {

HeightMap heights(const GrayImage& grey, const std::optional<HeightMap::Mask>& mask) {
    return mask ? HeightMap::fromImage(grey, false, *mask) : HeightMap::fromImage(grey, false);
}

} // namespace

std::optional<double> range(const GrayImage& image) {
    const auto r = heights(image, HeightMap::footprintMask(image, background)).heightRange();
    if (!r) return std::nullopt;
    return static_cast<double>(r->hi) - static_cast<double>(r->lo);
}

HeightMap smoothedMap(const GrayImage& image, double smoothing) {
    // The mask comes from the unblurred picture, so smoothing changes heights without moving the
    // edge of the covered area.
    const auto mask = HeightMap::footprintMask(image, background);
    // Written as a negated test so that NaN also means no blur.
    if (!(smoothing > blurThreshold)) return heights(image, mask);
    GrayImage blurred(image.width, image.height,
                      BitmapTracer::gaussianBlur(image.pixels, image.width, image.height, smoothing));
    return heights(blurred, mask);
}

} // namespace assistantRelief

} // namespace quarn
