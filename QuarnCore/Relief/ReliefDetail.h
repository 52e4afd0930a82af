#pragma once

#include <cstdint>

namespace quarn {

struct HeightMap;

namespace ReliefDetail {

// Block averaging over the model's cells so the longer side has at most
// `maxSide` cells; unchanged when maxSide is 0 or less or already met.
HeightMap downsample(const HeightMap& map, std::int64_t maxSide);

} // namespace ReliefDetail

} // namespace quarn
