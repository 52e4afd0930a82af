#include "QuarnCore/Relief/ReliefDetail.h"

#include <algorithm>
#include <vector>

#include "QuarnCore/Models/HeightMap.h"

namespace quarn {

HeightMap ReliefDetail::downsample(const HeightMap& map, std::int64_t maxSide) {
    const std::int64_t big = std::max(map.width, map.height);
    if (maxSide <= 0 || maxSide >= big) return map;
    const std::int64_t f = (big + maxSide - 1) / maxSide;
    const std::int64_t w = (map.width + f - 1) / f, h = (map.height + f - 1) / f;
    std::vector<float> values(static_cast<std::size_t>(w * h), 0.f);
    HeightMap::Mask mask(static_cast<std::size_t>(w * h), 0);
    for (std::int64_t i = 0; i < h; ++i)
        for (std::int64_t j = 0; j < w; ++j) {
            double sum = 0;
            std::int64_t n = 0;
            for (std::int64_t r = f * i; r < std::min(f * (i + 1), map.height); ++r)
                for (std::int64_t c = f * j; c < std::min(f * (j + 1), map.width); ++c) {
                    const auto k = static_cast<std::size_t>(r * map.width + c);
                    if (map.mask && !(*map.mask)[k]) continue;
                    sum += map.values[k];
                    ++n;
                }
            if (n == 0) continue;
            const auto k = static_cast<std::size_t>(i * w + j);
            values[k] = static_cast<float>(sum / double(n));
            mask[k] = 1;
        }
    if (!map.mask) return HeightMap(w, h, std::move(values));
    return HeightMap(w, h, std::move(values), std::move(mask));
}

} // namespace quarn
