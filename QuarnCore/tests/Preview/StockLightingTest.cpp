/*
 * Checks the stock shading by baking small height grids to RGBA bytes and comparing single pixels
 * with shades worked out by hand. The helpers set up a StockLighting with square texels, supply an
 * albedo callback and find a grid cell in the image. The first tests cover the lookup tables and
 * the texel radii that the bake builds on. The later ones cover known shapes, clamping of the
 * rectangle, and equal bytes for different worker counts and for partial bakes.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Preview/StockLighting.h"

using namespace quarn;

namespace {

StockLighting lightingFor(int w, int h, double texel, float deepest) {
    StockLighting l;
    l.width = w;
    l.height = h;
    l.texelX = texel;
    l.texelY = texel;
    l.deepest = deepest;
    l.wallSpread = 1;
    return l;
}

// The lambda captures the three floats by value, so the returned callback stays valid after this
// function ends.
StockLighting::Albedo flatAlbedo(float r, float g, float b) {
    return [=](int, int) { return StockLighting::Rgb{r, g, b}; };
}

// Grid row 0 is the bottom row, while the image stores its top row first, so the row is flipped
// here. In a 30 × 20 image, column 25 of row 15 is pixel 4 × 30 + 25 = 145, at byte 580.
const std::uint8_t* pixel(const std::vector<std::uint8_t>& image, int width, int height, int column, int row) {
    return image.data() + (static_cast<std::size_t>(height - 1 - row) * width + column) * 4;
}

// Display value of linear light, as the gamma curve gives it.
double display(double light) { return std::pow(light, 1.0 / 2.2); }

// Runs the body inside a generation context whose budget differs from the preset only in its
// worker count, so a bake in the body can be repeated with other counts.
template <class Body> void withWorkers(int workers, Body&& body) {
    ComputeBudget b = ComputeBudget::mac();
    b.parallelWorkers = workers;
    GenerationContext::run(std::make_shared<GenerationContext>(b), std::forward<Body>(body));
}

} // namespace

TEST(StockLighting, ConstantsMatchTheirDefinitions) {
    const auto& t = StockLighting::tables();
    EXPECT_NEAR(t.key[0], -0.6593804733957871, 1e-15);
    EXPECT_NEAR(t.fill[1], 0.3368607684266076, 1e-15);
    EXPECT_NEAR(t.fillWeight, 0.1833690842597923, 1e-15);
    EXPECT_NEAR(t.flatLight, 1.046, 0.001);
    // Sky straight up is brighter than the sky seen by a face turned down.
    EXPECT_GT(t.skyLight[64], t.skyLight[32]);
    // Indices 0, 32 and 64 run from a face turned down to one turned up, so the sky light must
    // grow along the table.
    EXPECT_GT(t.skyLight[32], t.skyLight[0]);
    EXPECT_FLOAT_EQ(t.gamma[1024], 1.0f);
    EXPECT_FLOAT_EQ(t.gamma[0], 0.0f);
    // A face pointing straight up receives exactly the flat light, which is why a flat top can
    // show its albedo unchanged.
    EXPECT_NEAR(StockLighting::rawLight({0, 0, 1}), t.flatLight, 1e-12);
}

TEST(StockLighting, RadiiRoundAndCap) {
    struct Case {
        double texel;
        int fine, coarse;
    };
    const Case cases[] = {
        {0.1, 5, 25},  // plain division
        {0.02, 25, 48}, // 125 capped
        {1.0, 1, 3},    // 0.5 rounds away to 1; 2.5 to 3
        {0.3, 2, 8},    // 1.67 rounds to 2, which stays
        {0.45, 1, 6},   // 1.11 rounds to 1
    };
    // Both radii are in millimetres and come back in texels. With 0.45 mm texels, 2.5 / 0.45 =
    // 5.56 gives 6.
    for (const Case& c : cases) {
        const StockLighting l = lightingFor(4, 4, c.texel, 1);
        EXPECT_EQ(l.radius(0.5), c.fine) << "texel " << c.texel;
        EXPECT_EQ(l.radius(2.5), c.coarse) << "texel " << c.texel;
    }
}

// Each case bakes a 41 × 41 grid of 0.1 mm texels and reads the centre texel.
TEST(StockLighting, ShadesOfKnownShapes) {
    struct Case {
        const char* name;
        float deepest;
        float background;
        float centreColumn; // height of the column x = 20
        float albedo;
        double expected; // shade at the centre, before the albedo
    };
    const Case cases[] = {
        {"flat top shows the albedo", 0.5f, 0, 0, 0.61f, 1.0},
        {"flat top, another albedo", 0.5f, 0, 0, 0.3f, 1.0},
        // Width 1 texel, 2 mm deep: both occlusion terms saturate, floor 0.35.
        {"narrow deep groove", 2.0f, 0, -2.0f, 0.9f, display(1.0 - 0.05) * 0.35},
        // Above its neighbourhood: no occlusion, only the depth darkening.
        {"ridge", 2.0f, -2.0f, -1.0f, 0.9f, display(1.0 - 1.0 * 0.05 / 2.0)},
        // Deepest below the 0.5 floor: D = 0.5, so 0.3 mm darkens by 3 %.
        {"shallow floor with a small deepest", 0.2f, -0.3f, -0.3f, 0.8f, display(0.97)},
    };
    for (const Case& c : cases) {
        const int n = 41;
        std::vector<float> heights(static_cast<std::size_t>(n) * n, c.background);
        // Only column 20 differs from the background, so each profile is symmetric about the pixel
        // that is read and the expected shades need no slope term.
        for (int r = 0; r < n; ++r) heights[static_cast<std::size_t>(r) * n + 20] = c.centreColumn;
        // The fill value 9 shows up later in the alpha byte, which the bake must leave alone.
        std::vector<std::uint8_t> image(static_cast<std::size_t>(n) * n * 4, 9);
        lightingFor(n, n, 0.1, c.deepest).bake(heights, 0, 0, n - 1, n - 1, flatAlbedo(c.albedo, c.albedo, 0.0f),
                                               image);
        const std::uint8_t* p = pixel(image, n, n, 20, 20);
        const double want = c.albedo * c.expected * 255.0;
        // Bytes are cut off, not rounded: 0.61 × 255 = 155.55 gives 155. Unshaded cases must match
        // exactly. The others may be one step off, as with the groove, where 0.9 × 0.342 × 255 is
        // about 78.5.
        EXPECT_NEAR(p[0], std::floor(want), c.expected == 1.0 ? 0.0 : 1.0) << c.name;
        EXPECT_EQ(p[2], 0) << c.name;
        EXPECT_EQ(p[3], 9) << c.name << ": alpha kept";
    }
}

TEST(StockLighting, RectanglesAreClampedToTheGrid) {
    const int w = 30, h = 20;
    std::vector<float> heights(static_cast<std::size_t>(w) * h, 0.0f);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h * 4, 7);
    const StockLighting l = lightingFor(w, h, 0.5, 1);
    // Starts at column 40, right of the last column 29. The next call ends at column -1, left of
    // the grid, so neither rectangle may be clamped onto an edge column.
    l.bake(heights, 40, 0, 60, 10, flatAlbedo(0.5f, 0.5f, 0.5f), image);
    l.bake(heights, -9, -9, -1, 5, flatAlbedo(0.5f, 0.5f, 0.5f), image);
    EXPECT_EQ(image, std::vector<std::uint8_t>(image.size(), 7)) << "rectangles outside the grid bake nothing";

    // Corners are inclusive, so this clamps to columns 25 to 29 and rows 15 to 19. The albedo 0.5
    // gives 127.5, stored as 127.
    l.bake(heights, 25, 15, 99, 99, flatAlbedo(0.5f, 0.5f, 0.5f), image);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const std::uint8_t* p = pixel(image, w, h, c, r);
            const bool inside = c >= 25 && r >= 15;
            EXPECT_EQ(p[0], inside ? 127 : 7) << c << "," << r;
            EXPECT_EQ(p[3], 7) << c << "," << r;
        }
    }
    // Five heights cannot fill a 30 × 20 grid, and the size mismatch is refused with an exception.
    EXPECT_THROW(l.bake(std::vector<float>(5), 0, 0, 1, 1, flatAlbedo(1, 1, 1), image), std::invalid_argument);
}

TEST(StockLighting, WorkersDoNotChangeTheResult) {
    const int w = 150, h = 170; // several bands of 64 rows
    std::vector<float> heights(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            heights[static_cast<std::size_t>(r) * w + c] =
                (std::abs(c - 70) < 8 || (r > 40 && r < 50)) ? -3.0f : -0.2f * std::sin(c * 0.3f + r * 0.2f);
    StockLighting l = lightingFor(w, h, 0.2, 3);
    l.wallSpread = 3;
    auto albedo = [](int c, int r) { return StockLighting::Rgb{(c % 7) / 7.0f, (r % 5) / 5.0f, 0.5f}; };
    std::vector<std::vector<std::uint8_t>> images;
    for (int workers : {1, 2, ComputeBudget::activeProcessors()}) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h * 4, 255);
        withWorkers(workers, [&] { l.bake(heights, 0, 0, w - 1, h - 1, albedo, image); });
        images.push_back(std::move(image));
    }
    EXPECT_EQ(images[0], images[1]);
    EXPECT_EQ(images[0], images[2]);
    // A partial re-bake of an unchanged grid gives the same pixels.
    std::vector<std::uint8_t> partial = images[0];
    // The rectangle cuts through the trenches, so pixels at its border match only if the bake
    // still reads the heights outside it.
    l.bake(heights, 60, 30, 100, 120, albedo, partial);
    EXPECT_EQ(partial, images[0]);
}
