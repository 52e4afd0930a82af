/*
 * Pins down how a HeightMap is sampled, measured, split, cropped, shaded and stored as PNG, using
 * maps small enough to work out by hand. A map is a row-major list of heights with an optional
 * mask of the same size, where 1 is covered and 0 is background; without a mask every cell counts
 * as covered. The tests are independent of each other. Tolerances appear where stretching, shading
 * or 16-bit storage rounds.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Platform/PngCodec.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

using Mask = HeightMap::Mask;

HeightMap ramp(std::int64_t w, std::int64_t h) {
    std::vector<float> v(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) / static_cast<float>(v.size());
    return HeightMap(w, h, v);
}

// Builds a mask from rows of '#' (covered) and '.' (background).
Mask maskOf(std::initializer_list<std::string_view> rows) {
    // Cells are appended row after row, so the rows must have equal lengths that add up to the
    // map's width times height.
    Mask m;
    for (auto r : rows)
        for (char c : r) m.push_back(c == '#' ? 1 : 0);
    return m;
}

TEST(HeightMapOrientation, RawValuesLabelsAndParsing) {
    EXPECT_EQ(HeightMap::label(HeightMap::Orientation::bottom), "Bottom (\u2212Z up)");
    EXPECT_EQ(HeightMap::label(HeightMap::Orientation::right), "Right (+X up)");
    for (auto o : HeightMap::allOrientations) EXPECT_EQ(HeightMap::orientation(HeightMap::rawValue(o)), o);
    EXPECT_FALSE(HeightMap::orientation("Top"));
    EXPECT_FALSE(HeightMap::orientation(""));
}

TEST(HeightMapImportError, UserTexts) {
    EXPECT_STREQ(HeightMap::ImportError::unreadable("the stored height map is damaged").what(),
                 "The 3D model couldn't be read: the stored height map is damaged");
    EXPECT_STREQ(HeightMap::ImportError::empty().what(), "The 3D model has no surface to carve.");
}

TEST(HeightMapSample, ClampsAndInterpolates) {
    const HeightMap m = ramp(4, 4);
    // x is clamped to column 0 and y = 2.5 lies halfway between rows 2 and 3, so the result is the
    // mean of cells 8 and 12: (0.5 + 0.75) / 2 = 0.625.
    EXPECT_FLOAT_EQ(m.sample(-3, 2.5), (m.values[8] + m.values[12]) / 2);
    EXPECT_FLOAT_EQ(m.sample(10, 10), m.values[15]);
    // NaN fails every ordered comparison, so a plain clamp may let it through; here it must read
    // as coordinate 0.
    EXPECT_FLOAT_EQ(m.sample(std::nan(""), std::nan("")), m.values[0]);
    EXPECT_FLOAT_EQ(m.sample(1.5, 0), (m.values[1] + m.values[2]) / 2);
}

TEST(HeightMapCoverage, AllBackgroundMask) {
    const HeightMap m(2, 2, {0.1f, 0.2f, 0.3f, 0.4f}, Mask(4, 0));
    EXPECT_EQ(m.coveredFraction(), 0.0);
    EXPECT_FALSE(m.coveredBounds());
    EXPECT_FALSE(m.heightRange());
    EXPECT_FALSE(m.footprintPieces(0.1));
    EXPECT_EQ(m.fittedToFullRange(), m);
}

TEST(HeightMapCoverage, BoundsAndRangeFollowTheMask) {
    // The 9s are background heights that would spoil the range if the mask were ignored. Cells 4
    // and 5 are covered, so the box, whose corners are inclusive, runs from (1, 1) to (2, 1).
    const HeightMap m(3, 3, {9, 9, 9, 9, 0.25f, 0.5f, 9, 9, 9}, maskOf({"...", ".##", "..."}));
    EXPECT_EQ(m.coveredBounds(), (HeightMap::CellBounds{1, 1, 2, 1}));
    EXPECT_EQ(m.heightRange(), (HeightMap::Range{0.25f, 0.5f}));
    EXPECT_DOUBLE_EQ(m.coveredFraction(), 2.0 / 9.0);
    const HeightMap plain(2, 1, {0.3f, -1});
    EXPECT_EQ(plain.coveredBounds(), (HeightMap::CellBounds{0, 0, 1, 0}));
    EXPECT_EQ(plain.heightRange(), (HeightMap::Range{-1, 0.3f}));
}

TEST(HeightMapFit, StretchesCoveredAndZeroesTheRest) {
    // The covered range is 0.2 to 0.6, so 0.4 becomes (0.4 - 0.2) / 0.4 = 0.5. The uncovered 0.9
    // takes no part in the range and is set to 0.
    const HeightMap m(4, 1, {0.2f, 0.6f, 0.4f, 0.9f}, maskOf({"###."}));
    const HeightMap f = m.fittedToFullRange();
    EXPECT_FLOAT_EQ(f.values[0], 0);
    EXPECT_FLOAT_EQ(f.values[1], 1);
    EXPECT_NEAR(f.values[2], 0.5f, 1e-6);
    EXPECT_EQ(f.values[3], 0);
    EXPECT_EQ(f.mask, m.mask);
    const HeightMap full(2, 1, {0, 1});
    EXPECT_EQ(full.fittedToFullRange(), full);
    // A range of about 1e-7 counts as flat: stretching it would blow rounding noise up to full
    // depth.
    const HeightMap flat(2, 1, {0.5f, 0.5000001f});
    EXPECT_EQ(flat.fittedToFullRange(), flat);
}

TEST(HeightMapPieces, DiagonalNeighboursAreSeparateAndThresholdStopsTheWalk) {
    // A 5-cell plus and a 4-cell square touching it only at a corner.
    const Mask mask = maskOf({
        ".#....",
        "###...",
        ".#.##.",
        "...##.",
    });
    std::vector<float> v(mask.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) / 100;
    const HeightMap m(6, 4, v, mask);
    // The limit is a share of all nine covered cells. The square holds 4 / 9, about 0.44, so it is
    // left out at 0.6 and returned at 0.4; the plus comes back at 0.6 even though it holds only 5
    // / 9.
    const auto big = m.footprintPieces(0.6);
    ASSERT_TRUE(big);
    ASSERT_EQ(big->size(), 1u);
    EXPECT_EQ((*big)[0].x0, 0);
    EXPECT_EQ((*big)[0].y0, 0);
    EXPECT_EQ((*big)[0].map.width, 3);
    EXPECT_EQ((*big)[0].map.mask, maskOf({".#.", "###", ".#."}));
    EXPECT_FLOAT_EQ((*big)[0].map.values[4], v[7]);
    const auto both = m.footprintPieces(0.4);
    ASSERT_TRUE(both);
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[1].x0, 3);
    EXPECT_EQ((*both)[1].y0, 2);
    EXPECT_FALSE((*both)[1].map.mask) << "a piece filling its box has no mask";
}

TEST(HeightMapPieces, WrappingPieceLeavesTheInnerPieceOut) {
    const Mask mask = maskOf({
        "#####",
        "#...#",
        "#.#.#",
        "#...#",
        "#####",
    });
    const HeightMap m(5, 5, std::vector<float>(25, 0.7f), mask);
    // A limit of 0 keeps even the single inner cell. It lies inside the ring's bounding box, at 2
    // * 5 + 2 = 12, so the ring's crop must clear it or the cell would appear in both pieces.
    const auto pieces = m.footprintPieces(0);
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 2u);
    const HeightMap& ring = (*pieces)[0].map;
    EXPECT_EQ(ring.width, 5);
    EXPECT_EQ(ring.mask->at(12), 0);
    EXPECT_EQ(ring.values[12], 0.0f);
    EXPECT_EQ((*pieces)[1].x0, 2);
}

TEST(HeightMapFootprintMask, BackgroundShareLimits) {
    std::vector<float> px(100, 0.5f);
    px[0] = 0; // exactly 1 % background
    EXPECT_TRUE(HeightMap::footprintMask(GrayImage(10, 10, px), 0.007843138f));
    EXPECT_FALSE(HeightMap::footprintMask(GrayImage(10, 10, std::vector<float>(100, 0.3f)), 0.01f));
    EXPECT_FALSE(HeightMap::footprintMask(GrayImage(), 0.01f));
    const HeightMap fromPicture = HeightMap::fromImage(GrayImage(10, 10, px), true, true);
    ASSERT_TRUE(fromPicture.mask);
    EXPECT_FLOAT_EQ(fromPicture.values[0], 1.0f);
    // Inverted, pixel 0 is the only bright one: 99 % background is still kept.
    EXPECT_EQ(fromPicture.mask->at(0), 1);
    EXPECT_EQ(fromPicture.mask->at(1), 0);
}

TEST(HeightMapImage, GivenMaskOnlyWhenItFits) {
    const GrayImage img(2, 1, {0.25f, 1});
    EXPECT_TRUE(HeightMap::fromImage(img, false, Mask{1, 0}).mask);
    EXPECT_FALSE(HeightMap::fromImage(img, false, Mask{1, 0, 1}).mask);
    EXPECT_FLOAT_EQ(HeightMap::fromImage(img, true).values[0], 0.75f);
}

TEST(HeightMapShade, FlatAndSlopedCells) {
    const GrayImage flat = HeightMap(2, 2, std::vector<float>(4, 1)).shaded(5);
    // A flat map faces up: cos = 0.7 / sqrt(0.99).
    EXPECT_NEAR(flat.pixels[0], 0.7 / 0.99498743710662 * 0.55 + 0.45, 1e-6);
    // Rising to the right faces the light from the left: B = -2, cos = 1.7 / (sqrt 5 * sqrt 0.99).
    const GrayImage towards = HeightMap(3, 1, {0, 0.5f, 1}).shaded(4);
    // The centre cell's slope is (1 - 0) / 2 * 4 = 2, so its normal has length sqrt(1 + 4), and
    // 1.7 is 0.7 + 0.5 * 2. The constant part is 0.35 here and 0.45 for the flat map, as
    // brightness also depends on the height, 0.5 against 1.
    EXPECT_NEAR(towards.pixels[1], 1.7 / (std::sqrt(5.0) * 0.99498743710662) * 0.55 + 0.35, 1e-6);
    // Falling steeply to the right faces away from it: the light term drops to 0.
    const GrayImage away = HeightMap(3, 1, {1, 0.5f, 0}).shaded(40);
    // The slope is -20, so the light term would be 0.7 - 10 without the cut-off.
    EXPECT_NEAR(away.pixels[1], 0.35, 1e-6);
}

TEST(HeightMapCrop, WholeMapAndPartWithMask) {
    const HeightMap m = ramp(3, 2);
    EXPECT_EQ(m.cropped(0, 0, 2, 1), m);
    const HeightMap masked(3, 2, m.values, Mask{1, 1, 0, 1, 1, 1});
    const HeightMap part = masked.cropped(1, 1, 2, 1);
    EXPECT_EQ(part, HeightMap(2, 1, {m.values[4], m.values[5]}, Mask{1, 1}));
}

TEST(HeightMapPNG, SamplesAndRoundTrip) {
    // Heights are clamped to 0 to 1 before scaling: 0.5 * 65535 = 32767.5 rounds up to 32768, -0.2
    // and 1.7 go to the ends, and NaN is written as 0.
    const HeightMap m(6, 1, {0, 1, 0.5f, -0.2f, 1.7f, std::numeric_limits<float>::quiet_NaN()});
    const auto png = m.pngData();
    ASSERT_TRUE(png);
    const auto decoded = PngCodec().decode(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->grey, (std::vector<std::uint16_t>{0, 65535, 32768, 0, 65535, 0}));
    EXPECT_TRUE(decoded->alpha.empty());

    const HeightMap r = ramp(7, 5);
    const HeightMap back = HeightMap::fromPNG(*r.pngData());
    ASSERT_EQ(back.width, 7);
    ASSERT_EQ(back.height, 5);
    EXPECT_FALSE(back.mask);
    for (std::size_t i = 0; i < r.values.size(); ++i) EXPECT_NEAR(back.values[i], r.values[i], 1.0 / 65535);
}

TEST(HeightMapPNG, MaskIsKeptOnlyWhenItFitsAndLeavesSomethingOut) {
    const HeightMap m(3, 1, {0.1f, 0.2f, 0.3f}, Mask{1, 0, 1});
    const auto heights = *m.pngData();
    const auto mask = *m.maskPNGData();
    EXPECT_EQ(HeightMap::decodeMask(mask), m.mask);
    EXPECT_EQ(HeightMap::fromPNG(heights, mask).mask, m.mask);

    const auto allWhite = *HeightMap(3, 1, {0, 0, 0}, Mask{1, 1, 1}).maskPNGData();
    const auto otherSize = *HeightMap(2, 1, {0, 0}, Mask{1, 0}).maskPNGData();
    const auto garbage = testing::bytes("not a png");
    // A mask that leaves nothing out, has another size or can't be decoded is ignored, and the
    // heights still load. Damaged heights, in contrast, are an error.
    for (const auto& bad : {allWhite, otherSize, garbage}) EXPECT_FALSE(HeightMap::fromPNG(heights, bad).mask);
    EXPECT_FALSE(HeightMap(1, 1, {0}).maskPNGData());
}

TEST(HeightMapPNG, DamagedHeightsThrow) {
    for (const auto& data : {testing::bytes(""), testing::bytes("\x89PNG\r\n\x1a\n garbage")}) {
        try {
            HeightMap::fromPNG(data);
            FAIL() << "expected an error";
        } catch (const HeightMap::ImportError& e) {
            EXPECT_EQ(e.kind(), HeightMap::ImportError::Kind::unreadable);
            EXPECT_STREQ(e.what(), "The 3D model couldn't be read: the stored height map is damaged");
        }
    }
}

} // namespace
} // namespace quarn
