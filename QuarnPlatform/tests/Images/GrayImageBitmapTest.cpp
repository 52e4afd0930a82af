/*
 * Pins down the exact pixels and formats that grey values turn into, with and without a mask.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnPlatform/Images/GrayImageBitmap.h"

using namespace quarn;

namespace {

TEST(GrayImageBitmap, PixelBytes) {
    // Values are scaled by 255 and rounded, so 0.5 gives 127.5 and then 128; 1.2 and -0.1 are
    // clamped to 255 and 0, and NaN becomes 0.
    const GrayImage image(4, 1, {0.5f, 1.2f, -0.1f, std::nanf("")});
    const QImage plain = GrayImageBitmap::plain(image);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.format(), QImage::Format_Grayscale8);
    const uchar* row = plain.constScanLine(0);
    EXPECT_EQ(std::vector<int>(row, row + 4), (std::vector<int>{128, 255, 0, 0}));
    EXPECT_FALSE(plain.hasAlphaChannel());
}

TEST(GrayImageBitmap, MaskMakesClearPixelsTransparent) {
    const GrayImage image(2, 2, {0.0f, 0.2f, 0.6f, 1.0f});
    // The mask runs row by row like the pixels: true keeps (0, 0) and (1, 1), false clears the two
    // between.
    const QImage half = GrayImageBitmap::masked(image, std::vector<bool>{true, false, false, true});
    ASSERT_EQ(half.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(half.pixel(0, 0), qRgba(0, 0, 0, 255));
    EXPECT_EQ(qAlpha(half.pixel(1, 0)), 0);
    EXPECT_EQ(half.pixel(1, 1), qRgba(255, 255, 255, 255));

    const QImage none = GrayImageBitmap::masked(image, std::vector<bool>(4, false));
    // A premultiplied clear pixel has no colour left either, so its whole value is 0, not just its
    // alpha.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(none.pixel(x, y), 0u);

    // A mask of the wrong length, or none, gives the plain opaque bitmap.
    for (const auto& mask : {std::optional<std::vector<bool>>(std::vector<bool>(3, false)),
                             std::optional<std::vector<bool>>()}) {
        const QImage opaque = GrayImageBitmap::masked(image, mask);
        EXPECT_EQ(opaque.format(), QImage::Format_Grayscale8);
        // Row 1 starts with 0.6, and 0.6 × 255 is 153.
        EXPECT_EQ(opaque.constScanLine(1)[0], 153);
    }
    EXPECT_TRUE(GrayImageBitmap::plain(GrayImage()).isNull());
}

} // namespace
