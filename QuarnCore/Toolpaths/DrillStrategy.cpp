#include "QuarnCore/Toolpaths/DrillStrategy.h"

#include <algorithm>
#include <limits>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

namespace {
constexpr double aboveMaterial = 1.0;
constexpr double backInto = 0.25;
} // namespace

double DrillStrategy::defaultCutDepth(const JobSetup& job) const { return job.units == Units::inches ? 6.35 : 6.0; }

std::vector<Vec2> DrillStrategy::holeOrder(const std::vector<Vec2>& centres, Vec2 from) {
    std::vector<Vec2> order;
    order.reserve(centres.size());
    std::vector<bool> done(centres.size(), false);
    Vec2 last = from;
    for (std::size_t n = 0; n < centres.size(); ++n) {
        std::size_t best = 0;
        double bestD = std::numeric_limits<double>::infinity();
        bool found = false;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            if (done[i]) continue;
            const double d = (centres[i] - last).lengthSquared();
            if (!found || d < bestD) {
                best = i;
                bestD = d;
                found = true;
            }
        }
        done[best] = true;
        last = centres[best];
        order.push_back(last);
    }
    return order;
}

void DrillStrategy::generate(const ToolpathInput& input, MoveBuilder& builder, std::vector<std::string>&) const {
    if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
    std::vector<Vec2> centres;
    centres.reserve(input.closed.size());
    for (const auto& loop : input.closed) {
        const Rect2 box = points::bounds(loop);
        centres.push_back(box.center());
    }
    const auto context = GenerationContext::current();
    const std::vector<Vec2> order = holeOrder(centres, builder.pos.xy());

    const double start = input.spec.startDepth;
    const double cut = input.spec.cutDepth;
    const double step = input.spec.peckDepth > 0 ? input.spec.peckDepth : cut;
    std::size_t n = 0;
    for (const Vec2 c : order) {
        if ((++n & 1023) == 0) context->checkCancelled();
        builder.retract();
        builder.emit(MoveKind::rapid, Vec3(c, builder.safeZ));
        builder.emit(MoveKind::rapid, Vec3(c, aboveMaterial));
        if (cut - 1e-9 > start) {
            double d = start;
            while (true) {
                if (d > start + 1e-9) builder.emit(MoveKind::rapid, Vec3(c, backInto - d));
                const double w = std::min(d + step, cut);
                builder.emit(MoveKind::plunge, Vec3(c, -w));
                // A step too small to make progress would never reach the bottom.
                if (w <= d) break;
                d = w;
                if (cut - 1e-9 > d) {
                    builder.emit(MoveKind::rapid, Vec3(c, aboveMaterial));
                } else {
                    break;
                }
            }
        }
        builder.retract();
    }
}

} // namespace quarn
