#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"

using namespace quarn;

namespace {

std::vector<std::uint8_t> encode(const QImage& image, const char* format, int quality = 100) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return {bytes.begin(), bytes.end()};
}

QImage halves(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, x < w / 2 ? qRgb(255, 255, 255) : qRgb(255, 0, 0));
    return image;
}

TEST(QtImageCodec, ReadsTheFormatsUsersBring) {
    const QtImageCodec codec;
    struct Row { const char* format; int tolerance; };
    for (const Row& row : {Row{"jpeg", 1500}, Row{"tiff", 1}, Row{"webp", 1500}, Row{"bmp", 1}}) {
        const auto bytes = encode(halves(32, 8), row.format);
        const auto decoded = codec.decode(bytes);
        ASSERT_TRUE(decoded) << row.format;
        EXPECT_EQ(decoded->width, 32);
        EXPECT_EQ(decoded->height, 8);
        EXPECT_TRUE(decoded->alpha.empty()) << row.format;
        // White stays white; red carries only its luminance weight.
        EXPECT_NEAR(decoded->grey[32 + 2], 65535, row.tolerance) << row.format;
        EXPECT_NEAR(decoded->grey[32 + 29], 0.2126 * 65535, row.tolerance) << row.format;
    }
}

TEST(QtImageCodec, KeepsTransparency) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    image.setPixel(1, 1, qRgba(0, 0, 0, 255));
    const auto decoded = QtImageCodec().decode(encode(image, "tiff"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->alpha.size(), 16u);
    EXPECT_EQ(decoded->alpha[0], 0);
    EXPECT_EQ(decoded->alpha[5], 65535);
}

TEST(QtImageCodec, PngGoesThroughTheCoreCodec) {
    const auto bytes = encode(halves(16, 4), "png");
    EXPECT_EQ(QtImageCodec().decode(bytes)->grey, PngCodec().decode(bytes)->grey);
}

TEST(QtImageCodec, RefusesOversizedAndUnreadableInput) {
    const QtImageCodec codec;
    const auto bytes = encode(halves(100, 100), "jpeg");
    EXPECT_EQ(codec.decode(bytes, 5000), std::nullopt);
    EXPECT_TRUE(codec.decode(bytes, 10000));
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    EXPECT_EQ(codec.decode(garbage), std::nullopt);
    EXPECT_EQ(codec.decode({}), std::nullopt);
    auto truncated = bytes;
    truncated.resize(40);
    EXPECT_EQ(codec.decode(truncated), std::nullopt);
    // Found by fuzzing: a header of no width (here a wireless bitmap's) was
    // scaled by an infinite factor before it was read.
    const std::vector<std::uint8_t> noWidth{0, 0, 0, 0xF3, 1};
    EXPECT_EQ(codec.decode(noWidth), std::nullopt);
}

// Found by fuzzing: a long thin picture scaled to the colour cap kept its one
// pixel of height and so more pixels than the cap.
TEST(QtImageCodec, ColourOfALongThinPictureStaysWithinItsCap) {
    const QtImageCodec codec;
    for (const QSize size : {QSize(4000, 2), QSize(3, 5000), QSize(2000, 2000)}) {
        const auto colour = codec.decodeColor(encode(halves(size.width(), size.height()), "png"), 1000);
        ASSERT_TRUE(colour) << size.width() << "x" << size.height();
        EXPECT_LE(colour->width * colour->height, 1000) << size.width() << "x" << size.height();
        EXPECT_GT(colour->width * colour->height, 0);
        EXPECT_EQ(colour->rgba.size(), std::size_t(colour->width * colour->height * 4));
    }
}

// A 64 × 64 HEIC picture of one colour, made with libheif's HEVC encoder.
std::uint32_t crc32Of(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// `png` with a text chunk "Comment" of 100 bytes and its CRC that declares
// `declared` bytes, put just before the chunk named `before`.
std::vector<std::uint8_t> withTextChunk(std::vector<std::uint8_t> png, const char* before, std::uint32_t declared) {
    std::vector<std::uint8_t> chunk{std::uint8_t(declared >> 24), std::uint8_t(declared >> 16), std::uint8_t(declared >> 8),
                                    std::uint8_t(declared), 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    chunk.insert(chunk.end(), 92, 'a');
    const std::uint32_t crc = crc32Of(chunk.data() + 4, chunk.size() - 4);
    for (int k = 3; k >= 0; --k) chunk.push_back(std::uint8_t(crc >> (8 * k)));
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::equal(before, before + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
            return png;
        }
        at += length + 12;
    }
    ADD_FAILURE() << "no " << before << " chunk";
    return png;
}

TEST(QtImageCodec, APngWithAChunkLongerThanTheFileReachesNoReader) {
    const auto png = encode(halves(16, 4), "png");
    EXPECT_TRUE(PngCodec::chunksFit(png));
    EXPECT_TRUE(PngCodec::chunksFit(std::vector<std::uint8_t>{'n', 'o', 't'}));
    const QtImageCodec codec;
    ASSERT_TRUE(codec.decodeColor(png, 1 << 20));
    ASSERT_TRUE(QtImageThumbnailer().thumbnailPNG(png, 8));
    // A chunk that fits is no fault, wherever it is.
    for (const char* place : {"IDAT", "IEND"})
        EXPECT_TRUE(codec.decodeColor(withTextChunk(png, place, 100), 1 << 20)) << place;

    // Qt's reader reads the text before the pixels, and again after them.
    for (const char* place : {"IDAT", "IEND"}) {
        for (std::uint32_t declared : {1000u, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
            const auto bad = withTextChunk(png, place, declared);
            EXPECT_FALSE(PngCodec::chunksFit(bad)) << place << " " << declared;
            EXPECT_EQ(codec.decode(bad), std::nullopt) << place << " " << declared;
            EXPECT_EQ(codec.decodeColor(bad, 1 << 20), std::nullopt) << place << " " << declared;
            EXPECT_EQ(QtImageThumbnailer().thumbnailPNG(bad, 8), std::nullopt) << place << " " << declared;
        }
    }
}

std::vector<std::uint8_t> heicOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    heif_context* ctx = heif_context_alloc();
    heif_image* image = nullptr;
    EXPECT_EQ(heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
    heif_image_add_plane(image, heif_channel_interleaved, 64, 64, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            plane[y * stride + 3 * x] = red;
            plane[y * stride + 3 * x + 1] = green;
            plane[y * stride + 3 * x + 2] = blue;
        }
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    heif_encoder_release(encoder);
    std::vector<std::uint8_t> bytes;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* out = static_cast<std::vector<std::uint8_t>*>(user);
                           const auto* p = static_cast<const std::uint8_t*>(data);
                           out->insert(out->end(), p, p + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    EXPECT_EQ(heif_context_write(ctx, &writer, &bytes).code, heif_error_Ok);
    heif_image_release(image);
    heif_context_free(ctx);
    return bytes;
}

TEST(QtImageCodec, ReadsHeic) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder to make a fixture";
    const std::vector<std::uint8_t> bytes = heicOf(255, 255, 255);
    const auto decoded = QtImageCodec().decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_NEAR(decoded->grey[100], 65535, 1500);
    EXPECT_EQ(QtImageCodec().decode(bytes, 1000), std::nullopt);
}

TEST(QtImageCodec, ReadsHeicInColourAndScalesAHugeOneDown) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder to make a fixture";
    const std::vector<std::uint8_t> bytes = heicOf(200, 90, 40);
    const auto decoded = QtImageCodec().decodeColor(bytes, 1 << 24);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 64);
    ASSERT_EQ(decoded->height, 64);
    ASSERT_EQ(decoded->rgba.size(), 64u * 64 * 4);
    const std::uint8_t* centre = decoded->rgba.data() + (32 * 64 + 32) * 4;
    EXPECT_NEAR(centre[0], 200, 6);
    EXPECT_NEAR(centre[1], 90, 6);
    EXPECT_NEAR(centre[2], 40, 6);
    EXPECT_EQ(centre[3], 255);
    // Above the cap the photo is scaled down to fit, keeping its colour.
    const auto small = QtImageCodec().decodeColor(bytes, 1024);
    ASSERT_TRUE(small);
    EXPECT_LE(small->width * small->height, 1024);
    EXPECT_EQ(small->width, 32);
    EXPECT_NEAR(small->rgba[(16 * 32 + 16) * 4], 200, 6);
    // Far above it, nothing is decoded.
    EXPECT_EQ(QtImageCodec().decodeColor(bytes, 64), std::nullopt);
}

} // namespace
