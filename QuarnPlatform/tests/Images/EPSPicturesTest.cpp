/*
 * Checks that pictures inside EPS programs are decoded through the installed image codec, and what
 * is left when one can't be. The DCT cases wrap a JPEG made in memory in small PostScript programs
 * and look straight at the scanner's shapes, pictures and failure count. The preview case runs the
 * whole importer on a fixture file and checks the placed image, its frame, the notes and the PNG
 * rendering. Both swap the shared codec for the length of a test.
 */
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/QtImageCodec.h"

using namespace quarn;

namespace {

// JPEG and TIFF decode only with the platform codec installed, as the application does.
class WithPlatformCodec : public ::testing::Test {
protected:
    // The current codec is saved before the new one goes in; in the other order TearDown would put
    // the test's own codec back and leave it to later tests.
    void SetUp() override {
        previous_ = ImageCodec::current();
        ImageCodec::install(std::make_shared<QtImageCodec>());
    }
    void TearDown() override { ImageCodec::install(previous_); }

private:
    std::shared_ptr<const ImageCodec> previous_;
};

// White where x < w / 2, black elsewhere. At 16 × 8 each half is exactly one 8 × 8 JPEG block, so
// the edge blurs neither and the decoded values stay near 255 and 0.
std::string jpegOfHalves(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, x < w / 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(image));
    return bytes.toStdString();
}

std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15; a negative char would index
    // before the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::unique_ptr<EPSImporter::Scanner> runPS(const std::string& text) {
    auto s = std::make_unique<EPSImporter::Scanner>(EPSImporter::Bytes(text.begin(), text.end()));
    s->run();
    return s;
}

using EPSPictures = WithPlatformCodec;

TEST_F(EPSPictures, DCTPictures) {
    const std::string jpeg = jpegOfHalves(16, 8);
    const auto dict = [](int width, const std::string& filters) {
        return "%!PS\n<< /ImageType 1 /Width " + std::to_string(width) +
               " /Height 8 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [16 0 0 -8 0 8] /DataSource currentfile " +
               filters + " >> image\n";
    };
    // This stroke comes after the picture data, so a count of one shape shows that the scanner
    // found the end of the data and went on, even when the picture failed.
    const std::string after = "\n0 0 moveto 1 1 lineto stroke\n";
    struct Case {
        const char* what;
        std::string program;
        bool decodes;
    };
    const std::vector<Case> cases{
        {"binary JPEG", dict(16, "/DCTDecode filter") + jpeg + after, true},
        {"JPEG behind hex", dict(16, "/AHx filter /DCT filter") + hexOf(jpeg) + ">" + after, true},
        {"JPEG whose size differs from the dictionary's", dict(17, "/DCTDecode filter") + jpeg + after, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = runPS(c.program);
        EXPECT_EQ(s->shapes.size(), 1u);
        if (!c.decodes) {
            EXPECT_EQ(s->picturesFailed, 1);
            EXPECT_TRUE(s->pictures.empty());
            continue;
        }
        ASSERT_EQ(s->pictures.size(), 1u);
        const EPSImporter::Picture& p = s->pictures[0];
        // 16 × 8 samples, row by row: 2 * 16 + 2 is x = 2 in row 2, in the white half, and 2 * 16
        // + 13 is in the black half.
        ASSERT_EQ(p.gray.size(), 128u);
        EXPECT_NEAR(p.gray[2 * 16 + 2], 255, 3);
        EXPECT_NEAR(p.gray[2 * 16 + 13], 0, 3);
    }
}

TEST_F(EPSPictures, BinaryEPSFallsBackToItsTIFFPreview) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "import/eps/preview-binary.eps", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const EPSImporter::Result r =
        EPSImporter::importEPS(EPSImporter::ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), "Logo");
    // The single path below is the picture's frame, which doesn't count as an outline.
    EXPECT_EQ(r.outlineCount, 0);
    ASSERT_EQ(r.images.size(), 1u);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.images[0].name, "Logo");
    EXPECT_EQ(r.images[0].frameID, r.paths[0].id);
    const Rect2 frame = r.paths[0].bounds();
    // Points become millimetres: 40 × 25.4 / 72 is about 14.11, and 30 × 25.4 / 72 about 10.58.
    EXPECT_NEAR(frame.maxX, 40 * 25.4 / 72, 1e-9);
    EXPECT_NEAR(frame.maxY, 30 * 25.4 / 72, 1e-9);
    EXPECT_EQ(r.notes,
              (std::vector<ImportNote>{
                  ImportNote::note("The picture inside this EPS couldn't be read, so its preview picture was placed instead (less detail)."),
                  ImportNote::check("This EPS holds a picture, not outlines. Engrave it with the laser, or trace it into vectors to cut it.")}));
    ASSERT_TRUE(r.previewPNG);
    const GrayImage preview = GrayImage::decode(*r.previewPNG, 1000);
    EXPECT_EQ(preview.width, 40);
    EXPECT_EQ(preview.height, 30);
    // The rendering's grey square, in the preview's own rows (top first).
    EXPECT_NEAR(preview(20, 15), 0.3, 0.02);
    EXPECT_NEAR(preview(1, 1), 1.0, 0.02);
}

} // namespace
