#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Simulation/ProfileDisc.h"
#include "QuarnCore/Simulation/StockSimulator.h"

using namespace quarn;

namespace {

Tool discBit(ToolType type, double diameter, double angle = 90) {
    Tool t;
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    return t;
}

// The vector kernels this processor runs, with and without the table of
// entries beside their rises.
struct VectorKernel {
    DiscKernel kernel;
    bool steps;
    const char* name;
};
std::vector<VectorKernel> vectorKernels() {
    std::vector<VectorKernel> out;
    for (const VectorKernel k : {VectorKernel{DiscKernel::avx2, false, "AVX2"},
                                 VectorKernel{DiscKernel::avx2, true, "AVX2 with steps"},
                                 VectorKernel{DiscKernel::avx512, true, "AVX-512"}})
        if (discKernelRuns(k.kernel)) out.push_back(k);
    return out;
}

// Each vector kernel against the portable one, node for node and bit for bit,
// over random samples: discs cut off by the grid's edges, widened narrow
// footprints, tips deep enough for the bottom to hold, heights placed on,
// above and below the samples' surfaces (so the pass-over test decides both
// ways and ties occur), and bounds that rise outward and that stay flat.
TEST(ProfileDisc, VectorKernelLowersTheNodesThePortableOneDoes) {
    if (vectorKernels().empty()) GTEST_SKIP() << "no vector kernel here";
    const struct {
        const char* name;
        Tool tool;
    } bits[] = {{"ball nose", discBit(ToolType::ballNose, 6)},
                {"V-bit", discBit(ToolType::vBit, 12.7, 60)},
                {"engraving tip", discBit(ToolType::engraving, 0.1, 30)}};
    constexpr int nx = 61, ny = 37;
    constexpr float bottom = -4;
    constexpr int buckets = 1024;
    std::mt19937 rng(7);
    for (const auto& b : bits) {
        const ProfileTable table = StockSimulator::profileTable(b.tool, b.tool.diameter / 2, 0.1);
        // A rising bound: each bucket takes the lowest entry from its inner
        // edge outward, less a margin; and one flat bound for the whole disc.
        const float rMax = table.radius() + 0.75f;
        const float perSquare = buckets / (rMax * rMax);
        std::vector<float> rising(buckets + 1), flat(buckets + 1, table.lowestFrom().front() - 1e-4f);
        for (int k = 0; k <= buckets; ++k) {
            const double d = std::sqrt(std::max(k - 1, 0) / static_cast<double>(perSquare)) - 0.75;
            const auto at = static_cast<std::size_t>(std::max(d, 0.0) * table.perCell() * (1 - 1e-6));
            rising[k] = table.lowestFrom()[std::min(at, table.lowestFrom().size() - 1)];
        }
        const std::vector<float> steps =
            discSteps(table.offsets().data(), static_cast<std::int64_t>(table.offsets().size()));
        for (const std::vector<float>* below : {&rising, &flat})
        for (const VectorKernel& kernel : vectorKernels()) {
            const DiscProfile profile{table.offsets().data(), static_cast<std::int64_t>(table.offsets().size()),
                                      table.perCell(), below->data(), perSquare, buckets, below == &rising, bottom,
                                      kernel.steps ? steps.data() : nullptr};
            std::vector<float> portable(nx * ny), vector(nx * ny);
            std::uniform_real_distribution<float> unit(0, 1);
            for (float& h : portable) h = -3 * unit(rng);
            vector = portable;
            for (int n = 0; n < 400; ++n) {
                const float reach = table.reach(-1) * unit(rng);
                const float shift = StockSimulator::shift(reach);
                const DiscSample s{-10 + 81 * unit(rng), -10 + 57 * unit(rng), -5 * unit(rng), reach + shift + 20 * unit(rng), shift};
                const int first = std::max(0, static_cast<int>(std::ceil(s.y - s.r)));
                const int last = std::min(ny - 1, static_cast<int>(std::floor(s.y + s.r)));
                lowerDisc(DiscKernel::portable, profile, s, portable.data(), nx, first, last);
                lowerDisc(kernel.kernel, profile, s, vector.data(), nx, first, last);
                for (std::size_t i = 0; i < portable.size(); ++i)
                    ASSERT_EQ(std::memcmp(&portable[i], &vector[i], sizeof(float)), 0)
                        << kernel.name << ", " << b.name << (below == &rising ? ", rising bound" : ", flat bound") << ", sample " << n
                        << ", node " << i % nx << "," << i / nx << ": " << portable[i] << " against " << vector[i];
                // Now and then put a node exactly on a level just reached, for ties.
                if (n % 7 == 0) {
                    const std::size_t at = static_cast<std::size_t>(unit(rng) * (nx * ny - 1));
                    portable[at] = vector[at] = std::nextafter(portable[at], 0.0f);
                }
            }
            EXPECT_LT(*std::min_element(portable.begin(), portable.end()), -3.9f) << b.name; // the bottom held
        }
    }
}

// Every node of a row a hair above the lowest level the sample leaves on it:
// only the row's nearest nodes come down, and a block passed over on a bound
// taken from a node other than its nearest keeps them up.
TEST(ProfileDisc, VectorKernelPassesOverNoBlockItCouldLower) {
    if (vectorKernels().empty()) GTEST_SKIP() << "no vector kernel here";
    const ProfileTable table = StockSimulator::profileTable(discBit(ToolType::ballNose, 6), 3, 0.1);
    constexpr int nx = 80, ny = 70, buckets = 4096;
    const float rMax = table.radius() + 0.75f;
    const float perSquare = buckets / (rMax * rMax);
    std::vector<float> below(buckets + 1);
    for (int k = 0; k <= buckets; ++k) {
        const double d = std::sqrt(std::max(k - 1, 0) / static_cast<double>(perSquare));
        const auto at = static_cast<std::size_t>(d * table.perCell() * (1 - 1e-6));
        below[k] = table.lowestFrom()[std::min(at, table.lowestFrom().size() - 1)];
    }
    const std::vector<float> steps = discSteps(table.offsets().data(), static_cast<std::int64_t>(table.offsets().size()));
    // Centres left of, right of and inside a block of eight or sixteen, on and off a node.
    for (const VectorKernel& kernel : vectorKernels())
    for (const float x : {35.0f, 36.3f, 39.5f, 40.0f, 43.7f, 44.0f, 47.5f, 51.2f}) {
        const DiscProfile profile{table.offsets().data(), static_cast<std::int64_t>(table.offsets().size()),
                                  table.perCell(), below.data(),   perSquare, buckets, true, -10,
                                  kernel.steps ? steps.data() : nullptr};
        const DiscSample s{x, 35.25f, -2, table.radius(), 0};
        std::vector<float> levels(nx * ny, 0.0f);
        lowerDisc(DiscKernel::portable, profile, s, levels.data(), nx, 0, ny - 1);
        std::vector<float> raised(levels);
        for (int k = 0; k < ny; ++k) {
            float* row = raised.data() + k * nx;
            const float lowest = *std::min_element(row, row + nx);
            if (lowest < 0) std::fill(row, row + nx, std::nextafter(lowest, 1.0f));
        }
        std::vector<float> expected(raised);
        lowerDisc(DiscKernel::portable, profile, s, expected.data(), nx, 0, ny - 1);
        lowerDisc(kernel.kernel, profile, s, raised.data(), nx, 0, ny - 1);
        ASSERT_NE(expected, levels);
        for (std::size_t i = 0; i < levels.size(); ++i)
            ASSERT_EQ(raised[i], expected[i]) << kernel.name << ", centre " << x << ", node " << i % nx << "," << i / nx;
    }
}

} // namespace
