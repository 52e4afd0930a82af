/*
 * Checks the reduced raster shown for a laser picture, and the texts and layout choice that go
 * with it, against worked values. A grey image is encoded to PNG, placed in a frame and rendered
 * with a limit on its longer side. Two sizes run through the results: the dots of the preview,
 * which the limit may shrink, and the dots of the real output, which it must leave alone.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserImagePreview.h"
#include "QuarnCore/Project/PlacedImage.h"

using namespace quarn;

namespace {

PlacedImage picture(std::int64_t w, std::int64_t h, float v) {
    PlacedImage p;
    p.name = "Photo";
    p.png = *GrayImage(w, h, std::vector<float>(static_cast<std::size_t>(w * h), v)).pngData();
    return p;
}

TEST(LaserImagePreview, ReducedToTheLargestSide) {
    struct Case {
        std::int64_t maxSide;
        std::int64_t columns, rows;
        bool reduced;
    };
    // With default settings the 100 × 50 mm frame comes to 1000 × 500 dots of 0.1 mm. A limit of
    // 400 scales both sides by 0.4; a limit equal to the longer side leaves the raster whole, and
    // a larger one does not enlarge it.
    for (const Case& c : {Case{400, 400, 200, true}, Case{1000, 1000, 500, false}, Case{5000, 1000, 500, false}}) {
        const auto p = LaserImagePreview::make(picture(20, 10, 0.3f), Rect2(0, 0, 100, 50), {}, c.maxSide);
        EXPECT_EQ(p.raster.columns, c.columns);
        EXPECT_EQ(p.raster.rows, c.rows);
        EXPECT_EQ(p.raster.darkness.size(), static_cast<std::size_t>(c.columns * c.rows));
        EXPECT_EQ(p.source.width, c.columns);
        // The output size and its text describe the full raster in the reduced case too.
        EXPECT_EQ(p.outputColumns, 1000);
        EXPECT_EQ(p.outputRows, 500);
        EXPECT_EQ(p.reduced, c.reduced);
        EXPECT_EQ(p.sizeText(), "1,000 \u00d7 500 dots at 254 dpi");
    }
    // The refusal is the generator's.
    EXPECT_ANY_THROW(LaserImagePreview::make(picture(20, 10, 0.3f), Rect2(0, 0, 1000, 1000),
                                             {{"lineInterval", ParameterValue::ofDouble(0.04)}}, 100));
}

TEST(LaserImagePreview, HalftoneCellsKeepTheirSizeWhenReduced) {
    // At half scale the screen is read with twice the pixel size, so the
    // preview equals the full raster's halftone built at half resolution.
    const ParameterValues v{{"imageMode", ParameterValue::ofString("halftone")},
                            {"lineInterval", ParameterValue::ofDouble(0.1)}};
    // 40 mm at 0.1 mm is 400 dots, so a limit of 200 halves the raster.
    const auto half = LaserImagePreview::make(picture(40, 40, 0.6f), Rect2(0, 0, 40, 40), v, 200);
    ASSERT_EQ(half.raster.columns, 200);
    // 0.6 is grey level 153 of 255, so storing the picture in 8 bits need not shift it and the
    // rasters can be compared exactly.
    const GrayImage sized = GrayImage(40, 40, std::vector<float>(1600, 0.6f)).resampled(200, 200);
    // The settings name no ruling or angle, so 45 and 45 must match the defaults; 0.2 is the 0.1
    // mm dot doubled.
    const auto expected = LaserImageProcessing::darkness(sized, LaserImageProcessing::Mode::halftone, {}, 0.5,
                                                         {45, 45, 0.2});
    EXPECT_EQ(half.raster.darkness, expected);
}

TEST(LaserImagePreview, Texts) {
    struct Group {
        std::int64_t n;
        std::string text;
    };
    // The minus sign does not count as a digit when the commas are placed.
    for (const Group& g : {Group{999, "999"}, Group{1000, "1,000"}, Group{-1234, "-1,234"}, Group{0, "0"},
                           Group{1234567, "1,234,567"}})
        EXPECT_EQ(LaserImagePreview::grouped(g.n), g.text);
    struct Time {
        double s;
        std::string text;
    };
    // Below an hour the time rounds to whole seconds, and zero seconds are dropped. From an hour
    // on it rounds to minutes, padded to two digits: 7530 s is 2 h 5.5 min, shown as 06. NaN falls
    // into the shortest text.
    for (const Time& t : {Time{0.4, "under 1 s"}, Time{0.5, "about 1 s"}, Time{59.4, "about 59 s"},
                          Time{60, "about 1 min"}, Time{90, "about 1 min 30 s"}, Time{3599, "about 59 min 59 s"},
                          Time{3600, "about 1 h 00 min"}, Time{7530, "about 2 h 06 min"},
                          Time{std::nan(""), "under 1 s"}})
        EXPECT_EQ(LaserImagePreview::timeText(t.s), t.text) << t.s;

    LaserImagePreview p;
    p.outputColumns = 12345;
    p.outputRows = 678;
    p.cellHeight = 0.1;
    EXPECT_EQ(p.sizeText(), "12,345 \u00d7 678 dots at 254 dpi");
    // 25.4 / 0.3 is 84.67, rounded to 85.
    p.cellHeight = 0.3;
    EXPECT_EQ(p.sizeText(), "12,345 \u00d7 678 dots at 85 dpi");

    const Rect2 frame(0, 0, 100, 50);
    // 500 lines of 100 mm plus 2 mm at both ends are 104 mm each; at 6000 mm/min that is 1.04 s a
    // line, 520 s in all. Switching the seventh argument off doubles it, and a final 0 counts as
    // 1.
    EXPECT_NEAR(LaserImagePreview::estimateSeconds(1000, 500, frame, 6000, 6000, false, true, 2, 1), 520, 1e-9);
    EXPECT_NEAR(LaserImagePreview::estimateSeconds(1000, 500, frame, 6000, 6000, false, false, 2, 1), 1040, 1e-9);
    EXPECT_NEAR(LaserImagePreview::estimateSeconds(1000, 500, frame, 6000, 6000, false, true, 2, 0), 520, 1e-9);

    // A known duration replaces the estimate text altogether; an empty estimate leaves no comma
    // behind.
    EXPECT_EQ(LaserImagePreview::captionText("S", "about 9 min", 42.0), "S, about 42 s");
    EXPECT_EQ(LaserImagePreview::captionText("S", "about 9 min", std::nullopt), "S, about 9 min (estimate)");
    EXPECT_EQ(LaserImagePreview::captionText("S", "", std::nullopt), "S");
    EXPECT_TRUE(LaserImagePreview::stacksPictureAboveSettings(900, true));
    EXPECT_TRUE(LaserImagePreview::stacksPictureAboveSettings(699, false));
    EXPECT_FALSE(LaserImagePreview::stacksPictureAboveSettings(700, false));
}

} // namespace
