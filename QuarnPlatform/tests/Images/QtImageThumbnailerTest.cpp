#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"

using namespace quarn;

namespace {

std::vector<std::uint8_t> encodedPicture(int w, int h, const char* format) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, format);
    return {bytes.begin(), bytes.end()};
}

TEST(QtImageThumbnailer, LongerSideAtMost96AndPng) {
    struct Case {
        int w, h;
        const char* format;
        int wantW, wantH;
    };
    const std::vector<Case> cases = {{400, 100, "JPEG", 96, 24}, {100, 300, "PNG", 32, 96}, {40, 20, "PNG", 40, 20}};
    const QtImageThumbnailer thumbnailer;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const auto png = thumbnailer.thumbnailPNG(encodedPicture(c.w, c.h, c.format), 96);
        ASSERT_TRUE(png);
        QImage back;
        ASSERT_TRUE(back.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
        EXPECT_EQ(back.size(), QSize(c.wantW, c.wantH));
    }
    const std::vector<std::uint8_t> junk = {1, 2, 3, 4};
    EXPECT_FALSE(thumbnailer.thumbnailPNG(junk, 96));
}

// Found by fuzzing: a GIF whose screen is 44 × 11,388 but whose picture is not
// what the reader scaled to, so the chip came out larger than asked.
TEST(QtImageThumbnailer, APictureOtherThanItsHeaderSaysStillFits) {
    std::vector<std::uint8_t> gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x2c, 0x00, 0x7c, 0x2c, 0x2c, 0x2c,
                                     0x00, 0x2c, 0x02, 0x00, 0x2c, 0x00, 0x2c, 0x2c};
    gif.resize(132, 0);
    gif.insert(gif.end(), {0x34, 0x34, 0x81});
    const auto png = QtImageThumbnailer().thumbnailPNG(gif, 64);
    if (!png) return;
    QImage back;
    ASSERT_TRUE(back.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
    EXPECT_LE(std::max(back.width(), back.height()), 64);
    EXPECT_GT(std::min(back.width(), back.height()), 0);
}

TEST(QtImageThumbnailer, OnlyAJpegMayBeLargerThanWhatIsHeldWhole) {
    // 6000 x 6000 is 36 megapixels: a PNG is held whole before it is scaled,
    // so it is refused; libjpeg scales a JPEG while it reads it.
    QImage grey(6000, 6000, QImage::Format_Grayscale8);
    grey.fill(200);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(grey.save(&out, "JPEG"));
    const auto png = PngCodec::encodeGrayRows(6000, 6000, 8, [](std::int64_t, std::uint8_t* samples) {
        std::fill(samples, samples + 6000, std::uint8_t(200));
        return true;
    });
    ASSERT_TRUE(png);
    EXPECT_FALSE(QtImageThumbnailer().thumbnailPNG(*png, 64));
    const auto thumbnail =
        QtImageThumbnailer().thumbnailPNG(std::span(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size()), 64);
    ASSERT_TRUE(thumbnail);
    QImage back;
    ASSERT_TRUE(back.loadFromData(thumbnail->data(), static_cast<int>(thumbnail->size()), "PNG"));
    EXPECT_EQ(back.size(), QSize(64, 64));
}

// A paletted PNG whose text keywords libpng will not write back: the thumbnail
// has the picture's colours, at full size and scaled, and none of its text.
TEST(QtImageThumbnailer, TextTheEncoderRefusesIsLeftBehind) {
    QFile file(QStringLiteral(QUARN_FIXTURES_DIR "/pictures/text-keywords.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QImage source;
    ASSERT_TRUE(source.loadFromData(bytes, "PNG"));
    ASSERT_FALSE(source.textKeys().isEmpty());
    const std::span data(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    for (const int maxSide : {256, 16}) {
        SCOPED_TRACE(maxSide);
        const auto png = QtImageThumbnailer().thumbnailPNG(data, maxSide);
        ASSERT_TRUE(png);
        QImage back;
        ASSERT_TRUE(back.loadFromData(png->data(), static_cast<int>(png->size()), "PNG"));
        EXPECT_TRUE(back.textKeys().isEmpty());
        if (maxSide == 16) {
            EXPECT_EQ(back.size(), QSize(16, 12));
            continue;
        }
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), source.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(QtImageThumbnailer, CloudPicturesOfPhotographsAndHugeImages) {
    ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
    const auto folder = scratchFolder("cloud-picture");
    std::filesystem::create_directories(folder);
    const auto photo = encodedPicture(4000, 3000, "JPEG");
    fileio::writeFileAtomically(folder / "photo.jpg", std::string(photo.begin(), photo.end()));
    const auto png = CloudThumbnails::picture(folder / "photo.jpg", 256);
    ASSERT_TRUE(png);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
    EXPECT_EQ(back.size(), QSize(256, 192));
    // A phone's HEIC photo gets its tile, read through libheif.
    QFile heic(QStringLiteral(QUARN_FIXTURES_DIR "/pictures/phone-16mp.heic"));
    ASSERT_TRUE(heic.open(QIODevice::ReadOnly));
    fileio::writeFileAtomically(folder / "photo.heic", heic.readAll().toStdString());
    const auto tile = CloudThumbnails::picture(folder / "photo.heic", 256);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(tile->data()), static_cast<int>(tile->size()), "PNG"));
    EXPECT_EQ(back.size(), QSize(256, 192));
    fileio::writeFileAtomically(folder / "notes.txt", "not a picture");
    EXPECT_FALSE(CloudThumbnails::picture(folder / "notes.txt", 256));
    EXPECT_FALSE(CloudThumbnails::picture(folder / "missing.png", 256));
    // 10000 x 10000 announces 100 megapixels: refused before any pixel is decoded.
    const auto huge = encodedPicture(10000, 10000, "PNG");
    EXPECT_FALSE(QtImageThumbnailer().thumbnailPNG(huge, 256));
    ImageThumbnailer::install(nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace
