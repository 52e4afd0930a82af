#include <iterator>
#include <algorithm>
#include <fstream>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Platform/PngCodec.h"

namespace quarn {
namespace {

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
    const auto len = static_cast<std::uint32_t>(body.size());
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(len >> (8 * k)));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    const auto crc = static_cast<std::uint32_t>(::crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
}

// A PNG of any declared size and colour type whose pixel data is `raw`
// (filter bytes included), compressed with zlib.
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, std::uint8_t colorType, std::uint8_t depth,
                              const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    ihdr.insert(ihdr.end(), {depth, colorType, 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> z(size);
    compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    z.resize(size);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

TEST(GrayImageDecode, SizeLimitTransparencyAndColour) {
    // 4 x 2 grey+alpha: left half opaque black, right half fully transparent.
    std::vector<std::uint8_t> raw;
    for (int r = 0; r < 2; ++r) raw.insert(raw.end(), {0, 0, 255, 0, 255, 0, 0, 0, 0});
    const GrayImage img = GrayImage::decode(png(4, 2, 4, 8, raw), 8192);
    EXPECT_EQ(img, GrayImage(4, 2, {0, 0, 1, 1, 0, 0, 1, 1}));
    const GrayImage small = GrayImage::decode(png(4, 2, 4, 8, raw), 2);
    EXPECT_EQ(small.width, 2);
    EXPECT_EQ(small.height, 1);
    EXPECT_EQ(small.pixels, (std::vector<float>{0, 1}));
    // 5 x 2 down to a largest side of 1 keeps one row, never zero.
    std::vector<std::uint8_t> wide;
    for (int r = 0; r < 2; ++r) wide.insert(wide.end(), {0, 10, 20, 30, 40, 50});
    const GrayImage thin = GrayImage::decode(png(5, 2, 0, 8, wide), 1);
    EXPECT_EQ(thin.width, 1);
    EXPECT_EQ(thin.height, 1);
    // Pure red turns to a middle grey, not black or white.
    const GrayImage red = GrayImage::decode(png(1, 1, 2, 8, {0, 255, 0, 0}), 10);
    EXPECT_GT(red.pixels[0], 0.1f);
    EXPECT_LT(red.pixels[0], 0.5f);
}

TEST(GrayImageDecode, UnreadableAndOversizedPictures) {
    // A header of 100000 x 100000 pixels is refused before anything is allocated.
    const auto huge = png(100000, 100000, 0, 8, std::vector<std::uint8_t>(100001, 0));
    const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
    // Each with its own reason: the cap's for the one past it, which for so
    // small a file is about the floor every file is given.
    struct Row {
        std::vector<std::uint8_t> data;
        const char* message;
    };
    for (const auto& [data, message] :
         {Row{huge, "The image is too large to read: a file of this size may hold at most 1 megapixel."},
          Row{text, "The image could not be read. Use a PNG, JPEG, TIFF, HEIC or similar file."}}) {
        try {
            GrayImage::decode(data, 8192);
            FAIL();
        } catch (const GrayImage::DecodeError& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_THROW(HeightMap::fromPNG(data), HeightMap::ImportError);
    }
    // A picture whose data ends early fails too.
    auto cut = png(64, 64, 0, 8, std::vector<std::uint8_t>(65 * 64, 7));
    cut.resize(cut.size() - 30);
    EXPECT_THROW(GrayImage::decode(cut, 100), GrayImage::DecodeError);
}

// Stands in for the platform codec that reads the other picture formats.
class FakeCodec final : public ImageCodec {
public:
    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data, std::int64_t) const override {
        if (data.size() != 3 || data[0] != 'J') return std::nullopt;
        return DecodedGray{2, 1, {0, 65535}, {}};
    }
};

TEST(GrayImageDecode, InstalledCodecIsUsedAndRemovable) {
    const std::vector<std::uint8_t> jpeg{'J', 'P', 'G'};
    EXPECT_THROW(GrayImage::decode(jpeg, 10), GrayImage::DecodeError);
    ImageCodec::install(std::make_shared<FakeCodec>());
    EXPECT_EQ(GrayImage::decode(jpeg, 10), GrayImage(2, 1, {0, 1}));
    ImageCodec::install(nullptr); // back to the PNG codec
    EXPECT_THROW(GrayImage::decode(jpeg, 10), GrayImage::DecodeError);
    const FakeCodec fake;
    // Drawn into 8-bit grey: the average 0.5 becomes the byte 128.
    EXPECT_EQ(GrayImage::decode(jpeg, 1, &fake), GrayImage(1, 1, {128.0f / 255.0f}));
}

TEST(GrayImageEncode, BytesAndBilevel) {
    const auto data = GrayImage(3, 1, {-0.2f, 0.5f, 1.3f}).pngData();
    ASSERT_TRUE(data);
    const auto back = PngCodec().decode(*data);
    EXPECT_EQ(back->grey, (std::vector<std::uint16_t>{0, 128 * 257, 65535}));
    EXPECT_TRUE(GrayImage(2, 1, {0, 1}).isBilevel());
    EXPECT_TRUE(GrayImage().isBilevel());
    EXPECT_FALSE(GrayImage(2, 1, {0, 0.999f}).isBilevel());
}

TEST(GrayImageTransform, TurnsFlipsAndPadding) {
    const GrayImage ab(2, 1, {0.1f, 0.2f});
    EXPECT_EQ(ab.rotated(1), GrayImage(1, 2, {0.1f, 0.2f}));
    const GrayImage img(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(img.rotated(1), GrayImage(2, 3, {4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(img.rotated(-1), img.rotated(3));
    EXPECT_EQ(img.rotated(3), GrayImage(2, 3, {3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(img.rotated(1).rotated(1).rotated(1).rotated(1), img);
    EXPECT_EQ(img.rotated(2), GrayImage(3, 2, {6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(img.flippedHorizontally(), GrayImage(3, 2, {3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(img.flippedVertically(), GrayImage(3, 2, {4, 5, 6, 1, 2, 3}));

    const GrayImage square(100, 100, std::vector<float>(10000, 0));
    const GrayImage padded = square.padded(2);
    EXPECT_EQ(padded.width, 200);
    EXPECT_EQ(padded(49, 0), 1.0f);
    EXPECT_EQ(padded(50, 0), 0.0f);
    EXPECT_EQ(padded(149, 99), 0.0f);
    EXPECT_EQ(padded(150, 99), 1.0f);
    EXPECT_EQ(square.padded(1 + 1e-10), square);
    EXPECT_EQ(square.padded(0.5).height, 200);
}

TEST(GrayImageTransform, Resampling) {
    const float a = 0.2f, b = 0.6f, c = 1.0f;
    const auto down = GrayImage::resample(std::vector<float>{a, b, c}, 2);
    EXPECT_FLOAT_EQ(down[0], (a + 0.5f * b) / 1.5f);
    EXPECT_FLOAT_EQ(down[1], (0.5f * b + c) / 1.5f);
    const auto up = GrayImage::resample(std::vector<float>{a, b}, 4);
    EXPECT_FLOAT_EQ(up[0], a);
    EXPECT_FLOAT_EQ(up[1], 0.75f * a + 0.25f * b);
    EXPECT_FLOAT_EQ(up[2], 0.25f * a + 0.75f * b);
    EXPECT_FLOAT_EQ(up[3], b);
    const GrayImage img(2, 2, {0, 1, 1, 0});
    EXPECT_EQ(img.resampled(2, 2), img);
    EXPECT_EQ(img.resampled(0, 5), img);
    EXPECT_EQ(img.resampled(1, 1), GrayImage(1, 1, {0.5f}));
}

TEST(GrayImage, PicturesPastTheirCapAreRefusedBeforeDecoding) {
    // A plain picture compresses to almost nothing; decoded whole it would
    // cost gigabytes. Row by row, so the test never holds it either.
    auto blank = [](std::int64_t w, std::int64_t h, int depth) {
        return *PngCodec::encodeGrayRows(w, h, depth, [w, depth](std::int64_t, std::uint8_t* row) {
            std::memset(row, 0, static_cast<std::size_t>(w * depth / 8));
            return true;
        });
    };
    const PngCodec codec;
    const auto past = blank(8192, 8193, 8);
    EXPECT_LT(past.size(), 200'000u);
    try {
        GrayImage::decode(past, 512, &codec);
        ADD_FAILURE() << "decoded a picture past the cap";
    } catch (const GrayImage::DecodeError& e) {
        EXPECT_EQ(e.reason(), PictureRefusal::tooLarge);
        EXPECT_STREQ(e.what(), "The image is too large to read: a file of this size may hold at most 33 megapixels.");
    }
    EXPECT_EQ(GrayImage::decode(blank(8192, 64, 8), 512, &codec).width, 512);

    // Stored height maps and masks hold at most 9,000,000 cells.
    const auto heights = blank(3001, 3000, 16);
    try {
        HeightMap::fromPNG(heights);
        ADD_FAILURE() << "read a height map past the cap";
    } catch (const HeightMap::ImportError& e) {
        EXPECT_EQ(e.reason(), "the stored height map is damaged");
    }
    EXPECT_FALSE(HeightMap::decodeMask(blank(3001, 3000, 8)));
    EXPECT_EQ(HeightMap::fromPNG(blank(3000, 3000, 16)).width, 3000);
}

TEST(PngCodec, ChunksLongerThanTheFileAreRefusedBeforeLibpngAllocatesThem) {
    // Found by fuzzing: 78 bytes whose chunk before the image data declares
    // 222 MB, which libpng allocated and cleared before finding the file short.
    for (const char* name : {"png-huge-text-chunk.png", "png-huge-chunk-2.png"}) {
        std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/fuzz/" + name, std::ios::binary);
        const std::vector<std::uint8_t> found{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(found.size(), 70u) << name;
        EXPECT_FALSE(PngCodec().decode(found)) << name;
        EXPECT_THROW(HeightMap::fromPNG(found), HeightMap::ImportError) << name;
        const PngCodec codec;
        EXPECT_THROW(GrayImage::decode(found, 512, &codec), GrayImage::DecodeError) << name;
    }

    // A text chunk that fits still reads, and one byte more in its declared
    // length is refused.
    PngCodec::Metadata meta;
    meta.description = "a picture";
    auto good = *PngCodec::encodeGray8(2, 1, std::vector<std::uint8_t>{10, 200}, meta);
    const auto decoded = PngCodec().decode(good);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 2);
    const std::string text = "tEXt";
    const auto at = std::search(good.begin(), good.end(), text.begin(), text.end()) - good.begin() - 4;
    ASSERT_GT(at, 8);
    good[static_cast<std::size_t>(at) + 3] = static_cast<std::uint8_t>(good[static_cast<std::size_t>(at) + 3] + good.size());
    EXPECT_FALSE(PngCodec().decode(good));
}

} // namespace
} // namespace quarn

namespace {

TEST(GrayImageBlur, SmallSigmaKeepsTheImageAndLargerSpreadsAnEdge) {
    std::vector<float> pixels(8 * 3, 1.0f);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) pixels[static_cast<std::size_t>(y * 8 + x)] = 0.0f;
    const quarn::GrayImage image(8, 3, pixels);
    EXPECT_EQ(image.blurred(0.05).pixels, pixels);
    EXPECT_EQ(image.blurred(std::nan("")).pixels, pixels);
    const quarn::GrayImage soft = image.blurred(1.0);
    EXPECT_EQ(soft.width, 8);
    EXPECT_GT(soft(3, 1), 0.0f);
    EXPECT_LT(soft(4, 1), 1.0f);
    EXPECT_FLOAT_EQ(soft(3, 1) + soft(4, 1), 1.0f); // symmetric about the edge
}

} // namespace
