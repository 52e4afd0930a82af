/*
 * Checks squaredDistanceToOutside, which gives each inside cell the squared distance to the
 * nearest outside cell, and each outside cell 0. Small drawn grids pin down single rules with
 * results worked out by hand, and random masks are then compared with a slow search over all
 * cells. Both kinds of test run with the grid's surroundings counted as outside and with them
 * ignored.
 */
#include "QuarnCore/Models/DistanceTransform.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Rows of text, '#' inside, '.' outside.
std::vector<std::uint8_t> maskGrid(const std::vector<std::string>& rows) {
    std::vector<std::uint8_t> g;
    for (const auto& row : rows)
        for (const char c : row) g.push_back(c == '#');
    return g;
}

struct Case {
    const char* what;
    std::vector<std::string> rows;
    bool edgeIsOutside;
    std::vector<double> expected;
};

TEST(DistanceTransform, SmallGrids) {
    // Without any outside cell the result is width² + height² + 4, so the open 1x1 grid gives 6.
    // In the wide grid the only outside cell is (4, 0), so the first cell of the second row gives
    // 4² + 1² = 17.
    const Case cases[] = {
        {"nothing inside", {"...", "..."}, true, {0, 0, 0, 0, 0, 0}},
        {"nothing inside, open edge", {"...", "..."}, false, {0, 0, 0, 0, 0, 0}},
        {"single inside cell", {"...", ".#.", "..."}, false, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {"1x1 inside, edge outside", {"#"}, true, {1}},
        {"1x1 inside, far value", {"#"}, false, {6}},
        {"3x3 all inside, edge outside", {"###", "###", "###"}, true, {1, 1, 1, 1, 4, 1, 1, 1, 1}},
        {"only diagonal neighbours outside", {".#.", "###", ".#."}, false, {0, 1, 0, 1, 2, 1, 0, 1, 0}},
        // Non-square grid: rows stay rows.
        {"wide grid", {"####.", "#####"}, false, {16, 9, 4, 1, 0, 17, 10, 5, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto w = static_cast<std::int64_t>(c.rows[0].size());
        const auto h = static_cast<std::int64_t>(c.rows.size());
        EXPECT_EQ(DistanceTransform::squaredDistanceToOutside(maskGrid(c.rows), w, h, c.edgeIsOutside), c.expected);
    }
}

TEST(DistanceTransform, FullGridWithoutEdgeGivesTheFarValue) {
    const std::vector<std::uint8_t> all(50, 1);
    // 10² + 5² + 4 = 129, more than the 9² + 4² = 97 that two cells of this grid can be apart.
    EXPECT_EQ(DistanceTransform::squaredDistanceToOutside(all, 10, 5, false), std::vector<double>(50, 129.0));
}

TEST(DistanceTransform, DistancesAreEuclideanNotCityBlock) {
    std::vector<std::uint8_t> g(6 * 6, 1);
    g[0] = 0;
    const auto d = DistanceTransform::squaredDistanceToOutside(g, 6, 6, false);
    // Cell (3, 4) lies 3 across and 4 down from the only outside cell: 9 + 16 = 25. Counting steps
    // would give 7, or 49 squared.
    EXPECT_EQ(d[4 * 6 + 3], 25.0);
    EXPECT_EQ(d[5 * 6 + 5], 50.0);
}

TEST(DistanceTransform, ZeroSizeGivesNothing) {
    EXPECT_TRUE(DistanceTransform::squaredDistanceToOutside({}, 0, 4, true).empty());
    EXPECT_TRUE(DistanceTransform::squaredDistanceToOutside({}, 3, 0, false).empty());
}

// Every cell against every outside cell (and the ring when the edge counts).
std::vector<double> bruteForce(const std::vector<std::uint8_t>& g, int w, int h, bool edge) {
    const double far = w * w + h * h + 4;
    std::vector<double> out(g.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!g[y * w + x]) continue;
            double best = far;
            // Runs one cell past the grid on each side. One ring is enough, because cells further
            // out are never nearer.
            for (int yy = -1; yy <= h; ++yy)
                for (int xx = -1; xx <= w; ++xx) {
                    const bool ring = xx < 0 || yy < 0 || xx >= w || yy >= h;
                    // The ring test comes first because a ring position has no entry in g and must
                    // not be used as an index.
                    if (ring ? !edge : g[yy * w + xx]) continue;
                    best = std::min(best, double((x - xx) * (x - xx) + (y - yy) * (y - yy)));
                }
            out[y * w + x] = best;
        }
    return out;
}

TEST(DistanceTransform, AgreesWithBruteForceOnRandomMasks) {
    // The fixed seed gives the same masks on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(rng() % 17), h = 1 + static_cast<int>(rng() % 13);
        const unsigned density = 50 + rng() % 50; // mostly inside: long distances
        std::vector<std::uint8_t> g(static_cast<std::size_t>(w * h));
        for (auto& c : g) c = rng() % 100 < density;
        for (const bool edge : {true, false}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (edge ? " edge" : " open"));
            // Exact comparison works because the distances are sums of squared whole numbers,
            // which a double holds exactly at these sizes.
            EXPECT_EQ(DistanceTransform::squaredDistanceToOutside(g, w, h, edge), bruteForce(g, w, h, edge));
        }
    }
}

} // namespace
} // namespace quarn
