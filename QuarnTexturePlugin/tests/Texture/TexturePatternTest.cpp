/*
 * Checks the pattern heights, which run from 0 at the bottom to 1 at the top, as a function of
 * pattern, u, v and seed. The hash is rewritten here as oracleUnit; markCentre and nearestMark
 * build on it to predict the hammered dimples without using the tested code. Further tests cover
 * names, known points, repetition, range, seeds, threads and extreme coordinates.
 */
#include <gtest/gtest.h>

#include "QuarnTexturePlugin/TexturePattern.h"

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <utility>

using namespace quarn;
namespace TP = TexturePatterns;

namespace {

// The cell hash written out again from its published constants.
double oracleUnit(std::int64_t i, std::int64_t j, std::int64_t s) {
    // Signed inputs are converted to unsigned so that negative cells and large products wrap
    // instead of overflowing.
    std::uint64_t h = static_cast<std::uint64_t>(i) * 11400714819323198485ULL;
    h ^= static_cast<std::uint64_t>(j) * 14029467366897019727ULL;
    h ^= static_cast<std::uint64_t>(s) * 1609587929392839161ULL;
    h = (h ^ (h >> 31)) * 13787848793156543929ULL;
    h = (h ^ (h >> 27)) * 10723151780598845931ULL;
    h ^= h >> 31;
    // Dropping 11 bits leaves 53, as many as a double holds exactly, so the result lies in [0, 1)
    // without rounding.
    return std::ldexp(static_cast<double>(h >> 11), -53);
}

// The mark stays between 0.15 and 0.85 of its cell on both axes. The y offset uses seed s + 911 to
// get a draw of its own; a hash of 0 would put the mark at 0.15.
std::pair<double, double> markCentre(std::int64_t ci, std::int64_t cj, std::int64_t s) {
    return {double(ci) + 0.15 + 0.7 * oracleUnit(ci, cj, s), double(cj) + 0.15 + 0.7 * oracleUnit(ci, cj, s + 911)};
}

// Two cells to either side are enough. The mark in the point's own cell is at most about 1.2 away,
// while a mark three cells off is more than 2 away.
double nearestMark(double u, double v, std::int64_t s) {
    double best = 1e9;
    const auto i = static_cast<std::int64_t>(std::floor(u)), j = static_cast<std::int64_t>(std::floor(v));
    for (auto ci = i - 2; ci <= i + 2; ++ci)
        for (auto cj = j - 2; cj <= j + 2; ++cj) {
            const auto [x, y] = markCentre(ci, cj, s);
            best = std::min(best, std::sqrt((u - x) * (u - x) + (v - y) * (v - y)));
        }
    return best;
}

TEST(TexturePattern, Names) {
    EXPECT_EQ(TP::fromRawValue("waves"), TexturePattern::waves);
    // Lookup is case sensitive, and an unknown name gives nullopt rather than a default pattern.
    EXPECT_EQ(TP::fromRawValue("Waves"), std::nullopt);
    EXPECT_EQ(TP::fromRawValue("basketweave"), std::nullopt);
    for (auto p : TP::allCases) EXPECT_EQ(TP::fromRawValue(TP::rawValue(p)), p);
    EXPECT_EQ(TP::label(TexturePattern::basketWeave), "Basket weave");
    EXPECT_EQ(TP::tileMeaning(TexturePattern::rattan), "Distance between neighboring upright stakes.");
}

TEST(TexturePattern, HashMatchesItsDefinition) {
    std::mt19937_64 rng(5);
    for (int k = 0; k < 200; ++k) {
        // i covers the full 64-bit range so that the wrapping products are tested too, while j
        // runs from -1000 to 999.
        const auto i = static_cast<std::int64_t>(rng()), j = static_cast<std::int64_t>(rng() % 2000) - 1000;
        const auto s = static_cast<std::int64_t>(rng() % 1000);
        EXPECT_EQ(TP::unitHash(i, j, s), oracleUnit(i, j, s)) << i << "," << j << "," << s;
    }
    // Zero passes through the multiplications, shifts and xors unchanged.
    EXPECT_EQ(TP::unitHash(0, 0, 0), 0.0);
}

TEST(TexturePattern, KnownHeights) {
    using P = TexturePattern;
    struct Row { const char* what; P pattern; double u, v; std::int64_t seed; double expected; };
    // In the basket rows a gap lies at 0 and at one third of a block and a strand's top at one
    // half, which fits three strands to a block. Blocks (-1, 0) and (1, 0) are both turned against
    // (0, 0).
    const Row rows[] = {
        {"wave crest", P::waves, 0, 0, 1, 1},
        {"wave crest, other seed", P::waves, 0, 0, 77, 1},
        {"wave trough", P::waves, 0, 0.5, 3, 0},
        {"middle of a strand, middle of a block", P::basketWeave, 0.5, 0.5, 1, 1},
        {"between strands", P::basketWeave, 0.5, 0, 1, 0},
        {"negative block (-1, 0) has strands along v", P::basketWeave, -0.5, 0.5, 1, 1},
        {"block (1, 0) is crossed at u = 1 + 1/3", P::basketWeave, 1 + 1.0 / 3, 0.5, 1, 0},
    };
    for (const auto& r : rows)
        EXPECT_NEAR(TP::height(r.pattern, r.u, r.v, r.seed), r.expected, 1e-6) << r.what;
}

TEST(TexturePattern, BasketBlocksTurnAndRepeat) {
    // In block (0, 0) the height does not change along u, in block (1, 0) not along v.
    for (double t : {0.3, 0.4, 0.6, 0.7}) {
        EXPECT_NEAR(TP::height(TexturePattern::basketWeave, t, 0.4, 1),
                    TP::height(TexturePattern::basketWeave, 0.5, 0.4, 1), 1e-12);
        EXPECT_NEAR(TP::height(TexturePattern::basketWeave, 1.4, t, 1),
                    TP::height(TexturePattern::basketWeave, 1.4, 0.5, 1), 1e-12);
    }
    // Guards the checks above, which a completely flat pattern would pass as well.
    EXPECT_GT(std::abs(TP::height(TexturePattern::basketWeave, 0.5, 0.4, 1) -
                       TP::height(TexturePattern::basketWeave, 0.5, 0.5, 1)),
              0.01);
    // Period 2 on both axes, also across zero (floors, not truncation).
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> d(-3, 3);
    for (int k = 0; k < 500; ++k) {
        const double u = d(rng), v = d(rng);
        // The shifts go opposite ways so that both signs are tested. A shift of 1 would land in a
        // block turned the other way.
        EXPECT_NEAR(TP::height(TexturePattern::basketWeave, u, v, 1),
                    TP::height(TexturePattern::basketWeave, u + 2, v - 2, 1), 1e-9)
            << u << "," << v;
    }
}

TEST(TexturePattern, HammeredDimples) {
    for (std::int64_t seed : {1, 2, 999}) {
        for (auto [ci, cj] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {-1, -1}, {3, -2}, {-7, 5}}) {
            const auto [x, y] = markCentre(ci, cj, seed);
            // The mark's centre is the deepest point of its dimple.
            EXPECT_NEAR(TP::height(TexturePattern::hammered, x, y, seed), 0, 1e-12) << ci << "," << cj;
        }
        std::mt19937_64 rng(static_cast<unsigned>(seed));
        std::uniform_real_distribution<double> d(-20, 20);
        for (int k = 0; k < 2000; ++k) {
            const double u = d(rng), v = d(rng);
            const double dist = nearestMark(u, v, seed), h = TP::height(TexturePattern::hammered, u, v, seed);
            // A dimple is a round bowl of radius 0.75 in a flat top. At distance 0.45 the ratio is
            // 0.6 and the height 1 - sqrt(1 - 0.36) = 0.2; at 0.75 the formula reaches 1 and meets
            // the flat part without a step.
            if (dist >= 0.75) EXPECT_EQ(h, 1.0) << u << "," << v;
            else EXPECT_NEAR(h, 1 - std::sqrt(1 - (dist / 0.75) * (dist / 0.75)), 1e-9) << u << "," << v;
        }
    }
}

TEST(TexturePattern, EveryPatternStaysInRange) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(-1000, 1000);
    std::uniform_int_distribution<std::int64_t> seeds(-5, 2000);
    for (auto p : TP::allCases)
        for (int k = 0; k < 20000; ++k) {
            const double u = d(rng), v = d(rng);
            const auto s = seeds(rng);
            const double h = TP::height(p, u, v, s);
            // Written as two comparisons that must hold, so a NaN height fails too.
            ASSERT_TRUE(h >= 0 && h <= 1) << TP::rawValue(p) << " at " << u << "," << v << " seed " << s << ": " << h;
        }
}

TEST(TexturePattern, SeedsDecideTheLayout) {
    for (auto p : {TexturePattern::woodGrain, TexturePattern::hammered, TexturePattern::rattan, TexturePattern::twill}) {
        int differing = 0;
        for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 20; ++b) {
                const double u = a * 0.37 - 3, v = b * 0.29 - 2;
                EXPECT_EQ(TP::height(p, u, v, 1), TP::height(p, u, v, 1));
                if (TP::height(p, u, v, 1) != TP::height(p, u, v, 2)) ++differing;
            }
        // Of 400 samples more than 50 must differ. Not all can be expected to: hammered, for one,
        // is exactly 1 between dimples under any seed.
        EXPECT_GT(differing, 50) << TP::rawValue(p);
    }
    // These two have no random part, so the seed must not matter.
    for (auto p : {TexturePattern::basketWeave, TexturePattern::waves})
        EXPECT_EQ(TP::height(p, 0.3, 0.8, 1), TP::height(p, 0.3, 0.8, 2)) << TP::rawValue(p);
}

TEST(TexturePattern, SameHeightsOnEveryThread) {
    auto sample = [] {
        std::vector<double> out;
        for (auto p : TP::allCases)
            for (int k = 0; k < 300; ++k) out.push_back(TP::height(p, k * 0.131 - 19, k * 0.077 + 4, 7));
        return out;
    };
    // Exact equality is wanted, not closeness. The new thread starts with fresh thread-local
    // state, so a result that depended on earlier calls here could show up as a difference.
    const auto here = sample();
    std::vector<double> there;
    std::thread t([&] { there = sample(); });
    t.join();
    EXPECT_EQ(here, there);
}

TEST(TexturePattern, HugeAndNonFiniteCoordinatesAreSafe) {
    const double inf = std::numeric_limits<double>::infinity();
    // 9.3e18 is just past the largest 64-bit integer, about 9.22e18, and 4.6e18 is about half of
    // it. Casting an out-of-range double to an integer is undefined, so the pattern must deal with
    // such values first; the heights themselves are not checked.
    const double cases[][2] = {{1e300, -1e300}, {4.6e18, 9.3e18}, {-9.3e18, 1}, {inf, 0}, {0, -inf}};
    for (auto p : TP::allCases)
        for (const auto& c : cases) (void)TP::height(p, c[0], c[1], 3); // must not trap under the sanitizers
    (void)TP::height(TexturePattern::hammered, std::nan(""), 0, 1);
}

} // namespace
