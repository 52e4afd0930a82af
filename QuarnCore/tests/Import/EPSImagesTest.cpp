/*
 * Feeds short PostScript programs to the EPS scanner and checks the pictures it collects: their
 * grey samples, their placement, and whether the run finds its way back to the program after the
 * data. Most programs end with a stroked line for that last purpose, because the line arrives as a
 * shape only if the scanner resumed in the right place. Each program gets a Scanner of its own, so
 * nothing carries over between cases. The final test does without the scanner and builds Picture
 * values directly to check the PNGs they give.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <numbers>

#include "EPSTestSupport.h"
#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "QuarnCore/Tracing/GrayImage.h"

using namespace quarn;
using namespace quarn::EPSImporter;

namespace {

std::unique_ptr<Scanner> runPS(std::string_view text) { return epstest::runText(text); }

// The leading newline separates the last data byte from the first operand, so that a hex digit or
// a binary byte can't run into the 0.
const std::string afterPicture = "\n0 0 moveto 1 1 lineto stroke\n";

struct PictureCase {
    const char* what;
    std::string program; // followed by afterPicture
    std::vector<int> gray; // empty: the picture fails
};

// Width and height of a PNG from its header.
std::pair<std::uint32_t, std::uint32_t> pngSize(const Bytes& png) {
    // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, 4 bytes each,
    // so the width is at 16 and the height at 20, both big-endian. Bytes 00 00 0F A0 give 4000.
    // png must hold at least 24 bytes.
    const auto be = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    return {be(16), be(20)};
}

} // namespace

TEST(EPSImages, SampleLayoutsAndColourModels) {
    const std::string dictHead = "<< /ImageType 1 /Width 4 /Height 1 /BitsPerComponent 2 /ImageMatrix [4 0 0 -1 0 1] ";
    // Samples are stretched to 0..255: the 2-bit values in 1B are 0, 1, 2, 3 and become 0, 85,
    // 170, 255, and the 4-bit 1 becomes 255 / 15 = 17. Colours turn into luminance, so pure red
    // gives 0.299 * 255 = 76. With separate sources each row comes one component at a time: red
    // ff00, green 00ff, blue 0000 make one red and one green pixel. In masks a painted sample is
    // black, so A0 (1010) with polarity true gives 0, 255, 0, 255.
    const std::vector<PictureCase> cases{
        {"8-bit grey, hex through a procedure", "2 1 8 [2 0 0 -1 0 1] {currentfile 2 string readhexstring pop} image\n00ff",
         {0, 255}},
        {"8-bit grey, binary", "2 1 8 [2 0 0 -1 0 1] {currentfile 2 string readstring pop} image\n\x10\x80", {16, 128}},
        {"1-bit grey", "8 1 1 [8 0 0 -1 0 1] {currentfile 1 string readhexstring pop} image A5",
         {255, 0, 255, 0, 0, 255, 0, 255}},
        {"2-bit grey", "4 1 2 [4 0 0 -1 0 1] {currentfile 1 string readhexstring pop} image 1B", {0, 85, 170, 255}},
        {"2-bit grey decoded 1 0", dictHead + "/Decode [1 0] /DataSource currentfile /ASCIIHexDecode filter >> image 1B>",
         {255, 170, 85, 0}},
        {"4-bit grey", "2 1 4 [2 0 0 -1 0 1] {currentfile 1 string readhexstring pop} image 1F", {17, 255}},
        {"16-bit grey takes the high byte", "2 1 16 [2 0 0 -1 0 1] {currentfile 4 string readhexstring pop} image 12FF80 00",
         {0x12, 0x80}},
        {"RGB", "3 1 8 [3 0 0 -1 0 1] {currentfile 9 string readhexstring pop} false 3 colorimage ff0000 00ff00 0000ff",
         {76, 150, 29}},
        {"CMYK", "2 1 8 [2 0 0 -1 0 1] {currentfile 8 string readhexstring pop} false 4 colorimage 000000ff 00000000",
         {0, 255}},
        {"three separate sources", "2 1 8 [2 0 0 -1 0 1] {currentfile 2 string readhexstring pop} {x} {y} true 3 colorimage\n"
                                   "ff00 00ff 0000",
         {76, 150}},
        {"imagemask, polarity true", "4 1 true [4 0 0 -1 0 1] {currentfile 1 string readhexstring pop} imagemask A0",
         {0, 255, 0, 255}},
        {"imagemask, polarity false", "4 1 false [4 0 0 -1 0 1] {currentfile 1 string readhexstring pop} imagemask A0",
         {255, 0, 255, 0}},
        {"dictionary mask, Decode 1 0",
         "<< /ImageType 1 /Width 4 /Height 1 /ImageMatrix [4 0 0 -1 0 1] /Decode [1 0] /DataSource currentfile "
         "/AHx filter >> imagemask A0>",
         {0, 255, 0, 255}},
        {"dictionary mask, Decode 0 1",
         "<< /ImageType 1 /Width 4 /Height 1 /ImageMatrix [4 0 0 -1 0 1] /Decode [0 1] /DataSource currentfile "
         "/AHx filter >> imagemask A0>",
         {255, 0, 255, 0}},
        {"short keys",
         "<< /T 1 /W 2 /H 1 /BC 8 /D [0 1] /M [2 0 0 -1 0 1] /DS currentfile /AHx filter >> image 10ff>",
         {16, 255}},
        {"Separation: full ink is black",
         "[/Separation /Spot /DeviceCMYK {}] setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 "
         "/Decode [0 1] /ImageMatrix [2 0 0 -1 0 1] /DataSource currentfile /ASCIIHexDecode filter >> image ff00>",
         {0, 255}},
        {"Indexed is counted and skipped",
         "[/Indexed /DeviceRGB 1 <000000ffffff>] setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 "
         "/ImageMatrix [2 0 0 -1 0 1] /DataSource currentfile /ASCIIHexDecode filter >> image 0001>",
         {}},
        {"width 0", "0 1 8 [1 0 0 -1 0 1] {currentfile 1 string readstring pop} image", {}},
        {"width 100001", "100001 1 8 [1 0 0 -1 0 1] {currentfile 1 string readhexstring pop} image", {}},
        {"singular matrix", "2 1 8 [0 0 0 0 0 0] {currentfile 2 string readhexstring pop} image 00ff", {}},
        {"image type 3", "<< /ImageType 3 /Width 1 /Height 1 /ImageMatrix [1 0 0 1 0 0] /DataSource currentfile "
                         "/AHx filter >> image 00>",
         {}},
        {"a procedure that does not read the file", "2 1 8 [2 0 0 -1 0 1] {pop} image", {}},
        {"too many samples, refused before decoding",
         "<< /ImageType 1 /Width 20000 /Height 20000 /BitsPerComponent 1 /ImageMatrix [1 0 0 1 0 0] "
         "/DataSource currentfile /AHx filter >> image 00>",
         {}},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto s = runPS("%!PS\n" + c.program + afterPicture);
        // Interpretation went on after the picture's data in every case.
        EXPECT_EQ(s->shapes.size(), 1u);
        // Picture operands have to be consumed even when the picture is refused, or later
        // operators would pick them up.
        EXPECT_TRUE(s->stack.empty());
        if (c.gray.empty()) {
            // A refused picture is counted exactly once and leaves no partly filled entry behind.
            EXPECT_EQ(s->picturesFailed, 1);
            EXPECT_TRUE(s->pictures.empty());
            continue;
        }
        ASSERT_EQ(s->pictures.size(), 1u);
        EXPECT_EQ(s->picturesFailed, 0);
        // Copied into ints to match the table's type, which also makes a failure print numbers
        // instead of characters.
        EXPECT_EQ(std::vector<int>(s->pictures[0].gray.begin(), s->pictures[0].gray.end()), c.gray);
    }
}

TEST(EPSImages, DeflatedPictureAndPlacement) {
    const Bytes samples{0, 64, 128, 192, 255, 7};
    // compressBound gives the worst-case size; compress2 then overwrites size with the real
    // length. The resize below matters, as leftover bytes after the stream would be read as
    // program text.
    uLongf size = compressBound(static_cast<uLong>(samples.size()));
    Bytes z(size);
    ASSERT_EQ(compress2(z.data(), &size, samples.data(), static_cast<uLong>(samples.size()), 9), Z_OK);
    z.resize(size);
    std::string ps = "%!PS\n<< /ImageType 1 /Width 3 /Height 2 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [3 0 0 -2 0 2] "
                     "/DataSource currentfile /FlateDecode filter >> image\n";
    // Deflated data can contain zero bytes, so it is appended by iterators and not as a C string.
    ps.append(z.begin(), z.end());
    ps += afterPicture;
    const auto s = runPS(ps);
    ASSERT_EQ(s->pictures.size(), 1u);
    EXPECT_EQ(s->pictures[0].gray, samples);
    EXPECT_EQ(s->shapes.size(), 1u);

    // The picture of the unit-square example: image (0, 0) lands on (0, 1), (8, 8) on (1, 0).
    const auto unit = runPS("%!PS\n8 8 8 [8 0 0 -8 0 8] {currentfile 8 string readhexstring pop} image\n" +
                            std::string(128, '7') + afterPicture);
    ASSERT_EQ(unit->pictures.size(), 1u);
    // The transform goes from samples to the page, the inverse of the image matrix: x = u / 8 and
    // y = (8 - v) / 8, with v counted down the rows.
    const Transform2D t = unit->pictures[0].transform;
    EXPECT_NEAR(t.apply({0, 0}).x, 0, 1e-12);
    EXPECT_NEAR(t.apply({0, 0}).y, 1, 1e-12);
    EXPECT_NEAR(t.apply({8, 8}).x, 1, 1e-12);
    EXPECT_NEAR(t.apply({8, 8}).y, 0, 1e-12);
    // The 128 hex digits pair up into 64 bytes of 0x77, one for each of the 8 x 8 samples.
    EXPECT_EQ(unit->pictures[0].gray, Bytes(64, 0x77));
    EXPECT_EQ(unit->shapes.size(), 1u);

    // The current transform places the picture too.
    const auto moved = runPS("%!PS\n10 20 translate 5 5 scale 1 1 8 [1 0 0 1 0 0] {currentfile 1 string readhexstring pop} image 80" +
                             afterPicture);
    ASSERT_EQ(moved->pictures.size(), 1u);
    // With an identity image matrix the single sample covers one unit, which the scale makes 5 and
    // the translation moves to (10, 20).
    EXPECT_EQ(moved->pictures[0].bounds(), Rect2(10, 20, 15, 25));
}

TEST(EPSImages, DataBlocksAndLostEnds) {
    // Unfiltered data that runs past the end stops the run; announced data is skipped to its end.
    const auto lost = runPS("%!PS\n64 64 8 [64 0 0 -64 0 64] {currentfile 64 string readstring pop} image\nab" + afterPicture);
    // The picture calls for 64 * 64 = 4096 bytes and has no filter with an end marker, so the
    // stroke after it is taken for data and no shape comes out.
    EXPECT_TRUE(lost->stopped);
    EXPECT_EQ(lost->picturesFailed, 1);
    EXPECT_TRUE(lost->shapes.empty());
    const auto announced = runPS("%!PS\n%%BeginData: 40 Binary Bytes\n64 64 8 [64 0 0 -64 0 64] {currentfile 64 string readstring pop} "
                                 "image\nab\n%%EndData" + afterPicture);
    EXPECT_FALSE(announced->stopped);
    // Knowing where the block ends helps only the page: the picture itself still lacks its
    // samples.
    EXPECT_EQ(announced->picturesFailed, 1);
    EXPECT_EQ(announced->shapes.size(), 1u);
}

TEST(EPSImages, ColourSpacesAndFilterOperands) {
    struct Case {
        const char* program;
        // A positive value is the number of components in a sample. -2 stands for Separation,
        // which the layout test reads as ink, and -1 for spaces such as Indexed, whose pictures
        // are skipped. 0 is expected for a name that isn't accepted, an operand of the wrong type
        // or no operand.
        int components;
    };
    const std::vector<Case> cases{
        {"/DeviceGray setcolorspace", 1}, {"[/CalRGB << >>] setcolorspace", 3}, {"/DeviceCMYK setcolorspace", 4},
        {"[/Indexed /DeviceRGB 255 <00>] setcolorspace", -1}, {"/Pattern setcolorspace", -1},
        {"[/DeviceN [/a /b] /DeviceCMYK {}] setcolorspace", -1}, {"[/Separation /All /DeviceGray {}] setcolorspace", -2},
        {"/Lab setcolorspace", 0}, {"5 setcolorspace", 0}, {"setcolorspace", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // In PostScript setrgbcolor also selects DeviceRGB, so each program changes a space
        // already chosen and not the initial one.
        EXPECT_EQ(runPS("%!PS\n0 0 0 setrgbcolor " + std::string(c.program) + "\n")->gs.colorComponents, c.components);
    }
    const auto f = runPS("%!PS\ncurrentfile /A85 filter << /Predictor 12 /EarlyChange (x) >> /LZW filter\n");
    ASSERT_EQ(f->stack.size(), 1u);
    const PSFile& file = f->stack[0].file();
    EXPECT_TRUE(file.currentFile);
    // Filters are listed in the order they apply to the raw bytes, with short names spelled out.
    // /EarlyChange (x) is a string where a number belongs, so the default 1 stands, while the
    // predictor 12 is kept.
    EXPECT_EQ(file.filters, (std::vector<EPSFilters::Filter>{{"ASCII85Decode", 1, 1}, {"LZWDecode", 12, 1}}));
    const auto plain = runPS("%!PS\n(abc) /AHx filter\n");
    ASSERT_EQ(plain->stack.size(), 1u);
    // Only a chain that starts at currentfile consumes the program's own bytes; this one reads
    // from a string.
    EXPECT_FALSE(plain->stack[0].file().currentFile);
}

TEST(EPSImages, RastersOverTheBounds) {
    // Upright at its native size: the PNG holds the source samples row for row.
    const Bytes samples{0, 50, 100, 150, 200, 250};
    const Picture upright{3, 2, samples, Transform2D(1, 0, 0, -1, 0, 2)};
    const auto png = upright.pngData();
    ASSERT_TRUE(png);
    const GrayImage back = GrayImage::decode(*png, 100);
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    // Decoded pixels are floats from 0 to 1, so scaling by 255 and rounding recovers the exact
    // source bytes.
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(std::lround(back.pixels[i] * 255), samples[i]) << i;

    // A quarter turn swaps the raster's sides.
    const Picture turned{3, 2, samples, Transform2D(0, 1, -1, 0, 0, 0)};
    EXPECT_EQ(pngSize(*turned.pngData()), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));

    // Rotated 30 degrees: sampled at about its own density over its bounds.
    const double a = 30 * std::numbers::pi / 180;
    Bytes ramp(100 * 50);
    // The value depends on the column alone, from 0 to 198, so it fits a byte and never equals the
    // white expected outside the picture.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i % 100 * 2);
    const Picture rotated{100, 50, ramp, Transform2D(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0)};
    // The box is 100 cos 30° + 50 sin 30° = 111.6 wide and 50 + 43.3 = 93.3 high. A sample is one
    // unit long, so the raster should be 112 x 93.
    const Rect2 box = rotated.bounds();
    const auto [w, h] = pngSize(*rotated.pngData());
    EXPECT_EQ(w, static_cast<std::uint32_t>(std::lround(box.width())));
    EXPECT_EQ(h, static_cast<std::uint32_t>(std::lround(box.height())));
    const GrayImage r = GrayImage::decode(*rotated.pngData(), 1000);
    // The centre of the raster shows the centre sample; the corners lie outside the picture.
    EXPECT_NEAR(r(w / 2, h / 2) * 255, ramp[25 * 100 + 50], 6);
    EXPECT_EQ(r(0, 0), 1.0f);

    // 10,000 x 5,000 samples upright become a 4000 x 2000 raster.
    const Picture large{10'000, 5'000, Bytes(50'000'000, 128), Transform2D(0.01, 0, 0, 0.01, 0, 0)};
    // Both sides shrink by 2.5, which keeps the proportions.
    EXPECT_EQ(pngSize(*large.pngData()), (std::pair<std::uint32_t, std::uint32_t>{4000, 2000}));

    // The determinant is 1 * 4 - 2 * 2 = 0, so the transform has no inverse to look samples up
    // with, and no PNG is returned.
    EXPECT_FALSE((Picture{3, 2, samples, Transform2D(1, 2, 2, 4, 0, 0)}.pngData()));
    EXPECT_EQ(picturesSkipped(1), ImportNote::notImported("1 picture", "stored in a way Tavren can't read"));
    EXPECT_EQ(picturesSkipped(3), ImportNote::notImported("3 pictures", "stored in a way Tavren can't read"));
}
