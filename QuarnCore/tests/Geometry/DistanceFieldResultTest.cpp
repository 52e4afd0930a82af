// The exact bits of a few fields, pinned at several worker counts: a faster
// build must give the same values, nearest segments and block bounds.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"

using namespace quarn;

namespace {

using PinLoops = DistanceField::Loops;

std::vector<Vec2> pinnedBox(double x0, double y0, double w, double h) {
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

std::vector<Vec2> pinnedCircle(Vec2 c, double r, int n) {
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return pts;
}

// A star with pseudo-random radii: many short segments and shared vertices.
std::vector<Vec2> jaggedStar(Vec2 c, double r, int n) {
    std::uint32_t state = 12345;
    std::vector<Vec2> pts;
    for (int k = 0; k < n; ++k) {
        state = state * 1664525u + 1013904223u;
        const double radius = r * (0.55 + 0.45 * static_cast<double>(state >> 8) / double(1 << 24));
        const double a = 2 * std::numbers::pi * k / n;
        pts.push_back(c + Vec2(std::cos(a), std::sin(a)) * radius);
    }
    return pts;
}

struct PinnedField {
    const char* name;
    PinLoops loops;
    double margin;
    double cell;
    std::int64_t maxCells;
    std::uint64_t hash;
};

std::vector<PinnedField> pinnedFields() {
    PinLoops islands{pinnedCircle({0, 0}, 30, 257), pinnedBox(-10, -10, 12, 12), pinnedCircle({12, 5}, 6, 31)};
    for (int k = 0; k < 9; ++k) islands.push_back(pinnedBox(-25 + 5 * k, 20, 2.5, 2.5));

    PinLoops sheet{pinnedBox(0, 0, 60, 40)};
    for (int k = 0; k < 50; ++k) sheet.push_back(pinnedCircle({4.0 + (k % 10) * 5.8, 5.0 + (k / 10) * 7.5}, 1.2, 40));

    // Every node is as near to segment k as to k + 4, and to the octagon's
    // segments as to the star's where they cross.
    const PinLoops ties{pinnedBox(0, 0, 4, 4), pinnedBox(0, 0, 4, 4), pinnedCircle({2, 2}, 1.5, 8)};

    const PinLoops jagged{jaggedStar({0, 0}, 20, 2000), jaggedStar({5, 3}, 6, 300)};

    // Fewer rows than sweep bands, and a band split every other row.
    const PinLoops sliver{pinnedBox(0, 0, 30, 0.05)};
    const PinLoops strip{pinnedBox(0, 0, 40, 0.5), {{2, 0.2}, {38, 0.3}}};

    // Open strokes (two-point loops) and a grid grown by a tight cell limit.
    const PinLoops strokes{{{0, 0}, {20, 7}}, {{3, 9}, {15, -4}}, {{-2, 4}, {22, 4.5}}};

    return {
        {"islands", islands, 3, 0.2, 9'000'000, 0x8d46b969d2d9ed14},
        {"sheet", sheet, 1, 0.08, 9'000'000, 0x47a87e378ace5f40},
        {"ties", ties, 1, 0.1, 9'000'000, 0xac7e453b826fa6a9},
        {"jagged", jagged, 2, 0.1, 9'000'000, 0x6232d73873c44e6c},
        {"sliver", sliver, 0, 0.1, 9'000'000, 0xc5bac646ca9af589},
        {"strip", strip, 0.2, 0.1, 9'000'000, 0xde62241351e323fb},
        {"strokes", strokes, 4, 0.01, 30'000, 0xdfb15e9b15333a9e},
    };
}

std::uint64_t pinnedHash(const DistanceField& f) {
    std::uint64_t h = 1469598103934665603ULL;
    auto feed = [&](std::uint32_t w) {
        h ^= w;
        h *= 1099511628211ULL;
    };
    feed(static_cast<std::uint32_t>(f.nx()));
    feed(static_cast<std::uint32_t>(f.ny()));
    for (const float v : f.values()) feed(std::bit_cast<std::uint32_t>(v));
    for (const std::int32_t s : f.feature()) feed(static_cast<std::uint32_t>(s));
    feed(std::bit_cast<std::uint32_t>(f.maxValue()));
    for (const float v : f.blockMin()) feed(std::bit_cast<std::uint32_t>(v));
    for (const float v : f.blockMax()) feed(std::bit_cast<std::uint32_t>(v));
    return h;
}

TEST(DistanceFieldResult, SameBitsAtEveryWorkerCount) {
    for (const PinnedField& c : pinnedFields()) {
        for (const int workers : {1, 2, 7}) {
            ComputeBudget budget = ComputeBudget::macFor(8);
            budget.parallelWorkers = workers;
            budget.maxFieldCells = c.maxCells;
            const auto ctx = std::make_shared<GenerationContext>(budget);
            const DistanceField f =
                GenerationContext::run(ctx, [&] { return DistanceField(c.loops, c.margin, c.cell); });
            const std::uint64_t h = pinnedHash(f);
            EXPECT_EQ(h, c.hash) << c.name << " at " << workers << " workers: 0x" << std::hex << h << " ("
                                 << std::dec << f.nx() << " x " << f.ny() << ")";
        }
    }
}

} // namespace
