#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/HeifCoding.h"
#include "QuarnPlatform/Images/PictureFormat.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "PictureSamples.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

std::vector<std::uint8_t> encode(const QImage& image, const char* format, int quality = 100, int compression = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (compression >= 0) writer.setCompression(compression);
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

// Colour pixels are Qt's own RGBA of what its reader reads, whether the
// picture is read straight into them (32-bit pixels) or turned a band at a
// time (grey, indexed, 16-bit, one bit); scaled by the reader or after it.
TEST(QtImageCodec, ColourIsQtsOwnRgbaOfEachPixelFormat) {
    QImage speckled(53, 77, QImage::Format_ARGB32);
    for (int y = 0; y < speckled.height(); ++y)
        for (int x = 0; x < speckled.width(); ++x)
            speckled.setPixel(x, y, qRgba((x * 37) % 256, (y * 53) % 256, (x * y) % 256, (x + y) % 3 == 0 ? 40 : 255));
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Row> rows = {
        {"JPEG", encode(speckled.convertToFormat(QImage::Format_RGB32), "jpeg", 90)},
        {"PNG, opaque", encode(speckled.convertToFormat(QImage::Format_RGB32), "png")},
        {"PNG with alpha", encode(speckled, "png")},
        {"PNG, grey", encode(speckled.convertToFormat(QImage::Format_Grayscale8), "png")},
        {"PNG, 16 bits", encode(speckled.convertToFormat(QImage::Format_RGBA64), "png")},
        {"PNG, indexed", encode(speckled.convertToFormat(QImage::Format_Indexed8), "png")},
        {"BMP, one bit", encode(speckled.convertToFormat(QImage::Format_Mono), "bmp")},
        {"WebP lossless", encode(speckled, "webp")},
    };
    const QtImageCodec codec;
    for (const Row& row : rows) {
        for (const std::int64_t cap : {std::int64_t{1} << 20, std::int64_t{900}}) {
            SCOPED_TRACE(std::string(row.name) + " within " + std::to_string(cap));
            const auto colour = codec.decodeColor(row.bytes, cap);
            ASSERT_TRUE(colour);
            QByteArray bytes(reinterpret_cast<const char*>(row.bytes.data()), qsizetype(row.bytes.size()));
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            QImage oracle = reader.read();
            ASSERT_FALSE(oracle.isNull());
            if (std::int64_t{oracle.width()} * oracle.height() > cap) {
                // Scaled by the reader: libjpeg while it reads, Qt after it for the rest.
                ASSERT_LE(colour->width * colour->height, cap);
                buffer.seek(0);
                QImageReader scaled(&buffer);
                scaled.setScaledSize(QSize(int(colour->width), int(colour->height)));
                oracle = scaled.read();
            }
            oracle = oracle.convertToFormat(QImage::Format_RGBA8888);
            ASSERT_EQ(colour->width, oracle.width());
            ASSERT_EQ(colour->height, oracle.height());
            ASSERT_EQ(colour->rgba.size(), std::size_t(oracle.width()) * std::size_t(oracle.height()) * 4);
            for (int y = 0; y < oracle.height(); ++y)
                ASSERT_EQ(0, std::memcmp(colour->rgba.data() + std::size_t(y) * std::size_t(oracle.width()) * 4,
                                         oracle.constScanLine(y), std::size_t(oracle.width()) * 4))
                    << "row " << y;
        }
    }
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
    // Far above it, it is scaled down all the same.
    const auto tiny = QtImageCodec().decodeColor(bytes, 64);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->width, 8);
}

// Peak kilobytes resident while `work` runs in a child process, beyond what the
// process held when it began; nothing when the child failed.
std::optional<long> childPeakKilobytes(const std::function<void()>& work) {
    const long before = residentKilobytes();
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return std::nullopt;
    return usage.ru_maxrss - before;
}

// --- Which bytes reach which decoder ---

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PictureFormats, SignaturesNameTheFormatAndEachPathAllowsItsOwn) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<PictureFormat> format;
    };
    std::vector<Row> rows{
        {"png", encode(halves(8, 4), "png"), PictureFormat::png},
        {"jpeg", encode(halves(8, 4), "jpeg"), PictureFormat::jpeg},
        {"tiff", encode(halves(8, 4), "tiff"), PictureFormat::tiff},
        {"bmp", encode(halves(8, 4), "bmp"), PictureFormat::bmp},
        {"gif", gifOfOnePixel(), PictureFormat::gif},
        {"webp", encode(halves(8, 4), "webp"), PictureFormat::webp},
        {"text", bytesOf("not a picture"), std::nullopt},
        {"empty", {}, std::nullopt},
        // A signature alone, with nothing after it.
        {"bare BMP signature", bytesOf("BM"), std::nullopt},
    };
    if (heif_have_encoder_for_format(heif_compression_HEVC)) rows.push_back({"heic", heicOf(9, 9, 9), PictureFormat::heif});
    QImage gif;
    ASSERT_TRUE(gif.loadFromData(gifOfOnePixel().data(), int(gifOfOnePixel().size()), "gif"));
    for (const Row& row : rows) {
        EXPECT_EQ(sniffPicture(row.bytes), row.format) << row.name;
        EXPECT_EQ(admitPicture(row.bytes, pictureFormats::brought), row.format) << row.name;
        const bool png = row.format == PictureFormat::png;
        EXPECT_EQ(admitPicture(row.bytes, pictureFormats::png).has_value(), png) << row.name;
        EXPECT_EQ(admitPicture(row.bytes, pictureFormats::catalog).has_value(),
                  png || row.format == PictureFormat::jpeg)
            << row.name;
    }
}

// A classic TIFF's entry holds four bytes of value, even for an eight-byte
// type: a fax-coded TIFF whose width is its last entry, written as LONG and
// as LONG8, is told from its own bytes, not from what lies after them.
TEST(PictureFormats, ATiffDirectoryIsReadWithinItsBytes) {
    for (const std::uint8_t widthType : {std::uint8_t{4}, std::uint8_t{16}}) {
        // II, 42, the directory at 8: compression 3 (fax), then a width of 1.
        std::vector<std::uint8_t> file{'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,
                                       3, 1, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0,
                                       0, 1, widthType, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        const std::size_t size = file.size();
        // What follows the file in memory, were it read, would make the width 2^56.
        file.insert(file.end(), 4, 0xFF);
        const std::span<const std::uint8_t> tiff(file.data(), size);
        ASSERT_EQ(sniffPicture(tiff), PictureFormat::tiff);
        // A fax code's blank row of a bilevel picture in a bit: eight pixels a byte of a width of 1.
        EXPECT_EQ(picturePixelsPerByte(PictureFormat::tiff, tiff), 8) << int(widthType);
    }
}

// Qt picks a plug-in by content when no format is named, and its plug-ins for
// icons and animations hand what they hold to libpng or draw whatever size
// they are told: none of these is a picture format of ours.
TEST(PictureFormats, FormatsQtWouldReadByContentReachNoPath) {
    const auto png = encode(halves(16, 4), "png");
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(qRgba(10, 20, 30, 255));
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> rows{
        {"ico holding a png", icoHolding(png, 16, 4)},
        {"icns", encode(square, "icns")},
        {"mng holding a png", mngHolding(png, 16, 4)},
        {"svg", bytesOf("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8'/></svg>")},
        {"xpm", encode(square.convertToFormat(QImage::Format_Indexed8), "xpm")},
        {"wbmp", encode(square.convertToFormat(QImage::Format_Mono), "wbmp")},
    };
    const QtImageCodec codec;
    for (const auto& [name, bytes] : rows) {
        // Each fixture is one Qt reads when left to choose.
        QImage byContent;
        ASSERT_TRUE(byContent.loadFromData(bytes.data(), int(bytes.size()))) << name;

        EXPECT_EQ(sniffPicture(bytes), std::nullopt) << name;
        EXPECT_EQ(codec.decode(bytes), std::nullopt) << name;
        EXPECT_EQ(codec.decodeColor(bytes, 1 << 20), std::nullopt) << name;
        EXPECT_THROW(GrayImage::decode(bytes, 64, &codec), GrayImage::DecodeError) << name;
        EXPECT_EQ(QtImageThumbnailer().thumbnailPNG(bytes, 8), std::nullopt) << name;
        QImage loaded;
        EXPECT_FALSE(qtpictures::load(loaded, bytes, pictureFormats::brought)) << name;
        EXPECT_EQ(qtpictures::PictureReader::open(bytes, pictureFormats::brought), nullptr) << name;
    }
}

TEST(PictureFormats, AReaderKeepsToTheAdmittedFormat) {
    // A JPEG's bytes under a PNG name would go to Qt's PNG reader only.
    const auto jpeg = encode(halves(8, 4), "jpeg");
    EXPECT_EQ(qtpictures::PictureReader::open(jpeg, pictureFormats::png), nullptr);
    const auto source = qtpictures::PictureReader::open(jpeg, pictureFormats::brought);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->format(), PictureFormat::jpeg);
    EXPECT_EQ(source->reader().format(), QByteArray("jpeg"));
    EXPECT_FALSE(source->reader().autoDetectImageFormat());
    EXPECT_EQ(source->reader().read().size(), QSize(8, 4));
    // A picture is loaded whole only within its cap, told from the header.
    QImage loaded;
    EXPECT_FALSE(qtpictures::load(loaded, jpeg, pictureFormats::brought, 31));
    EXPECT_TRUE(loaded.isNull());
    EXPECT_TRUE(qtpictures::load(loaded, jpeg, pictureFormats::brought, 32));
    EXPECT_EQ(loaded.size(), QSize(8, 4));
    // A JPEG signature over PNG bytes fails in the JPEG reader, not in another.
    auto disguised = encode(halves(8, 4), "png");
    disguised.insert(disguised.begin(), {0xFF, 0xD8, 0xFF, 0xD9});
    EXPECT_EQ(QtImageCodec().decode(disguised), std::nullopt);
}

// --- Progressive JPEG scans ---

QImage greyPicture(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.scanLine(y)[x] = std::uint8_t((x * 7 + y * 3) & 0xFF);
    return image;
}

TEST(JpegScans, AMarkerWalkCountsScans) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t scans;
    };
    const Row rows[] = {
        {"baseline grey", encode(greyPicture(64, 64), "jpeg"), 1},
        {"baseline colour", encode(halves(64, 64), "jpeg"), 1},
        // libjpeg's progressive scripts: 6 scans for grey, 10 for colour.
        {"progressive grey", progressiveJpeg(greyPicture(64, 64)), 6},
        {"progressive colour", progressiveJpeg(halves(64, 64)), 10},
        {"progressive grey, last scan 30 more times", withRepeatedLastScan(progressiveJpeg(greyPicture(64, 64)), 30),
         36},
    };
    for (const Row& row : rows) {
        const auto counted = countJpegScans(row.bytes);
        ASSERT_TRUE(counted) << row.name;
        EXPECT_EQ(counted->scans, row.scans) << row.name;
    }
}

TEST(JpegScans, EntropyDataHidesNoMarkers) {
    // SOF0 of 16 × 16 grey (4 blocks), then scans whose data holds a stuffed
    // 0xFF, a restart marker and fill bytes before the next marker.
    std::vector<std::uint8_t> frame{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    const std::vector<std::uint8_t> scan{0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0,
                                         0x56, 0xFF, 0xFF};
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> scans;
    };
    auto joined = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<std::uint8_t> end{0xFF, 0xD9};
    const Row rows[] = {
        {"two scans", joined({frame, scan, scan, end}), 2},
        {"scans after the end marker are not read", joined({frame, scan, end, scan}), 1},
        {"cut inside the second scan's header", joined({frame, scan, {0xFF, 0xDA, 0, 8, 1}}), 1},
        {"start marker alone", {0xFF, 0xD8}, 0},
        {"a scan before any frame", joined({{0xFF, 0xD8}, scan, end}), std::nullopt},
        {"no start marker", joined({{0x00, 0xD8}, frame, scan, end}), std::nullopt},
    };
    for (const Row& row : rows) {
        const auto counted = countJpegScans(row.bytes);
        ASSERT_EQ(counted.has_value(), row.scans.has_value()) << row.name;
        if (counted) {
            EXPECT_EQ(counted->scans, *row.scans) << row.name;
        }
    }
}

TEST(JpegScans, TooManyScansReachNoDecoder) {
    const QtImageCodec codec;
    const auto picture = progressiveJpeg(greyPicture(64, 64));
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool admitted;
    };
    const Row rows[] = {
        {"libjpeg's script", picture, true},
        {"at the scan limit", withRepeatedLastScan(picture, int(maxJpegScans) - 6), true},
        {"one scan past it", withRepeatedLastScan(picture, int(maxJpegScans) - 5), false},
        {"a thousand scans", withRepeatedLastScan(picture, 1000), false},
        // The scans are counted, not the blocks they walk: a large picture of
        // a few dozen scans is left to the path's pixel cap.
        {"40 scans of 4096 × 4096", withFrameSize(withRepeatedLastScan(picture, 34), 4096, 4096), true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(admitPicture(row.bytes, pictureFormats::brought).has_value(), row.admitted) << row.name;
        if (row.admitted) continue;
        EXPECT_EQ(codec.decode(row.bytes), std::nullopt) << row.name;
        EXPECT_EQ(codec.decodeColor(row.bytes, 1 << 20), std::nullopt) << row.name;
        EXPECT_EQ(QtImageThumbnailer().thumbnailPNG(row.bytes, 8), std::nullopt) << row.name;
        QImage loaded;
        EXPECT_FALSE(qtpictures::load(loaded, row.bytes, pictureFormats::brought)) << row.name;
    }
    // Within the limit the repeated scans still decode to the picture.
    const auto decoded = codec.decode(withRepeatedLastScan(picture, 30));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
}

// libjpeg reads on just after a segment length under 2, and stops with an
// error at a marker it does not know: a walk that stops early or reads on
// past such bytes sees other scans than the decoder.
TEST(JpegScans, BytesTheWalkCannotFollowAreRefused) {
    const auto picture = progressiveJpeg(greyPicture(64, 64));
    const auto thousand = withRepeatedLastScan(picture, 1000);
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool admitted;
    };
    const Row rows[] = {
        {"an empty comment", withSegmentBeforeScan(picture, {0xFF, 0xFE, 0, 2}, 0), true},
        {"fill bytes and a bare restart marker", withSegmentBeforeScan(picture, {0xFF, 0xFF, 0xFF, 0xD3}, 2), true},
        {"a comment of length 0 before a thousand scans", withSegmentBeforeScan(thousand, {0xFF, 0xFE, 0, 0}, 0), false},
        {"a comment of length 1 between scans", withSegmentBeforeScan(thousand, {0xFF, 0xFE, 0, 1}, 3), false},
        {"a reserved marker between scans", withSegmentBeforeScan(picture, {0xFF, 0xF0, 0, 4, 0, 0}, 2), false},
        {"a second start marker", withSegmentBeforeScan(picture, {0xFF, 0xD8}, 1), false},
        {"a second frame", withSegmentBeforeScan(picture, {0xFF, 0xC2, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0}, 1), false},
        {"a scan naming no component of the frame", handMadeJpeg(16, 16, {0x11}, true, {{1}, {2}}), false},
        {"a scan naming one component twice", handMadeJpeg(16, 16, {0x11, 0x11}, true, {{1, 1}}), false},
        {"a sampling factor of 0", handMadeJpeg(16, 16, {0x10}, true, {{1}}), false},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(row.bytes.empty()) << row.name;
        EXPECT_EQ(countJpegScans(row.bytes).has_value(), row.admitted) << row.name;
        EXPECT_EQ(admitPicture(row.bytes, pictureFormats::brought).has_value(), row.admitted) << row.name;
        if (row.admitted) continue;
        QImage loaded;
        EXPECT_FALSE(qtpictures::load(loaded, row.bytes, pictureFormats::brought)) << row.name;
        EXPECT_EQ(QtImageThumbnailer().thumbnailPNG(row.bytes, 8), std::nullopt) << row.name;
    }
    // The frame kinds libjpeg does not decode, lossless among them, are refused.
    ASSERT_TRUE(countJpegScans(handMadeJpeg(16, 16, {0x11}, false, {{1}})));
    auto lossless = handMadeJpeg(16, 16, {0x11}, false, {{1}});
    std::replace(lossless.begin(), lossless.end(), std::uint8_t{0xC0}, std::uint8_t{0xC3});
    EXPECT_EQ(countJpegScans(lossless), std::nullopt);
}

// A camera file damaged inside its scan (exif-samples' corrupted.jpg): an
// invalid marker where libjpeg looks for the next restart is passed over, and
// the picture reads, flat where the data is lost. The walk reads on as libjpeg
// does; behind the invalid marker a scan still counts.
TEST(JpegScans, AnInvalidMarkerInsideAScanIsPassedOver) {
    const std::vector<std::uint8_t> restartEveryBlock{0xFF, 0xDD, 0, 4, 0, 1}, invalid{0xFF, 0x9F};
    const auto damaged = [&](std::vector<std::uint8_t> jpeg) {
        jpeg = withSegmentBeforeScan(jpeg, restartEveryBlock, 0);
        // Into the middle of the first scan's zero bytes, past its 10-byte header.
        const std::uint8_t start[] = {0xFF, 0xDA};
        const auto scan = std::search(jpeg.begin(), jpeg.end(), std::begin(start), std::end(start));
        jpeg.insert(scan + 10 + 32, invalid.begin(), invalid.end());
        return jpeg;
    };
    const auto sequential = damaged(handMadeJpeg(64, 64, {0x11}, false, {{1}}, 64));
    QImage oracle;
    ASSERT_TRUE(oracle.loadFromData(sequential.data(), int(sequential.size()), "jpeg"));
    const auto scans = countJpegScans(sequential);
    ASSERT_TRUE(scans);
    EXPECT_EQ(scans->scans, 1);
    EXPECT_TRUE(admitPicture(sequential, pictureFormats::brought));
    QImage loaded;
    EXPECT_TRUE(qtpictures::load(loaded, sequential, pictureFormats::brought));
    EXPECT_EQ(loaded.size(), QSize(64, 64));
    const auto progressive = damaged(handMadeJpeg(64, 64, {0x11}, true, {{1}, {1}, {1}}, 64));
    ASSERT_TRUE(countJpegScans(progressive));
    EXPECT_EQ(countJpegScans(progressive)->scans, 3);
}

TEST(JpegScans, TheWalkTellsWhatLibjpegHolds) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool whole;
        std::int64_t coefficientBlocks; // blocks of every declared component, rounded to sampling groups
        std::int64_t rowBytes;          // four block rows of each component
    };
    const Row rows[] = {
        {"sequential colour, one scan", handMadeJpeg(100, 60, {0x22, 0x11, 0x11}, false, {{1, 2, 3}}), false, 0,
         104 * 16 * 4 + 2 * 56 * 8 * 4},
        {"sequential colour, luma scanned first alone", handMadeJpeg(100, 60, {0x22, 0x11, 0x11}, false, {{1}, {2, 3}}),
         true, 14 * 8 + 2 * (7 * 4), 104 * 16 * 4 + 2 * 56 * 8 * 4},
        // Chroma no scan reads still has its coefficients.
        {"progressive colour, luma only", handMadeJpeg(64, 64, {0x11, 0x11, 0x11}, true, {{1}}), true, 3 * 64,
         3 * 64 * 8 * 4},
    };
    for (const Row& row : rows) {
        const auto walked = countJpegScans(row.bytes);
        ASSERT_TRUE(walked) << row.name;
        EXPECT_EQ(walked->wholeCoefficients, row.whole) << row.name;
        EXPECT_EQ(walked->heldBytes, row.coefficientBlocks * 128 + row.rowBytes) << row.name;
    }
}

// A progressive picture of 8192 × 8192 whose one scan reads luma: 2 MB of
// chroma blocks no scan reads are still held, 400 MB in all, whatever the
// size it is read at.
TEST(JpegScans, EveryPathChargesTheCoefficientsOfEveryDeclaredComponent) {
    const QtImageCodec codec;
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool read;
    };
    const Row rows[] = {
        {"progressive, chroma never scanned", handMadeJpeg(8192, 8192, {0x11, 0x11, 0x11}, true, {{1}}), false},
        {"progressive CMYK, one scanned", handMadeJpeg(8192, 4096, {0x11, 0x11, 0x11, 0x11}, true, {{1}}), false},
        {"sequential, luma scanned alone first", handMadeJpeg(8192, 8192, {0x11, 0x11, 0x11}, false, {{1}, {2}, {3}}),
         false},
        // One interleaved scan holds rows only; its 393,216 blocks in 2 bits each.
        {"sequential, one scan", handMadeJpeg(4096, 4096, {0x22, 0x11, 0x11}, false, {{1, 2, 3}}, 98'304), true},
        {"camera-like photo", encode(halves(3000, 2000), "jpeg", 90), true},
        {"progressive photo", progressiveJpeg(halves(2400, 1600)), true},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(admitPicture(row.bytes, pictureFormats::brought)) << row.name;
        EXPECT_LT(row.bytes.size(), std::size_t{1} << 20) << row.name;
        EXPECT_EQ(QtImageThumbnailer().thumbnailPNG(row.bytes, 128).has_value(), row.read) << row.name;
        EXPECT_EQ(codec.decodeColor(row.bytes, 1 << 20).has_value(), row.read) << row.name;
        QImage loaded;
        EXPECT_EQ(qtpictures::load(loaded, row.bytes, pictureFormats::brought), row.read) << row.name;
        bool grey = true;
        try {
            (void)GrayImage::decode(row.bytes, 512, &codec);
        } catch (const GrayImage::DecodeError&) {
            grey = false;
        }
        EXPECT_EQ(grey, row.read) << row.name;
    }
}

// --- HEIF held to its own cap ---

TEST(QtImageCodec, HeifPastItsCapIsRefusedFromTheHeader) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder to make a fixture";
    const auto bytes = heicOf(200, 90, 40, 64, 48);
    struct Row {
        std::int64_t cap;
        bool read;
    };
    // The cap holds what the decoder allocates: libheif codes the 48 rows as 64.
    for (const Row row : {Row{64 * 64, true}, Row{64 * 64 - 1, false}, Row{64 * 48, false}}) {
        const QtImageCodec codec(row.cap);
        EXPECT_EQ(codec.decode(bytes).has_value(), row.read) << row.cap;
        // The colour path scales from the decoded picture only within the cap.
        const auto colour = codec.decodeColor(bytes, 1024);
        EXPECT_EQ(colour.has_value(), row.read) << row.cap;
        if (colour) {
            EXPECT_LE(colour->width * colour->height, 1024);
        }
    }
    // A 12-megapixel phone photo fits the default cap.
    EXPECT_GE(QtImageCodec::defaultMaxHeifPixels, std::int64_t{4032} * 3024);
}

// The decoder allocates what the stream codes, not what the file declares.
TEST(HeifCoding, TheStreamsOwnSizesAreRead) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder to make a fixture";
    const auto photo = heicOf(200, 90, 40, 64, 48);
    // libheif codes 50 × 30 as a grid of one tile of 64 × 64.
    const auto odd = heicOf(200, 90, 40, 50, 30);
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> codedPixels, charge;
    };
    const Row rows[] = {
        // Coded as a grid of one tile of 64 × 64, cropped to 64 × 48.
        {"a photo", photo, 64 * 64, 64 * 64},
        {"a grid of one padded tile", odd, 64 * 64, 64 * 64},
        {"declaring less than it codes", withDeclaredSize(photo, 32, 24), std::nullopt, std::nullopt},
        {"declaring more than it codes", withDeclaredSize(photo, 640, 480), std::nullopt, std::nullopt},
        {"a grid of 2 × 3 tiles", heicGridOf(2, 3, 64), 6 * 64 * 64, 6 * pixelsOfADecode},
        {"a grid of 4 × 4 tiles of 512", heicGridOf(4, 4, 512), 16 * 512 * 512, 16 * 512 * 512},
        {"a grid past the tile limit", heicGridOf(33, 32, 64), std::nullopt, std::nullopt},
        {"cut inside its boxes", std::vector<std::uint8_t>(photo.begin(), photo.begin() + 200), std::nullopt,
         std::nullopt},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(row.bytes.empty()) << row.name;
        const auto coding = readHeifCoding(row.bytes);
        ASSERT_EQ(coding.has_value(), row.codedPixels.has_value()) << row.name;
        if (!coding) continue;
        EXPECT_EQ(coding->codedPixels, *row.codedPixels) << row.name;
        EXPECT_EQ(coding->charge, *row.charge) << row.name;
    }
    EXPECT_TRUE(QtImageCodec().decode(odd));
}

TEST(HeifCoding, AStreamCodingMoreThanTheCapIsRefusedBeforeDecoding) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder to make a fixture";
    // 16 megapixels coded, 64 × 64 declared: decoding it takes about 100 MB.
    const auto declaringLess = withDeclaredSize(heicOf(90, 90, 90, 4096, 4096), 64, 64);
    ASSERT_FALSE(declaringLess.empty());
    EXPECT_LT(declaringLess.size(), std::size_t{1} << 20);
    const QtImageCodec codec;
    const auto refused = [&] { return !codec.decode(declaringLess) && !codec.decodeColor(declaringLess, 1 << 20); };
    // The sanitizer's allocator keeps its own books: there only the refusal is seen.
    if (sanitizedAllocator) {
        EXPECT_TRUE(refused());
        return;
    }
    const auto peak = childPeakKilobytes([&] {
        if (!refused()) _exit(1);
    });
    ASSERT_TRUE(peak);
    EXPECT_LT(*peak, 24 * 1024);
}

// Each tile is a decode of its own, whose setup costs as much as many of its
// pixels: a grid of thousands of tiny tiles took seconds within the pixel cap.
TEST(HeifCoding, GridsChargeEveryTilesDecode) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder to make a fixture";
    const QtImageCodec codec;
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool read;
    };
    const Row rows[] = {
        {"2 × 3 tiles of 64", heicGridOf(2, 3, 64), true},
        // A 12-megapixel phone photo is 48 tiles of 512.
        {"6 × 8 tiles of 512", heicGridOf(6, 8, 512), true},
        {"2,048 tiles of 64", heicGridOf(32, 64, 64), false},
        {"192 tiles of 64", heicGridOf(12, 16, 64), true},
        // Charged a decode's setup each, 13 megapixels: within the cap, which
        // no longer shrinks with the file's bytes; the tile limit bounds the setups.
        {"200 tiles of 64", heicGridOf(10, 20, 64), true},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(row.bytes.empty()) << row.name;
        EXPECT_LT(row.bytes.size(), std::size_t{1} << 20) << row.name;
        const auto decoded = codec.decode(row.bytes);
        EXPECT_EQ(decoded.has_value(), row.read) << row.name;
        if (decoded) {
            EXPECT_NEAR(decoded->grey[decoded->grey.size() / 2], 128 * 257, 1500) << row.name;
        }
        EXPECT_EQ(codec.decodeColor(row.bytes, 1 << 22).has_value(), row.read) << row.name;
    }
}

std::vector<std::uint8_t> greyPng(std::int64_t w, std::int64_t h);

// --- Phone photos and the paths' caps ---

// A photo-like 8000 × 6000 (48-megapixel) JPEG of a few megabytes, as a phone
// takes: smooth shades with a grain that JPEG cannot pack away.
const std::vector<std::uint8_t>& phonePhoto() {
    static const std::vector<std::uint8_t> bytes = [] {
        QImage image(8000, 6000, QImage::Format_RGB32);
        std::uint32_t grain = 1;
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                grain = grain * 1664525u + 1013904223u;
                const int n = int(grain >> 29);
                row[x] = qRgb((x / 40 + n) & 0xFF, (y / 30 + n) & 0xFF, ((x + y) / 60 + n) & 0xFF);
            }
        }
        return encode(image, "jpeg", 85);
    }();
    return bytes;
}

// Qt's own 128 MB allocation limit refused a 48-megapixel photo (192 MB as
// 32-bit pixels) before any of the paths' caps, with the message of a file
// that is no picture.
TEST(PhonePhotos, A48MegapixelJpegIsReadOnEveryPath) {
    const auto& photo = phonePhoto();
    // Past a megabyte, so the grey path's cap for its size is 64 megapixels.
    ASSERT_GT(photo.size(), std::size_t{1} << 20);
    ASSERT_LT(photo.size(), std::size_t{16} << 20);
    const QtImageCodec codec;
    for (const std::int64_t side : {3000, 2048}) {  // placed, traced
        const GrayImage grey = GrayImage::decode(photo, side, &codec);
        EXPECT_EQ(grey.width, side) << side;
        EXPECT_EQ(grey.height, side * 3 / 4) << side;
    }
    EXPECT_EQ(QImageReader::allocationLimit(), qtpictures::qtAllocationLimitMB);
    const auto colour = codec.decodeColor(photo, std::int64_t{2048} * 2048);
    ASSERT_TRUE(colour);
    EXPECT_LE(colour->width * colour->height, std::int64_t{2048} * 2048);
    EXPECT_TRUE(QtImageThumbnailer().thumbnailPNG(photo, 256));
    // Read whole within a cap that holds it; refused from the header, with the cap's reason, within one that does not.
    QImage whole;
    EXPECT_TRUE(qtpictures::load(whole, photo, pictureFormats::brought, std::int64_t{1} << 26));
    EXPECT_EQ(whole.width(), 8000);
    PictureRefusal why = PictureRefusal::notAPicture;
    EXPECT_FALSE(qtpictures::load(whole, photo, pictureFormats::brought, qtpictures::maxLoadedPixels, &why));
    EXPECT_EQ(why, PictureRefusal::tooLarge);
}

// A picture is charged the memory Qt takes for it: 16-bit samples are read as
// 8 bytes a pixel, twice what the cap's pixels of 4 bytes allow.
TEST(PhonePhotos, SixteenBitPicturesAreChargedTheirEightBytes) {
    QImage deep(20, 30, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30));
    QImage shallow = deep.convertToFormat(QImage::Format_ARGB32);
    struct Row {
        const char* name;
        QImage image;
        std::int64_t cap;
        bool read;
    };
    const Row rows[] = {
        {"8-bit within", shallow, 600, true},
        {"16-bit at twice", deep, 1200, true},
        {"16-bit within the pixels only", deep, 1199, false},
    };
    for (const Row& row : rows) {
        QImage image;
        PictureRefusal why = PictureRefusal::notAPicture;
        EXPECT_EQ(qtpictures::load(image, encode(row.image, "png"), pictureFormats::brought, row.cap, &why), row.read)
            << row.name;
        if (!row.read) {
            EXPECT_EQ(why, PictureRefusal::tooLarge) << row.name;
        }
    }
}

// Every refusal folded into "could not be read", so a JPEG of a thousand scans
// and a text file read alike. Each says its own reason now.
TEST(PictureRefusals, EachRefusalSaysItsReason) {
    const std::string unreadable = "The image could not be read. Use a PNG, JPEG, TIFF, HEIC or similar file.";
    const std::string damaged = "The image could not be read: its file is damaged.";
    const std::string scans =
        "The image is a JPEG saved in more than 100 scans, more than are read. Save it again as an ordinary JPEG or as "
        "a PNG.";
    const std::string tooLarge = "The image is too large to read: a file of this size may hold at most ";
    // A scan before any frame header: the walk cannot size what it would decode.
    auto scanFirst = encode(halves(16, 16), "jpeg");
    scanFirst.insert(scanFirst.begin() + 2, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        PictureRefusal reason;
        std::string message;
        bool admitted;
    };
    const Row rows[] = {
        {"text", bytesOf("not a picture at all"), PictureRefusal::notAPicture, unreadable, false},
        {"an icon", icoHolding(encode(halves(8, 8), "png"), 8, 8), PictureRefusal::notAPicture, unreadable, false},
        {"a thousand scans", withRepeatedLastScan(progressiveJpeg(greyPicture(64, 64)), 1000),
         PictureRefusal::tooManyScans, scans, false},
        {"a scan before the frame", scanFirst, PictureRefusal::damaged, damaged, false},
        {"a PNG chunk past the file", withTextChunk(encode(halves(8, 4), "png"), "IEND", 1u << 30),
         PictureRefusal::damaged, damaged, false},
        // 36 megapixels in a small file, past the 2^25 of its size; a JPEG of a
        // few hundred bytes is given little more than every file's floor.
        {"a PNG past the cap", greyPng(6000, 6000), PictureRefusal::tooLarge, tooLarge + "33 megapixels.", true},
        {"a JPEG past the cap", withFrameSize(encode(halves(64, 64), "jpeg"), 6000, 6000), PictureRefusal::tooLarge,
         tooLarge + "1 megapixel.", true},
    };
    const QtImageCodec codec;
    for (const Row& row : rows) {
        const auto admitted = admitPicture(row.bytes, pictureFormats::brought);
        EXPECT_EQ(admitted.has_value(), row.admitted) << row.name;
        if (!row.admitted) {
            EXPECT_EQ(admitted.refusal, row.reason) << row.name;
        }
        try {
            (void)GrayImage::decode(row.bytes, 512, &codec);
            ADD_FAILURE() << row.name << " was read";
        } catch (const GrayImage::DecodeError& e) {
            EXPECT_EQ(e.reason(), row.reason) << row.name;
            EXPECT_EQ(e.what(), row.message) << row.name;
        }
        QImage image;
        PictureRefusal why = PictureRefusal::notAPicture;
        EXPECT_FALSE(qtpictures::load(image, row.bytes, pictureFormats::brought, qtpictures::maxLoadedPixels, &why))
            << row.name;
        // Qt reads PNG here, the core codec on the grey path: both refuse it past the cap.
        EXPECT_EQ(why, row.reason) << row.name;
    }
}

// A HEIC photo more than four times the colour cap was refused, so the chat
// (2048 × 2048) refused every phone photo of 24 megapixels or more. It is
// scaled to the cap, within the HEIF cap for its file.
TEST(PhonePhotos, AHeicPhotoFarPastTheColourCapIsScaledToIt) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) GTEST_SKIP() << "no HEVC encoder to make a fixture";
    const auto photo = heicOf(200, 90, 40, 6000, 4000);
    ASSERT_FALSE(photo.empty());
    // The fixture is one colour, so its file is small: the HEIF cap holds it all the same.
    const QtImageCodec codec;
    const std::int64_t chat = std::int64_t{2048} * 2048;
    const auto colour = codec.decodeColor(photo, chat);
    ASSERT_TRUE(colour);
    EXPECT_LE(colour->width * colour->height, chat);
    EXPECT_GE(colour->width * colour->height, chat * 9 / 10);
    EXPECT_EQ(colour->width * 2, colour->height * 3);
    const std::uint8_t* centre = colour->rgba.data() + (colour->height / 2 * colour->width + colour->width / 2) * 4;
    EXPECT_NEAR(centre[0], 200, 6);
    EXPECT_NEAR(centre[1], 90, 6);
    EXPECT_NEAR(centre[2], 40, 6);
    // Past the HEIF cap it is refused still, with that reason on the grey path.
    const QtImageCodec small(std::int64_t{6000} * 4000 - 1);
    EXPECT_FALSE(small.decodeColor(photo, chat));
    try {
        (void)GrayImage::decode(photo, 512, &small);
        ADD_FAILURE() << "read past the HEIF cap";
    } catch (const GrayImage::DecodeError& e) {
        EXPECT_EQ(e.reason(), PictureRefusal::tooLarge);
    }
}

// --- Grey pictures by rows ---

// A grey PNG of w × h, row y at level (y * 5) mod 256, made row by row.
std::vector<std::uint8_t> greyPng(std::int64_t w, std::int64_t h) {
    const auto png = PngCodec::encodeGrayRows(w, h, 8, [w](std::int64_t row, std::uint8_t* samples) {
        std::fill(samples, samples + w, std::uint8_t((row * 5) & 0xFF));
        return true;
    });
    EXPECT_TRUE(png);
    return png ? *png : std::vector<std::uint8_t>{};
}

TEST(GrayImageByRows, APictureAboveTheGreyCapIsRefused) {
    // 6000 × 6000 is 36 megapixels, above the 2^25 of the cap.
    const auto above = greyPng(6000, 6000);
    EXPECT_THROW(GrayImage::decode(above, 3000, nullptr), GrayImage::DecodeError);
    EXPECT_THROW(GrayImage::decode(above, 3000, std::make_shared<QtImageCodec>().get()), GrayImage::DecodeError);
    EXPECT_EQ(GrayImage::maxDecodedPixels, std::int64_t{1} << 25);
}

// A tiny file declaring a huge picture held the grey path's whole share of
// 2^25 pixels (260 MB); a file is now given what its bytes can code.
TEST(GrayImageByRows, ATinyFileIsGivenWhatItsBytesCanCode) {
    const auto codec = std::make_shared<QtImageCodec>();
    const auto decodes = [&](const std::vector<std::uint8_t>& bytes) {
        try {
            (void)GrayImage::decode(bytes, 3000, codec.get());
            return true;
        } catch (const GrayImage::DecodeError&) {
            return false;
        }
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Row tiny[] = {
        {"a GIF of 5792 × 5792", gifDeclaring(5792, 5792)},
        // Found by fuzzing: Qt announces a GIF's frames, but draws them on its whole screen.
        {"a GIF screen of 5792 × 5792 around one pixel", gifOfScreen(5792, 5792)},
        {"a WebP of 5792 × 5792", webpDeclaring(5792, 5792)},
        {"an interlaced PNG of 5792 × 5792", interlacedPngDeclaring(5792, 5792, 1000)},
    };
    for (const Row& row : tiny) {
        ASSERT_FALSE(row.bytes.empty()) << row.name;
        EXPECT_LT(row.bytes.size(), 2000u) << row.name;
        if (sanitizedAllocator) {
            EXPECT_FALSE(decodes(row.bytes)) << row.name;
            continue;
        }
        const auto peak = childPeakKilobytes([&] {
            if (decodes(row.bytes)) _exit(1);
        });
        ASSERT_TRUE(peak) << row.name << " was decoded";
        EXPECT_LT(*peak, 24 * 1024) << row.name;
    }
    // The thumbnail and colour paths read these whole too (280 MB for the WebP's thumbnail).
    for (const Row& row : tiny) {
        EXPECT_EQ(QtImageThumbnailer().thumbnailPNG(row.bytes, 256), std::nullopt) << row.name;
        EXPECT_EQ(codec->decodeColor(row.bytes, std::int64_t{2048} * 2048), std::nullopt) << row.name;
    }
    // What real pictures of these formats pack into a byte still reads: plain
    // white ones, the plainest there are.
    QImage white(5792, 5792, QImage::Format_Mono);
    white.fill(1);
    QImage grey(4096, 4096, QImage::Format_Grayscale8);
    grey.fill(255);
    QImage colour(2048, 2048, QImage::Format_RGB32);
    colour.fill(Qt::white);
    const Row real[] = {
        {"a 1-bit PNG of 5792 × 5792", encode(white, "png")},
        // Qt's TIFF writer takes compression 1 for LZW.
        {"an LZW TIFF of 4096 × 4096", encode(grey, "tiff", 100, 1)},
        {"a lossless WebP of 2048 × 2048", encode(colour, "webp", 100)},
        {"a JPEG of 4096 × 4096", encode(grey, "jpeg", 90)},
    };
    // A screen within the floor every file is given is drawn as before.
    EXPECT_TRUE(decodes(gifOfScreen(640, 480)));
    EXPECT_TRUE(codec->decodeColor(gifOfScreen(640, 480), std::int64_t{2048} * 2048));
    for (const Row& row : real) {
        EXPECT_TRUE(decodes(row.bytes)) << row.name << ", " << row.bytes.size() << " bytes";
        EXPECT_TRUE(QtImageThumbnailer().thumbnailPNG(row.bytes, 256)) << row.name;
        EXPECT_TRUE(codec->decodeColor(row.bytes, std::int64_t{2048} * 2048)) << row.name;
    }
}

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The PNG codec with the heap looked at as each row is handed over.
class HeapWatchingCodec final : public ImageCodec {
public:
    mutable std::size_t peak = 0;
    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data, std::int64_t maxPixels) const override {
        return PngCodec().decode(data, maxPixels);
    }
    bool decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const override {
        GrayRowSink watched;
        watched.begin = sink.begin;
        watched.row = [&](std::int64_t row, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha) {
            const bool kept = sink.row(row, grey, alpha);
            peak = std::max(peak, heapInUse());
            return kept;
        };
        return PngCodec().decodeRows(data, maxPixels, watched);
    }
};

TEST(GrayImageByRows, OnlyTheNarrowedRowsAreHeldWhileDecoding) {
    if (sanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    // 2000 × 4000 narrowed to 250 × 500: the narrowed rows are 250 × 4000
    // floats (4 MB); the whole picture in grey and float would be 48 MB.
    const auto png = greyPng(2000, 4000);
    const HeapWatchingCodec codec;
    const std::size_t before = heapInUse();
    const GrayImage image = GrayImage::decode(png, 500, &codec);
    ASSERT_EQ(image.width, 250);
    ASSERT_EQ(image.height, 500);
    ASSERT_GT(codec.peak, before);
    EXPECT_LT(codec.peak - before, std::size_t{8} << 20);

    // The same picture as narrowing the whole decoded picture gives.
    const auto whole = PngCodec().decode(png);
    ASSERT_TRUE(whole);
    std::vector<float> levels(whole->grey.size());
    std::transform(whole->grey.begin(), whole->grey.end(), levels.begin(),
                   [](std::uint16_t g) { return static_cast<float>(g / 65535.0); });
    GrayImage oracle = GrayImage(2000, 4000, std::move(levels)).resampled(250, 500);
    for (float& p : oracle.pixels) p = static_cast<float>(std::lround(std::clamp(p, 0.0f, 1.0f) * 255.0f)) / 255.0f;
    EXPECT_EQ(image, oracle);
}

// A grey-and-alpha PNG of 8-bit samples written by libpng, Adam7-interlaced or not.
std::vector<std::uint8_t> greyAlphaPng(int w, int h, bool interlaced) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No jump buffer: a libpng error ends the test program.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_GRAY_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<std::uint8_t> samples(std::size_t(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            samples[(std::size_t(y) * w + x) * 2] = std::uint8_t(x * 11 + y * 7);
            samples[(std::size_t(y) * w + x) * 2 + 1] = std::uint8_t(255 - x * y);
        }
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y) rows[y] = samples.data() + std::size_t(y) * w * 2;
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(GrayImageByRows, InterlacedAndPlainPngsGiveTheSameRows) {
    for (const bool interlaced : {false, true}) {
        const auto decoded = PngCodec().decode(greyAlphaPng(13, 9, interlaced));
        ASSERT_TRUE(decoded) << interlaced;
        ASSERT_EQ(decoded->width, 13);
        ASSERT_EQ(decoded->height, 9);
        ASSERT_EQ(decoded->alpha.size(), 13u * 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) {
                const auto i = std::size_t(y) * 13 + std::size_t(x);
                EXPECT_EQ(decoded->grey[i], std::uint8_t(x * 11 + y * 7) * 257) << interlaced << " " << x << "," << y;
                EXPECT_EQ(decoded->alpha[i], std::uint8_t(255 - x * y) * 257) << interlaced << " " << x << "," << y;
            }
    }
}

TEST(GrayImageByRows, QtPicturesGiveTheLevelsOfQtsOwn16BitConversion) {
    // Pictures taller than the bands rows are converted in, in the formats Qt
    // reads them as (read directly or through the conversion): every pixel
    // matches Qt's own 16-bit colours weighted by luminance.
    QImage translucent(3, 200, QImage::Format_ARGB32);
    QImage opaque(5, 130, QImage::Format_RGB32);
    QImage grey(4, 70, QImage::Format_Grayscale8);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 3; ++x) translucent.setPixel(x, y, qRgba(y, 255 - y, (x * 90 + y) & 0xFF, x == 1 ? 0 : 255 - y));
    for (int y = 0; y < 130; ++y)
        for (int x = 0; x < 5; ++x) opaque.setPixel(x, y, qRgb(x * 50, y, 200 - y));
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 4; ++x) grey.scanLine(y)[x] = std::uint8_t(y * 3 + x);
    QImage indexed = opaque.convertToFormat(QImage::Format_Indexed8);
    const std::pair<const char*, std::vector<std::uint8_t>> rows[] = {
        {"tiff with alpha", encode(translucent, "tiff")},
        {"bmp", encode(opaque, "bmp")},
        {"grey tiff", encode(grey, "tiff")},
        {"indexed bmp", encode(indexed, "bmp")},
    };
    for (const auto& [name, bytes] : rows) {
        QImage read;
        ASSERT_TRUE(read.loadFromData(bytes.data(), int(bytes.size()))) << name;
        const QImage wide = read.convertToFormat(QImage::Format_RGBA64);
        const auto decoded = QtImageCodec().decode(bytes);
        ASSERT_TRUE(decoded) << name;
        ASSERT_EQ(decoded->width, wide.width()) << name;
        ASSERT_EQ(decoded->height, wide.height()) << name;
        ASSERT_EQ(decoded->alpha.empty(), !read.hasAlphaChannel()) << name;
        for (int y = 0; y < wide.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
            for (int x = 0; x < wide.width(); ++x) {
                const auto i = std::size_t(y) * std::size_t(wide.width()) + std::size_t(x);
                const auto level = std::lround(0.2126 * line[x].red() + 0.7152 * line[x].green() + 0.0722 * line[x].blue());
                ASSERT_EQ(decoded->grey[i], level) << name << " at " << x << "," << y;
                if (!decoded->alpha.empty()) {
                    ASSERT_EQ(decoded->alpha[i], line[x].alpha()) << name << " at " << x << "," << y;
                }
            }
        }
    }
}

} // namespace

namespace {

std::vector<std::uint8_t> fixtureBytes(const std::string& name) {
    QFile file(QStringLiteral(QUARN_FIXTURES_DIR "/pictures/") + QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

} // namespace

// Real kinds of file the header checks refused though the decoders read them:
// progressive JPEGs past a fixed budget of block visits, top-down BMPs, HEIF
// files of a generic brand, a 16-megapixel HEIC of a small file and BigTIFF;
// and a PNG whose text keywords libpng will not write, which the thumbnail
// refused though every path read it. Each path reads each within its cap and
// refuses past it with that reason.
TEST(RealFileKinds, EachPathReadsThemWithinItsCap) {
    enum class Grey { read, tooLarge };
    struct Row {
        const char* file;
        std::int64_t width, height;
        Grey grey;          // placed and traced (the cap for a file under a megabyte: 2^25 pixels)
        bool whole;         // qtpictures::load within 2^25 pixels; HEIF is not Qt's to read
        bool thumbnail;     // HEIF through libheif, the rest through Qt's readers
    };
    const Row rows[] = {
        {"progressive-444-20mp.jpg", 5472, 3648, Grey::read, true, true},
        {"progressive-420-36mp.jpg", 6912, 5184, Grey::tooLarge, false, true},
        {"progressive-420-48mp.jpg", 8000, 6000, Grey::tooLarge, false, true},
        {"top-down.bmp", 40, 30, Grey::read, true, true},
        {"bigtiff.tif", 48, 32, Grey::read, true, true},
        {"text-keywords.png", 40, 30, Grey::read, true, true},
        {"mif1-brand.heic", 64, 48, Grey::read, false, true},
        {"phone-16mp.heic", 4608, 3456, Grey::read, false, true},
    };
    const QtImageCodec codec;
    const std::int64_t chat = std::int64_t{2048} * 2048;
    for (const Row& row : rows) {
        const auto bytes = fixtureBytes(row.file);
        ASSERT_FALSE(bytes.empty()) << row.file;
        const auto admitted = admitPicture(bytes, pictureFormats::brought);
        if (!admitted) {
            ADD_FAILURE() << row.file << " refused by its header: " << int(admitted.refusal);
            continue;
        }
        const std::int64_t side = 3000;
        try {
            const GrayImage grey = GrayImage::decode(bytes, side, &codec);
            EXPECT_EQ(row.grey, Grey::read) << row.file;
            const double scale = std::min(1.0, double(side) / double(std::max(row.width, row.height)));
            EXPECT_EQ(grey.width, std::llround(double(row.width) * scale)) << row.file;
            EXPECT_EQ(grey.height, std::llround(double(row.height) * scale)) << row.file;
        } catch (const GrayImage::DecodeError& e) {
            EXPECT_EQ(row.grey, Grey::tooLarge) << row.file << ": " << e.what();
            EXPECT_EQ(e.reason(), PictureRefusal::tooLarge) << row.file << ": " << e.what();
        }
        const auto colour = codec.decodeColor(bytes, chat);
        EXPECT_TRUE(colour) << row.file;
        if (colour) {
            EXPECT_EQ(colour->width * row.height / row.width, colour->height) << row.file;
        }
        QImage loaded;
        PictureRefusal why = PictureRefusal::notAPicture;
        EXPECT_EQ(qtpictures::load(loaded, bytes, pictureFormats::brought, qtpictures::maxLoadedPixels, &why), row.whole)
            << row.file;
        if (row.whole) {
            EXPECT_EQ(loaded.size(), QSize(int(row.width), int(row.height))) << row.file;
        } else if (admitted.format != PictureFormat::heif) {
            EXPECT_EQ(why, PictureRefusal::tooLarge) << row.file;
        }
        const auto thumbnail = QtImageThumbnailer().thumbnailPNG(bytes, 256);
        EXPECT_EQ(thumbnail.has_value(), row.thumbnail) << row.file;
        if (thumbnail) {
            const QImage shown = QImage::fromData(thumbnail->data(), int(thumbnail->size()), "PNG");
            // Fitted to 256 in its proportions, a side rounded either way.
            const double scale = std::min(1.0, 256.0 / double(std::max(row.width, row.height)));
            EXPECT_NEAR(shown.width(), double(row.width) * scale, 1) << row.file;
            EXPECT_NEAR(shown.height(), double(row.height) * scale, 1) << row.file;
        }
    }
}

// A top-down BMP is read the right way up: its first row in the file is the top.
TEST(RealFileKinds, ATopDownBmpKeepsItsTopRowOnTop) {
    const auto bytes = fixtureBytes("top-down.bmp");
    ASSERT_FALSE(bytes.empty());
    // ImageMagick's gradient runs from the first colour at the top to the second at the bottom.
    const auto colour = QtImageCodec().decodeColor(bytes, 1 << 20);
    ASSERT_TRUE(colour);
    ASSERT_EQ(colour->height, 30);
    const std::uint8_t* top = colour->rgba.data();
    const std::uint8_t* bottom = colour->rgba.data() + std::size_t(29 * 40 * 4);
    EXPECT_GT(top[0], 200);
    EXPECT_LT(top[2], 60);
    EXPECT_LT(bottom[0], 60);
    EXPECT_GT(bottom[2], 200);
}

// libtiff's RGBA reading, behind Qt's TIFF reader, refuses grey with alpha of
// fewer than 8 bits (ImageMagick writes such files): each path reads them,
// with their alpha.
TEST(GreyAlphaTiff, EveryPathReadsItsPixelsAndAlpha) {
    struct Row {
        const char* what;
        int bits, extra, photometric;
    };
    const Row rows[] = {
        {"4-bit, unassociated alpha", 4, 2, 1},
        {"2-bit, unassociated alpha", 2, 2, 1},
        {"1-bit, unassociated alpha", 1, 2, 1},
        {"4-bit, associated alpha", 4, 1, 1},
        {"4-bit, white is zero", 4, 2, 0},
    };
    const int width = 5, height = 3;
    const QtImageCodec codec;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int most = (1 << r.bits) - 1;
        std::vector<std::pair<int, int>> samples;
        for (int i = 0; i < width * height; ++i) {
            const int alpha = i % 3 == 0 ? most : (i % 3 == 1 ? 0 : (most + 1) / 2);
            int grey = (i * 7) % (most + 1);
            // An associated grey is at most its alpha.
            if (r.extra == 1) grey = std::min(grey, alpha);
            samples.emplace_back(grey, alpha);
        }
        const auto bytes = greyAlphaTiff(width, height, r.bits, r.extra, r.photometric, samples);
        const auto colour = codec.decodeColor(bytes, 1 << 20);
        ASSERT_TRUE(colour);
        ASSERT_EQ(colour->width, width);
        ASSERT_EQ(colour->height, height);
        for (int i = 0; i < width * height; ++i) {
            const auto [grey, alpha] = samples[std::size_t(i)];
            const int a = alpha * 255 / most;
            const int g = (r.photometric == 0 ? (r.extra == 1 ? alpha : most) - grey : grey) * 255 / most;
            const int expected = r.extra == 1 ? (a ? std::min(255, (g * 255 + a / 2) / a) : 0) : g;
            const std::uint8_t* p = colour->rgba.data() + std::size_t(i) * 4;
            EXPECT_EQ(int(p[3]), a) << i;
            // Qt keeps a fully transparent pixel's colour as black.
            if (a > 0) {
                EXPECT_NEAR(int(p[0]), expected, 1) << i;
            }
            EXPECT_EQ(p[0], p[1]) << i;
        }
        EXPECT_NO_THROW(GrayImage::decode(bytes, 64, &codec));
        EXPECT_TRUE(QtImageThumbnailer().thumbnailPNG(bytes, 64));
        const auto facts = qtpictures::factsOf(bytes, 1 << 20);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->width, width);
    }
}

// A tiny file that would widen to a picture past the cap is refused as too large.
TEST(GreyAlphaTiff, OneWideningPastTheCapIsRefusedFromItsHeader) {
    auto bytes = greyAlphaTiff(4, 2, 4, 2, 1, std::vector<std::pair<int, int>>(8, {3, 15}));
    // Its height as 60000 × its width 60000, its strip still 4 bytes.
    const std::size_t ifd = std::size_t(bytes[4]) | std::size_t(bytes[5]) << 8;
    for (std::size_t e = 0; e < 11; ++e) {
        std::uint8_t* entry = bytes.data() + ifd + 2 + e * 12;
        const int tag = entry[0] | entry[1] << 8;
        if (tag == 256 || tag == 257) {
            entry[8] = 0x60;
            entry[9] = 0xea;
        }
    }
    PictureRefusal why = PictureRefusal::notAPicture;
    EXPECT_FALSE(QtImageCodec().decodeColor(bytes, 1 << 20, &why));
    EXPECT_EQ(why, PictureRefusal::tooLarge);
}
