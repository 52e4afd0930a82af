#include <array>
#include <cmath>
#include <stdexcept>

#include "QuarnCore/Geometry/ContourBuilder.h"
#include "QuarnCore/Geometry/DistanceField.h"

namespace quarn {

std::vector<DistanceField::Ring> DistanceField::contours(double at, std::optional<double> simplifyTolerance) const {
    if (!std::isfinite(at)) return {};
    const float level = static_cast<float>(at);
    const std::int64_t nx = nx_, ny = ny_;

    // Only blocks whose value range straddles the level can hold a crossing.
    std::vector<int> visited;
    for (int by = 0; by < bny_; ++by)
        for (int bx = 0; bx < bnx_; ++bx) {
            const int b = by * bnx_ + bx;
            if (blockMin_[b] <= level && level < blockMax_[b]) visited.push_back(b);
        }

    ContourBuilder builder{origin_, cellSize_, nx_, ny_, {}, {}};
    builder.links.reserve(32 * visited.size());
    builder.points.reserve(32 * visited.size());

    for (const int b : visited) {
        const std::int64_t bx = b % bnx_, by = b / bnx_;
        const std::int64_t iEnd = std::min(blockCells * bx + blockCells, nx - 1);
        const std::int64_t jEnd = std::min(blockCells * by + blockCells, ny - 1);
        for (std::int64_t j = blockCells * by; j < jEnd; ++j)
            for (std::int64_t i = blockCells * bx; i < iEnd; ++i)
                builder.addSquare(i, j,
                                  {values_[j * nx + i] - level, values_[j * nx + i + 1] - level,
                                   values_[(j + 1) * nx + i + 1] - level, values_[(j + 1) * nx + i] - level});
    }

    const double tolerance = simplifyTolerance ? *simplifyTolerance : defaultContourTolerance * cellSize_;
    return builder.loops(std::isnan(tolerance) ? 0 : tolerance, contourMinArea * cellSize_ * cellSize_);
}

DistanceField::ContourCache::ContourCache(std::shared_ptr<const DistanceField> field) : field_(std::move(field)) {
    if (!field_) throw std::invalid_argument("a contour cache needs a field");
}

std::vector<DistanceField::Ring> DistanceField::ContourCache::contours(double at) {
    const double scaled = at * 1e6;
    // Levels that cannot be keyed are computed (to nothing, for NaN) but never stored.
    if (!(std::abs(scaled) < 9e18)) return field_->contours(at);
    const std::int64_t key = std::llround(scaled);
    {
        std::lock_guard guard(lock_);
        if (const auto hit = rings_.find(key); hit != rings_.end()) return hit->second;
    }
    std::vector<Ring> rings = field_->contours(at);
    std::lock_guard guard(lock_);
    rings_[key] = rings;
    return rings;
}

} // namespace quarn

namespace quarn {

std::size_t DistanceField::ContourCache::count() {
    std::lock_guard guard(lock_);
    return rings_.size();
}

} // namespace quarn
