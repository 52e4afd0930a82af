#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn {

namespace {
constexpr double unconstrained = -std::numeric_limits<double>::infinity();
}

ReliefSurface::Footprint::Footprint(const Tool& tool, double spacing) {
    if (!std::isfinite(spacing) || spacing <= 0) spacing = minSpacing;
    const double r = tool.diameter / 2;
    const double reach = std::max(spacing, r);
    const auto n = static_cast<std::int64_t>(std::ceil(reach / spacing));
    for (std::int64_t i = -n; i <= n; ++i)
        for (std::int64_t j = -n; j <= n; ++j) {
            const Vec2 offset{static_cast<double>(j) * spacing, static_cast<double>(i) * spacing};
            const double d = offset.length();
            if (d > reach + 1e-9) continue;
            points.push_back({offset, tool.profileHeight(std::min(r, d)).value_or(0.0)});
        }
}

double ReliefSurface::Footprint::radius() const {
    double r2 = 0;
    for (const Sample& s : points) r2 = std::max(r2, s.offset.lengthSquared());
    return std::sqrt(r2);
}

double ReliefSurface::modelTipHeight(Vec2 p, const Footprint& footprint) const {
    double e = unconstrained;
    for (const Footprint::Sample& s : footprint.points)
        if (const auto z = this->z(p + s.offset)) e = std::max(e, *z - s.height);
    return e;
}

double ReliefSurface::toolZ(Vec2 p, const Footprint& footprint, double modelOffset) const {
    const double e = modelTipHeight(p, footprint);
    if (!background) return e > unconstrained ? e + modelOffset : -modelDepth();
    const double t = background->toolZ(p, footprint, *this);
    if (e == unconstrained) return t > unconstrained ? t : background->floor;
    const double m = std::max(e + modelOffset, t);
    return background->clip ? std::max(m, background->floor) : m;
}

std::vector<std::pair<std::int64_t, std::int64_t>> ReliefSurface::batchChunks(std::int64_t count) {
    std::vector<std::pair<std::int64_t, std::int64_t>> chunks;
    for (std::int64_t begin = 0; begin < count; begin += batchChunk)
        chunks.emplace_back(begin, std::min(begin + batchChunk, count));
    return chunks;
}

std::vector<double> ReliefSurface::toolZ(std::span<const Vec2> points, const Footprint& footprint,
                                         double modelOffset) const {
    std::vector<double> result(points.size(), 0.0);
    const auto context = GenerationContext::current();
    const auto chunks = batchChunks(static_cast<std::int64_t>(points.size()));
    relief::parallelFor(context->budget().parallelWorkers, static_cast<std::int64_t>(chunks.size()),
                        [&](std::int64_t k) {
                            if (context->isCancelled()) return;
                            for (std::int64_t i = chunks[static_cast<std::size_t>(k)].first;
                                 i < chunks[static_cast<std::size_t>(k)].second; ++i) {
                                const auto u = static_cast<std::size_t>(i);
                                result[u] = toolZ(points[u], footprint, modelOffset);
                            }
                        });
    return result;
}

double ReliefSurface::Background::toolZ(Vec2 p, const Footprint& footprint, const ReliefSurface& surface) const {
    const auto i = index(p);
    if (!i) return unconstrained;
    const auto u = static_cast<std::size_t>(*i);
    if (!onModel[u] && !surface.modelCovers(p)) return floor;
    if (toFloor[u] > 2 * cell + footprint.radius()) return unconstrained;
    double best = unconstrained;
    for (const Footprint::Sample& s : footprint.points) {
        const double v = floor - s.height;
        if (v <= best) continue;
        const Vec2 q = p + s.offset;
        if (board.contains(q) && !surface.modelCovers(q)) best = v;
    }
    return best;
}

} // namespace quarn
