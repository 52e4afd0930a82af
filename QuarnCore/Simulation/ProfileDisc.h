#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace quarn {

// Integer part of v limited to [lo, hi]; NaN gives lo.
inline int clampedIndex(float v, int lo, int hi) {
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}

// Columns of row `row` inside the circle of radius r (cells) about (x, y),
// not clamped to the grid: none when first > last.
struct DiscSpan {
    float first;
    float last;
};
inline DiscSpan discSpan(float x, float y, float r, int row) {
    const float dy = static_cast<float>(row) - y;
    const float rem = r * r - dy * dy;
    if (rem < 0) return {0, -1};
    const float w = std::sqrt(rem);
    return {std::ceil(x - w), std::floor(x + w)};
}

// A profile table as the sweep reads it, with a lower bound of its lookup by
// squared distance (buckets of `perSquare` per squared cell, the last one
// standing for everything beyond) that lets most nodes already below a
// sample's surface be passed over.
struct DiscProfile {
    const float* offsets;
    std::int64_t count; // at least 2
    float perCell;
    const float* below; // lastBucket + 1 entries
    float perSquare;
    int lastBucket;
    bool boundRises; // below never falls from one bucket to the next
    float bottom;
    // Entry k and its rise to entry k + 1 side by side for k < count − 1
    // (discSteps), so a wide kernel fetches both in one load; may be absent.
    const float* steps = nullptr;
};

// The table `steps` of DiscProfile for these offsets.
std::vector<float> discSteps(const float* offsets, std::int64_t count);

// One sample of a bit with a curved profile: centre (cells), tip height (mm),
// reach (cells) and the distance taken off before the lookup (cells).
struct DiscSample {
    float x, y, z, r, shift;
};

// The ways of lowering a disc's nodes, all giving the same heights bit for
// bit: each node's level is the tip height plus the profile at its distance,
// rounded step by step in single precision, and never below the bottom.
enum class DiscKernel { portable, avx2, avx512 };

// The fastest kernel this processor runs.
DiscKernel fastestDiscKernel();
bool discKernelRuns(DiscKernel kernel);

// Lowers the nodes of rows [firstRow, lastRow] of a grid `nx` nodes wide that
// the sample's disc covers. The kernel must run here.
void lowerDisc(DiscKernel kernel, const DiscProfile& profile, const DiscSample& s, float* heights, int nx,
               int firstRow, int lastRow);

} // namespace quarn
