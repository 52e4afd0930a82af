/*
 * Turns closed outlines into bores, in two stages. First each outline is reduced to a centre and
 * an orbit, the radius the bit's centre follows, and unsuitable ones are warned about or skipped.
 * Then the holes are cut nearest first, either drilled straight down or spiralled, with a retract
 * after each one. Depths are positive downward in the spec and negated when they become Z.
 */
#include "QuarnSamplePlugin/HelicalBoreStrategy.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

const ParameterDescriptor& HelicalBoreStrategy::pitch() {
    static const ParameterDescriptor d = ParameterDescriptor::length(
        "pitch", "Depth per revolution", 1.0, ParameterDescriptor::Range{0.05, 25.0},
        "How far the bit descends on each turn around the hole.", std::nullopt, "Helix");
    return d;
}

const ParameterDescriptor& HelicalBoreStrategy::finishPass() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean(
        "finishPass", "Flat finishing pass at full depth", true, std::nullopt, std::nullopt, "Helix");
    return d;
}

namespace {
struct BoreHole {
    Vec2 centre;
    double orbit = 0;
};
} // namespace

void HelicalBoreStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                   std::vector<std::string>& warnings) const {
    if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
    if (!input.open.empty()) warnings.emplace_back("Open vectors were ignored.");

    const ToolpathSpec& spec = input.spec;
    const double diameter = spec.tool.diameter;
    const double stepdown = spec.tool.stepdown;
    const double asked = spec.parameters.doubleValue(pitch());
    const bool finish = spec.parameters.boolValue(finishPass());
    const double start = spec.startDepth;
    const double cut = spec.cutDepth;

    // A stepdown of zero or less means no cap. With a pitch of 5 and a stepdown of 3, the bit
    // descends at most 3 per turn.
    const double used = stepdown > 0 ? std::min(asked, stepdown) : asked;
    if (asked - 1e-9 > used) warnings.emplace_back("Depth per revolution was reduced to the bit's pass depth.");
    if (cut - start <= 1e-9) throw ToolpathError::invalid("Cut depth must be below the start depth.");

    std::vector<BoreHole> holes;
    for (std::size_t i = 0; i < input.closed.size(); ++i) {
        // The outline's own bounds: a flattened circle falls short of its true size.
        const Rect2 box = i < input.closedCurves.size() ? input.closedCurves[i].bounds() : points::bounds(input.closed[i]);
        const double w = box.width(), h = box.height();
        if (std::abs(w - h) > roundness * std::max(w, h))
            warnings.emplace_back("A selected shape is not round; it was bored to its inscribed circle.");
        // A 20 mm hole and a 6 mm bit give 10 - 3 = 7. Rounding noise down to -1e-6 still counts
        // as an exact fit and is raised to zero below.
        const double orbit = std::min(w, h) / 2 - diameter / 2;
        if (orbit < -1e-6) {
            warnings.emplace_back("A hole is smaller than the bit and was skipped.");
            continue;
        }
        holes.push_back({box.center(), std::max(orbit, 0.0)});
    }
    if (holes.empty()) return;

    // Rounding up keeps each turn within the allowed descent: 10 mm at 3 per turn takes 4 turns of
    // 2.5. The 1e-9 stops rounding noise from adding a turn when the division is exact.
    const int turns = std::max(1, static_cast<int>(std::ceil((cut - start) / std::max(0.01, used) - 1e-9)));
    const double step = (cut - start) / turns;

    while (!holes.empty()) {
        // Nearest to where the bit is now; the earlier hole wins a tie.
        const Vec2 at = builder.pos.xy();
        std::size_t next = 0;
        for (std::size_t i = 1; i < holes.size(); ++i)
            if ((holes[i].centre - at).lengthSquared() < (holes[next].centre - at).lengthSquared()) next = i;
        const BoreHole hole = holes[next];
        holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(next));

        if (hole.orbit < drillOrbit) {
            // With no room to orbit, the pitch plays no part; the bit's pass depths divide the
            // hole instead.
            for (const double depth : ToolpathGenerator::passDepths(start, cut, stepdown))
                builder.plunge(hole.centre, -depth);
            builder.retract();
            continue;
        }
        std::vector<Vec2> ring = circlePoints(hole.centre, hole.orbit, curveTolerance);
        if (spec.direction == CutDirection::conventional) std::reverse(ring.begin(), ring.end());
        const std::size_t k = ring.size();
        builder.plunge(ring[0], -start);
        // Z falls evenly along the ring, and i % k closes each turn at ring[0]. Turn t therefore
        // ends at start + (t + 1) * step, where the next begins without a jump.
        for (int t = 0; t < turns; ++t)
            for (std::size_t i = 1; i <= k; ++i)
                builder.feed(Vec3(ring[i % k], -(start + t * step + static_cast<double>(i) * step / k)));
        // The last turn leaves a sloping floor, so one more lap at constant depth levels it.
        if (finish) {
            for (std::size_t i = 1; i < k; ++i) builder.feed(Vec3(ring[i], -cut));
            builder.feed(Vec3(ring[0], -cut));
        }
        builder.retract();
    }
}

} // namespace quarn
