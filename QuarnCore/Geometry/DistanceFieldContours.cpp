#include <array>
#include <cmath>
#include <stdexcept>

#include "QuarnCore/Geometry/ContourBuilder.h"
#include "QuarnCore/Geometry/DistanceField.h"

namespace quarn {

std::vector<DistanceField::Ring> DistanceField::contours(double at, std::optional<double> simplifyTolerance) const {
    if (!std::isfinite(at)) return {};
    const float level = static_cast<float>(at);
    const std::int64_t nx = nx_, ny = ny_, n = nx * ny;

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

    auto nodeAt = [&](std::int64_t i, std::int64_t j) {
        return origin_ + Vec2(static_cast<double>(i) * cellSize_, static_cast<double>(j) * cellSize_);
    };

    for (const int b : visited) {
        const std::int64_t bx = b % bnx_, by = b / bnx_;
        const std::int64_t iEnd = std::min(blockCells * bx + blockCells, nx - 1);
        const std::int64_t jEnd = std::min(blockCells * by + blockCells, ny - 1);
        for (std::int64_t j = blockCells * by; j < jEnd; ++j)
            for (std::int64_t i = blockCells * bx; i < iEnd; ++i) {
                // Corners counter-clockwise from the lower left.
                const std::array<float, 4> f{values_[j * nx + i] - level, values_[j * nx + i + 1] - level,
                                             values_[(j + 1) * nx + i + 1] - level, values_[(j + 1) * nx + i] - level};
                // A corner exactly at the level counts as outside.
                const std::array<bool, 4> in{f[0] > 0, f[1] > 0, f[2] > 0, f[3] > 0};
                if (in[0] == in[1] && in[1] == in[2] && in[2] == in[3]) continue;

                const std::array<std::int64_t, 4> key{j * nx + i, n + j * nx + i + 1, (j + 1) * nx + i, n + j * nx + i};
                const std::array<Vec2, 4> corner{nodeAt(i, j), nodeAt(i + 1, j), nodeAt(i + 1, j + 1), nodeAt(i, j + 1)};
                std::array<bool, 4> crosses{};
                int crossings = 0;
                for (int k = 0; k < 4; ++k) {
                    const int k1 = (k + 1) % 4;
                    crosses[k] = in[k] != in[k1];
                    if (!crosses[k]) continue;
                    ++crossings;
                    // A shared edge keeps the point of the first cell that met it.
                    if (const auto slot = builder.points.tryEmplace(key[k]); slot.inserted) {
                        const float t = f[k] / (f[k] - f[k1]);
                        *slot.value = corner[k].lerp(corner[k1], static_cast<double>(t));
                    }
                }
                if (crossings == 2) {
                    int entry = -1, exit = -1;
                    for (int k = 0; k < 4; ++k)
                        if (crosses[k]) (in[k] ? entry : exit) = k;
                    builder.links[key[entry]] = key[exit];
                } else {
                    // Saddle: the centre decides whether the inside corners join.
                    const float s = f[0] + f[1] + f[2] + f[3];
                    for (int k = 0; k < 4; ++k)
                        if (in[k]) builder.links[key[k]] = key[s > 0 ? (k + 1) % 4 : (k + 3) % 4];
                }
            }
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
