/*
 * Checks how a row of float greys becomes a QImage: the byte each value rounds to, and when a mask
 * gives the picture an alpha channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnUI/canvas/GrayBitmap.h"

namespace quarn {
namespace {

GrayImage grayRow(std::vector<float> pixels) {
    GrayImage g;
    // Read before the move below empties the vector.
    g.width = static_cast<std::int64_t>(pixels.size());
    g.height = 1;
    g.pixels = std::move(pixels);
    return g;
}

TEST(GrayBitmap, PixelBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values round to nearest after clamping: 0.5 * 255 = 127.5 gives 128 and 0.002 * 255 = 0.51
    // gives 1, where truncation would give 127 and 0. NaN counts as 0.
    const std::pair<float, int> rows[] = {{0.5f, 128}, {1.2f, 255},  {-0.1f, 0}, {nan, 0},
                                          {0.f, 0},     {1.f, 255},   {-std::numeric_limits<float>::infinity(), 0},
                                          {std::numeric_limits<float>::infinity(), 255}, {0.002f, 1}};
    for (const auto& [value, byte] : rows) EXPECT_EQ(grayByte(value), byte) << value;
    const QImage plain = grayBitmap(grayRow({0.5f, 1.2f, -0.1f, nan}));
    ASSERT_FALSE(plain.isNull());
    EXPECT_FALSE(plain.hasAlphaChannel());
    const int expected[] = {128, 255, 0, 0};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(qGray(plain.pixel(x, 0)), expected[x]) << x;
}

TEST(GrayBitmap, MaskRules) {
    const GrayImage g = grayRow({0.5f, 1.f, 0.25f});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> mask;
        bool alpha;
        std::vector<int> alphas;
    };
    // A mask counts only when it has exactly one flag per pixel. Four zeros for three pixels must
    // leave all three opaque, so a surplus flag drops the whole mask, not just itself.
    const Case cases[] = {
        {"one flag per pixel", {1, 0, 1}, true, {255, 0, 255}},
        {"all clear: fully transparent", {0, 0, 0}, true, {0, 0, 0}},
        {"one flag short: plain and opaque", {1, 0}, false, {255, 255, 255}},
        {"one flag too many: plain and opaque", {0, 0, 0, 0}, false, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = grayBitmap(g, &c.mask);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.hasAlphaChannel(), c.alpha);
        for (int x = 0; x < 3; ++x) {
            const QRgb p = image.pixel(x, 0);
            EXPECT_EQ(qAlpha(p), c.alphas[static_cast<std::size_t>(x)]) << x;
            // Under a transparent pixel only the alpha is fixed; its grey is left open.
            if (qAlpha(p) == 255) {
                EXPECT_EQ(qGray(p), grayByte(g.pixels[static_cast<std::size_t>(x)])) << x;
            }
        }
    }
    EXPECT_TRUE(grayBitmap(GrayImage{}).isNull());
}

} // namespace
} // namespace quarn
