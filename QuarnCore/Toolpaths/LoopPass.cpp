/*
 * Cuts a closed loop once per depth, following the tab tops where a pass runs below them. Two
 * values link the passes: `previousZ` is the level the last pass reached, and `offset` the arc
 * position where it ended. A ramped pass starts from that position, while without a ramp each pass
 * plunges at the loop's first point.
 */
#include "QuarnCore/Toolpaths/LoopPass.h"

#include <algorithm>
#include <cmath>

namespace quarn {

void LoopPass::cut(MoveBuilder& builder, const std::vector<Vec2>& loop, const std::vector<ToolpathGenerator::Tab>& tabs,
                   const std::vector<double>& depths) const {
    if (depths.empty() || loop.empty()) return;
    const std::vector<double> cum = ToolpathGenerator::cumulativeArcs(loop, true);
    const double total = cum.back();
    const double length = loop.size() < 2 ? 0.0 : total;
    const bool walkable = length > 1e-12 && loop.size() >= 2;
    auto wrap = [&](double a) { return ToolpathGenerator::arcPosition(a, total, true); };

    double previousZ = -startDepth;
    double offset = 0;
    for (const double depth : depths) {
        const double z = -depth;
        // Passes at or above the tab tops cut through where the tabs will stand.
        const std::vector<ToolpathGenerator::Tab> none;
        // With tab tops at -4, a pass at -3 ignores the tabs and one at -6 climbs over them.
        const auto& passTabs = (!tabs.empty() && z < tabZ - 1e-9) ? tabs : none;

        if (!ramp) {
            builder.plunge(loop.front(), z);
            offset = 0;
        } else {
            const Vec2 p = ToolpathGenerator::point(loop, cum, wrap(offset));
            // Nothing to slope down when the pass is no deeper than the last, or the loop has no
            // length.
            if (previousZ <= z + 1e-9 || total <= 1e-9) {
                builder.plunge(p, z);
                offset = wrap(offset);
            } else {
                // The last pass ended here; inside a tab it stood on the tab top,
                // and going down to its depth would cut through the tab.
                const double a = wrap(offset);
                const bool onTab = std::any_of(passTabs.begin(), passTabs.end(), [&](const ToolpathGenerator::Tab& t) {
                    return a >= t.lo && a <= t.hi;
                });
                builder.plunge(p, onTab ? std::max(previousZ, tabZ) : previousZ);
                const double tangent = ramp->tangent;
                // A drop of 2 at a tangent of 0.1 takes 20 mm along the loop.
                const double rampLength = (previousZ - z) / tangent;
                if (loop.size() >= 2 && rampLength > 1e-12 && total > 1e-12) {
                    const double top = previousZ;
                    for (const Vec3& q : ToolpathGenerator::pathMoves(
                             loop, true, offset, rampLength, [&](double s) { return top - s * tangent; }, passTabs,
                             tabZ))
                        builder.emit(MoveKind::plunge, q);
                }
                // The full lap starts where the ramp reached depth, so it also passes over the
                // sloped stretch and removes what the ramp left there.
                offset = wrap(offset + rampLength);
            }
        }

        if (walkable && total > 1e-12) {
            for (const Vec3& q :
                 ToolpathGenerator::pathMoves(loop, true, offset, length, [z](double) { return z; }, passTabs, tabZ)) {
                // A point straight below the tool, as after a tab, is a descent into material and
                // is emitted as a plunge instead of a feed.
                const bool stepDown = Vec2{q.x - builder.pos.x, q.y - builder.pos.y}.length() <= 1e-9 &&
                                      q.z < builder.pos.z - 1e-9;
                builder.emit(stepDown ? MoveKind::plunge : MoveKind::feed, q);
            }
        }
        previousZ = z;
    }
}

} // namespace quarn
