#include <gtest/gtest.h>

#include "QuarnCore/Preview/WoodTexture.h"

using namespace quarn;

TEST(WoodTexture, CandidateNames) {
    struct Case {
        WoodSpecies species;
        SawCut cut;
        std::vector<std::string> names;
    };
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
    EXPECT_FLOAT_EQ(t.color(1.5, 2.5).r, 120 / 255.0f) << "turned with the grain";
}

TEST(WoodTexture, AverageSamplesEveryStepPixel) {
    WoodTexture t;
    t.width = 400;
    t.height = 400;
    // Only every 8th pixel is bright: a full average would give 1/8 of it.
    t.pixels.assign(400 * 400 * 4, 0);
    for (std::size_t k = 0; k < 400 * 400; k += 8) t.pixels[k * 4] = 255;
    EXPECT_FLOAT_EQ(t.averageColor().r, 1.0f);
    t.width = t.height = 100;
    t.pixels.resize(100 * 100 * 4);
    EXPECT_NEAR(t.averageColor().r, 1.0 / 8, 1e-6) << "a small photo averages every pixel";
}
