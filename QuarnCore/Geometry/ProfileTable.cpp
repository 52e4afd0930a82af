#include "QuarnCore/Geometry/ProfileTable.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quarn {

ProfileTable::ProfileTable(float radius, float perCell, std::vector<float> offsets)
    : radius_(radius), perCell_(perCell), offsets_(std::move(offsets)), lowestFrom_(offsets_) {
    for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(lowestFrom_.size()) - 2; k >= 0; --k)
        lowestFrom_[k] = std::min(lowestFrom_[k + 1], lowestFrom_[k]);
}

float ProfileTable::offset(std::span<const float> offsets, float perCell, float d) {
    if (offsets.empty()) throw std::domain_error("profile table is empty");
    const float u = perCell * d;
    // 2^63 as a float: anything at or beyond it cannot be truncated to int64.
    constexpr float int64Limit = 9223372036854775808.0f;
    if (!std::isfinite(u) || u >= int64Limit || u <= -int64Limit)
        throw std::domain_error("profile lookup outside the table's range");
    if (u < 0) return offsets[0];
    const std::int64_t k = static_cast<std::int64_t>(u);
    const std::int64_t last = static_cast<std::int64_t>(offsets.size()) - 1;
    if (k >= last) return offsets[last];
    const float lo = offsets[k];
    const float step = offsets[k + 1] - lo;
    const float frac = u - static_cast<float>(k);
    const float rise = step * frac;
    return lo + rise;
}

bool ProfileTable::isFlat() const {
    if (offsets_.empty()) throw std::domain_error("profile table is empty");
    const auto [lo, hi] = std::minmax_element(offsets_.begin(), offsets_.end());
    return *lo == *hi;
}

float ProfileTable::reach(float below) const {
    const float floor = -below;
    std::size_t lo = 0, hi = lowestFrom_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (lowestFrom_[mid] >= floor)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == lowestFrom_.size()) return radius_;
    return std::min(static_cast<float>(lo + 1) / perCell_, radius_);
}

} // namespace quarn
