/*
 * Checks the operations that change which cells of a height map are covered: trimming by a
 * predicate, opening by a radius and dropping specks. Masks are drawn as rows of text and results
 * are compared as pictures of the same kind. The heights are compared as well, because these
 * operations may change the mask but must leave every value as it was, even under cells that
 * become uncovered.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

// A map whose heights number the cells, so any change to them shows.
HeightMap maskedMap(std::int64_t w, std::int64_t h, std::optional<HeightMap::Mask> mask = std::nullopt) {
    std::vector<float> v;
    // Cell i of n gets i / n, so the values rise from 0, stay below 1 and differ from each other:
    // cell 3 of a 4 x 3 map holds 0.25.
    for (std::int64_t i = 0; i < w * h; ++i) v.push_back(static_cast<float>(i) / static_cast<float>(w * h));
    return HeightMap(w, h, v, std::move(mask));
}

// Rows of text, '#' covered.
HeightMap drawn(const std::vector<std::string>& rows) {
    HeightMap::Mask m;
    for (const auto& row : rows)
        for (const char c : row) m.push_back(c == '#');
    return maskedMap(static_cast<std::int64_t>(rows[0].size()), static_cast<std::int64_t>(rows.size()), m);
}

using testing::coverPicture;

TEST(HeightMapFootprint, TrimmedAsksOnlyAboutCoveredCellsInRowOrder) {
    const HeightMap full = maskedMap(4, 3);
    const HeightMap kept = full.trimmed([](std::int64_t x, std::int64_t) { return x < 2; });
    EXPECT_EQ(coverPicture(kept), (std::vector<std::string>{"##..", "##..", "##.."}));
    EXPECT_EQ(kept.values, full.values);

    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    // Accepts every cell, so the mask must come back the same while the list shows which cells
    // were asked about: the six still covered, with x running fastest.
    const HeightMap again = kept.trimmed([&](std::int64_t x, std::int64_t y) {
        asked.emplace_back(x, y);
        return true;
    });
    const std::vector<std::pair<std::int64_t, std::int64_t>> want{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    EXPECT_EQ(asked, want);
    EXPECT_EQ(again.mask, kept.mask);
}

TEST(HeightMapFootprint, OpeningWithoutRadiusReturnsTheMapAsItIs) {
    const HeightMap full = maskedMap(5, 5);
    for (const std::optional<std::int64_t> keep : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{3}}) {
        EXPECT_EQ(full.openedFootprint(0, keep), full);
        EXPECT_EQ(full.openedFootprint(-2, keep), full);
    }
}

// A removed piece comes back when it has more than keepArea cells; without a keepArea nothing
// comes back.
struct OpeningCase {
    const char* what;
    std::vector<std::string> before;
    std::int64_t radius;
    std::optional<std::int64_t> keepArea;
    std::vector<std::string> after;
};

TEST(HeightMapFootprint, OpeningRemovesNarrowPartsAndKeepsLargeRemovals) {
    const std::vector<std::string> full(10, "##########");
    // With radius 2 the disc nearest a corner is centred at (2, 2). It reaches (0, 2), (1, 1) and
    // (2, 0), but not (0, 0), (1, 0) or (0, 1).
    const std::vector<std::string> cornersRounded{
        "..######..", ".########.", "##########", "##########", "##########",
        "##########", "##########", "##########", ".########.", "..######..",
    };
    const std::vector<std::string> bumpy{
        "..................", "..................", "..##########......", "..##########......",
        "..##########......", "..##########......", "..################", "..##########......",
        "..##########......", "..##########......", "..##########......", "..##########......",
        "..................",
    };
    // The strip is one cell high, so no disc of radius 1 fits inside it. Its first cell stays,
    // because a disc centred on the block's last column reaches it; the other five go, along with
    // one cell at each corner of the block.
    const std::vector<std::string> bumpRemoved{
        "..................", "..................", "...########.......", "..##########......",
        "..##########......", "..##########......", "..###########.....", "..##########......",
        "..##########......", "..##########......", "..##########......", "...########.......",
        "..................",
    };
    // With keep area 1 the strip's piece of 5 cells returns, but each corner piece is a single
    // cell and stays removed.
    std::vector<std::string> bumpKept = bumpRemoved;
    bumpKept[6] = bumpy[6];
    const std::vector<std::string> narrow{"......", ".####.", ".####.", "......"};
    const std::vector<std::string> empty{"......", "......", "......", "......"};
    // The last case loses all 8 cells as one piece, and 8 is above its keep area of 7, so the
    // whole footprint returns.
    const OpeningCase cases[] = {
        // The grid edge counts as outside: three cells go at each corner.
        {"full 10x10, radius 2", full, 2, std::nullopt, cornersRounded},
        {"corner pieces of 3 kept above keep area 2", full, 2, 2, full},
        {"corner pieces of 3 removed at keep area 3", full, 2, 3, cornersRounded},
        {"strip of one cell off a block", bumpy, 1, std::nullopt, bumpRemoved},
        {"strip comes back, single corners do not", bumpy, 1, 1, bumpKept},
        {"two cells wide erodes away", narrow, 1, std::nullopt, empty},
        {"radius far beyond the map", narrow, 1000, std::nullopt, empty},
        {"the whole footprint is one large removal", narrow, 1000, 7, narrow},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.what);
        const HeightMap before = drawn(c.before);
        const HeightMap after = before.openedFootprint(c.radius, c.keepArea);
        EXPECT_EQ(coverPicture(after), c.after);
        EXPECT_EQ(after.values, before.values);
        EXPECT_TRUE(after.mask.has_value()) << "an opened mask stays a mask";
    }
}

TEST(HeightMapFootprint, WithoutSpecksDropsSmallIsolatedPieces) {
    // 40 x 25 = 1000 covered cells and one isolated cell.
    HeightMap::Mask m(50 * 30, 0);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 40; ++x) m[y * 50 + x] = 1;
    // Cell (47, 28) is well clear of the block, which ends at (39, 24), so it forms a piece of its
    // own.
    m[28 * 50 + 47] = 1;
    const HeightMap map = maskedMap(50, 30, m);
    // One cell is below this share whether it is taken of the 1001 covered cells (2.002) or of the
    // 1500 in the grid (3).
    const HeightMap clean = map.withoutSpecks(0.002);
    EXPECT_FALSE(clean.isCovered(47, 28));
    // The fraction is taken of the whole grid, 50 * 30 = 1500 cells, and 1000 shows that the large
    // block lost nothing.
    EXPECT_NEAR(clean.coveredFraction(), 1000.0 / 1500.0, 1e-12);
    EXPECT_EQ(clean.values, map.values);

    const HeightMap full = maskedMap(6, 6);
    EXPECT_EQ(full.withoutSpecks(0.002), full) << "no mask: unchanged";
    // This map has a mask with no cell covered, which is a different case from the map without a
    // mask above.
    const HeightMap none = maskedMap(3, 3, HeightMap::Mask(9, 0));
    EXPECT_EQ(none.withoutSpecks(0.002), none) << "nothing covered: unchanged";
}

} // namespace
} // namespace quarn
