/*
 * Checks how a height map becomes a greyscale PNG: its size in pixels, its grey values, its stored
 * resolution and its description. The pixel size and grey steps are tested alone first, then
 * pngData as a whole, and last the project's entry point, which must give the same bytes as a
 * direct call. Pixels are read back through PngCodec, while the metadata is read by a small chunk
 * walker, so an error in the codec's handling of it cannot hide itself.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/DepthMapImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {
namespace {

using DepthMapImage::Options;
using DepthMapImage::PixelSize;

// Walks the PNG's chunks directly, independent of the codec.
struct Chunks {
    std::uint32_t ppmX = 0, ppmY = 0;
    // Starts at -1 because 0 is a valid unit in a PNG, so a missing pHYs chunk can be told from
    // one with unit 0. colorType does the same, as 0 there means greyscale.
    int unit = -1;
    std::string description;
    std::string textChunk;  // the type of the chunk it was in
    int bitDepth = 0, colorType = -1;
};
Chunks chunks(const std::vector<std::uint8_t>& png) {
    auto be32 = [&png](std::size_t p) {
        // The first byte is cast before the shift: promoted to int, a value of 128 or more shifted
        // by 24 would not fit. The other shifts stay within int.
        return static_cast<std::uint32_t>(png[p]) << 24 | png[p + 1] << 16 | png[p + 2] << 8 | png[p + 3];
    };
    Chunks c;
    // Starts after the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum, and the length counts the data alone.
    for (std::size_t p = 8; p + 8 <= png.size();) {
        const std::uint32_t len = be32(p);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(p + 4), png.begin() + static_cast<std::ptrdiff_t>(p + 8));
        const std::size_t d = p + 8;
        if (type == "IHDR") {
            // The header data begins with width and height, 4 bytes each, so the bit depth is at
            // offset 8 and the colour type at 9.
            c.bitDepth = png[d + 8];
            c.colorType = png[d + 9];
        } else if (type == "pHYs") {
            c.ppmX = be32(d);
            c.ppmY = be32(d + 4);
            c.unit = png[d + 8];
        } else if (type == "tEXt" || type == "iTXt") {
            const std::string body(png.begin() + static_cast<std::ptrdiff_t>(d), png.begin() + static_cast<std::ptrdiff_t>(d + len));
            // iTXt: keyword, no compression, empty language and translated keyword, then UTF-8.
            const std::string head = type == "tEXt" ? std::string("Description\0", 12)
                                                    : std::string("Description\0\0\0\0\0", 16);
            if (body.rfind(head, 0) == 0) {
                c.description = body.substr(head.size());
                c.textChunk = type;
            }
        }
        // Skips the data and the checksum, which is not verified here.
        p = d + len + 4;
    }
    return c;
}

TEST(DepthMapSize, DpiClampAndSideLimit) {
    const HeightMap map(300, 200, std::vector<float>(60000, 0.5f));
    struct Case {
        double width, height;
        std::optional<double> dpi;
        PixelSize expected;
    };
    // Size in pixels is mm / 25.4 * dpi, rounded to nearest and at least 1. At 10 dpi, 100 mm
    // gives 39.37, so 39, and 50 mm gives 19.69, so 20. When a side passes 16000, both shrink by
    // the same factor, which keeps the proportions: 47244 x 23622 becomes 16000 x 8000.
    const Case cases[] = {
        {100, 50, std::nullopt, {300, 200}},  // one pixel per cell
        {100, 50, 254, {1000, 500}},
        {100, 50, 5, {39, 20}},               // raised to 10 dpi
        {2000, 1000, 600, {16000, 8000}},     // 47244 x 23622 cut to the limit
        {0.1, 0.1, 10, {1, 1}},
        {100, 0, 254, {300, 200}},            // no height: the map's own size
        {100, 50, std::numeric_limits<double>::infinity(), {300, 200}},
        {1e300, 1, 2400, {16000, 1}},         // absurd sizes stay defined
    };
    for (const Case& c : cases)
        EXPECT_EQ(DepthMapImage::pixelSize(map, c.width, c.height, c.dpi), c.expected) << c.width << " x " << c.height;
}

TEST(DepthMapGrey, ExactCopyAndResampledEdges) {
    const HeightMap masked(2, 1, {0.25f, 0.75f}, HeightMap::Mask{1, 0});
    // The uncovered cell holds 0.75 but comes out as 0, the lowest grey. Inverting turns each grey
    // g into 1 - g, so 0.25 becomes 0.75 and the uncovered cell becomes 1.
    EXPECT_EQ(DepthMapImage::grey(masked, 2, 1, false), (std::vector<double>{0.25, 0}));
    EXPECT_EQ(DepthMapImage::grey(masked, 2, 1, true), (std::vector<double>{0.75, 1}));
    // Four pixels over two cells: centres at -0.25, 0.25, 0.75, 1.25 cells.
    const HeightMap plain(2, 1, {0, 1});
    // The outer two centres lie beyond the cell centres and take the edge value; the inner two are
    // blended linearly, which gives 0.25 and 0.75.
    const auto g = DepthMapImage::grey(plain, 4, 1, false);
    EXPECT_EQ(g, (std::vector<double>{0, 0.25, 0.75, 1}));
}

TEST(DepthMapPNG, SamplesResolutionAndDescription) {
    const HeightMap map(3, 1, {0, 0.5f, 1});
    // Half height rounds up in both depths: 0.5 * 65535 = 32767.5 becomes 32768, and 0.5 * 255 =
    // 127.5 becomes 128. The decoder returns 16-bit greys, so an 8-bit sample is multiplied by
    // 257, which takes 255 to 65535.
    for (auto [depth, expected] : {std::pair{DepthMapImage::BitDepth::sixteen, std::vector<std::uint16_t>{0, 32768, 65535}},
                                   std::pair{DepthMapImage::BitDepth::eight, std::vector<std::uint16_t>{0, 128 * 257, 65535}}}) {
        const auto png = DepthMapImage::pngData(map, 30, 10, 2.5, Options{depth, std::nullopt, false});
        ASSERT_TRUE(png);
        const auto decoded = PngCodec().decode(*png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->grey, expected);
        const Chunks c = chunks(*png);
        EXPECT_EQ(c.bitDepth, static_cast<int>(depth));
        EXPECT_EQ(c.colorType, 0);
        // 3 pixels over 30 mm = 2.54 dpi = 100 pixels per metre; 1 over 10 mm likewise.
        EXPECT_EQ(c.ppmX, 100u);
        EXPECT_EQ(c.ppmY, 100u);
        EXPECT_EQ(c.unit, 1);
        EXPECT_EQ(c.description, "Depth map, white = high. 2.500 mm deep from black to white; 30.000 \u00D7 10.000 mm.");
        // tEXt is Latin-1: the UTF-8 "×" would read "Ã—" there.
        EXPECT_EQ(c.textChunk, "iTXt");
    }
    // 254 dpi is 10 pixels per mm, so 100 x 50 mm gives 1000 x 500 pixels and 10000 pixels per
    // metre.
    const auto inverted = DepthMapImage::pngData(map, 100, 50, 3, Options{DepthMapImage::BitDepth::eight, 254, true});
    ASSERT_TRUE(inverted);
    const Chunks c = chunks(*inverted);
    EXPECT_EQ(c.ppmX, 10000u);
    EXPECT_EQ(c.description.substr(0, 24), "Depth map, white = deep.");
    const auto decoded = PngCodec().decode(*inverted);
    EXPECT_EQ(decoded->width, 1000);
    EXPECT_EQ(decoded->height, 500);
    EXPECT_EQ(decoded->grey.front(), 65535) << "the low left edge is white when inverted";
}

TEST(DepthMapPNG, NothingWithoutASizeOrWhenCancelled) {
    const HeightMap map(2, 2, {0, 0, 1, 1});
    EXPECT_FALSE(DepthMapImage::pngData(HeightMap(), 10, 10, 1, {}));
    EXPECT_FALSE(DepthMapImage::pngData(map, 0, 10, 1, {}));
    // The flag is set before the call, so the same kind of request that could otherwise succeed
    // has to return nothing.
    std::atomic<bool> cancelled{true};
    EXPECT_FALSE(DepthMapImage::pngData(map, 10, 10, 1, {}, &cancelled));
    EXPECT_EQ(DepthMapImage::bitDepth(16), DepthMapImage::BitDepth::sixteen);
    EXPECT_FALSE(DepthMapImage::bitDepth(12));
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// The model names its frame by id and holds its heights as PNG bytes, so the project must find the
// frame, take 30 x 10 mm from it and decode the heights. An unknown model or a missing frame gives
// nullopt, while unreadable heights throw.
TEST(DepthMapPNG, ProjectEntryUsesTheFrameAndTheModelDepth) {
    const HeightMap map(3, 1, {0, 0.5f, 1});
    const VectorPath frame = VectorPath(Uuid::random(), {{0, 0}, {30, 0}, {30, 10}, {0, 10}}, true);
    Project project;
    project.paths.push_back(frame);
    const PlacedModel model(Uuid::random(), frame.id, *map.pngData(), 2.5, "relief");
    project.models.mutate().push_back(model);
    const Options options{DepthMapImage::BitDepth::sixteen, std::nullopt, false};
    const auto png = project.depthMapPNG(model.id, options);
    ASSERT_TRUE(png);
    EXPECT_EQ(*png, *DepthMapImage::pngData(map, 30, 10, 2.5, options));
    EXPECT_EQ(project.depthMapPNG(Uuid::random(), options), std::nullopt);

    Project orphan;
    orphan.models.mutate().push_back(model);
    EXPECT_EQ(orphan.depthMapPNG(model.id, options), std::nullopt);

    Project damaged = project;
    // Keeps the model's id and frame, so both lookups succeed and the failure comes from the three
    // bytes that are no PNG.
    damaged.models.mutate()[0] = PlacedModel(model.id, frame.id, {1, 2, 3}, 2.5, "relief");
    EXPECT_THROW(damaged.depthMapPNG(model.id, options), Error);
}

} // namespace
} // namespace quarn
