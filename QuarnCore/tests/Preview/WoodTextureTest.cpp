/*
 * Checks how a wood photo is chosen by name, sampled in millimetres, averaged and turned into a
 * seamless tile. Sampling and tiling share one idea: the photo is mirrored at its edges, so it
 * repeats without a visible seam. A grain along y swaps the two axes in both. The tests fill tiny
 * photos with bytes that reveal which pixel was read.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Preview/WoodTexture.h"

using namespace quarn;

TEST(WoodTexture, CandidateNames) {
    struct Case {
        WoodSpecies species;
        SawCut cut;
        std::vector<std::string> names;
    };
    // Names are listed in order of preference: the photo for the cut first, then the plain
    // species. MDF ignores the requested cut, and the generic species has no photo name.
    const Case cases[] = {
        {WoodSpecies::generic, SawCut::flat, {}},
        {WoodSpecies::mdf, SawCut::quarter, {"mdf"}},
        {WoodSpecies::redOak, SawCut::quarter, {"redOak-quarter", "redOak"}},
    };
    for (const Case& c : cases) EXPECT_EQ(WoodTexture::candidateNames(c.species, c.cut), c.names) << c.species.rawValue();
}

TEST(WoodTexture, MirroredFold) {
    struct Case {
        long long index;
        int n, folded;
    };
    // The fold repeats every 2n. With n = 10, index -11 is the same as 9, while 19 lies in the
    // mirrored half and gives 19 - 19 = 0.
    const Case cases[] = {{-1, 10, 0}, {0, 10, 0}, {9, 10, 9}, {10, 10, 9}, {19, 10, 0}, {20, 10, 0}, {-11, 10, 9}};
    for (const Case& c : cases) EXPECT_EQ(WoodTexture::fold(c.index, c.n), c.folded) << c.index;
}

TEST(WoodTexture, ColourAcrossAndAlongTheGrain) {
    WoodTexture t;
    t.width = 4;
    t.height = 2;
    t.mmAcross = 4; // one pixel per mm
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) t.pixels.insert(t.pixels.end(), {static_cast<std::uint8_t>(c * 60), static_cast<std::uint8_t>(r * 200), 0, 255});
    EXPECT_FLOAT_EQ(t.color(-0.5, 0).r, t.color(0.5, 0).r) << "one pixel left of 0 mirrors onto 0";
    EXPECT_FLOAT_EQ(t.color(4.5, 0).r, t.color(3.5, 0).r) << "n mirrors onto n - 1";
    EXPECT_FLOAT_EQ(t.color(2.5, 1.5).r, 120 / 255.0f);
    EXPECT_FLOAT_EQ(t.color(2.5, 1.5).g, 200 / 255.0f);
    t.grain = GrainDirection::y;
    // With the grain along y, the column is taken from the second coordinate, so 2.5 picks column
    // 2.
    EXPECT_FLOAT_EQ(t.color(1.5, 2.5).r, 120 / 255.0f) << "turned with the grain";
}

TEST(WoodTexture, AverageSamplesEveryStepPixel) {
    WoodTexture t;
    t.width = 400;
    t.height = 400;
    // Only every 8th pixel is bright: a full average would give 1/8 of it.
    t.pixels.assign(400 * 400 * 4, 0);
    // 400 is a multiple of 8, so the bright pixels form whole columns. The average reaches 1 only
    // if the samples skip all the dark ones.
    for (std::size_t k = 0; k < 400 * 400; k += 8) t.pixels[k * 4] = 255;
    EXPECT_FLOAT_EQ(t.averageColor().r, 1.0f);
    t.width = t.height = 100;
    // Keeps the first 10000 pixels, of which 1250 are bright, hence exactly 1/8.
    t.pixels.resize(100 * 100 * 4);
    EXPECT_NEAR(t.averageColor().r, 1.0 / 8, 1e-6) << "a small photo averages every pixel";
}

TEST(WoodTexture, TileImageMirrorsThePhotoIntoFourQuadrants) {
    WoodTexture t;
    t.width = 2;
    t.height = 2;
    // A B / C D, told apart by their red byte.
    t.pixels = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    const auto tile = t.tileImage(1536);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->width, 4);
    ASSERT_EQ(tile->height, 4);
    std::vector<int> reds;
    for (std::size_t k = 0; k < tile->rgba.size(); k += 4) reds.push_back(tile->rgba[k]);
    // Read by rows this is A B B A, C D D C, C D D C, A B B A, so opposite edges of the tile are
    // equal and copies join up.
    EXPECT_EQ(reds, (std::vector<int>{10, 20, 20, 10, 30, 40, 40, 30, 30, 40, 40, 30, 10, 20, 20, 10}));
    EXPECT_EQ(tile->rgba[3], 255);

    // Turned with the grain: rows become columns.
    t.grain = GrainDirection::y;
    // The photo is now two pixels wide and one high. Turning makes it 1 × 2, and mirroring doubles
    // that to 2 × 4.
    t.pixels = {10, 0, 0, 255, 20, 0, 0, 255};
    t.height = 1;
    const auto turned = t.tileImage(1536);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width, 2);
    EXPECT_EQ(turned->height, 4);
    std::vector<int> column;
    for (int r = 0; r < 4; ++r) column.push_back(turned->rgba[static_cast<std::size_t>(r) * 2 * 4]);
    EXPECT_EQ(column, (std::vector<int>{10, 20, 20, 10}));
}

TEST(WoodTexture, TileImageIsScaledToTheLongerSide) {
    struct Case {
        int width, height, maxSide;
        GrainDirection grain;
        int tileWidth, tileHeight;
    };
    // The limit applies to the mirrored tile, which is twice the photo: 2000 × 1000 shrinks to
    // 1536 × 768, while 600 × 400 already fits.
    const Case cases[] = {
        {1000, 500, 1536, GrainDirection::x, 1536, 768},
        {1000, 500, 1536, GrainDirection::y, 768, 1536},
        {300, 200, 1536, GrainDirection::x, 600, 400}, // never scaled up
    };
    for (const Case& c : cases) {
        WoodTexture t;
        t.width = c.width;
        t.height = c.height;
        t.grain = c.grain;
        t.pixels.assign(static_cast<std::size_t>(c.width) * c.height * 4, 128);
        const auto tile = t.tileImage(c.maxSide);
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->width, c.tileWidth) << c.width;
        EXPECT_EQ(tile->height, c.tileHeight) << c.width;
        EXPECT_EQ(tile->rgba[4 * 17], 128) << "an even photo stays even";
    }
    // A texture without pixels yields no tile.
    EXPECT_FALSE(WoodTexture().tileImage(1536));
}
