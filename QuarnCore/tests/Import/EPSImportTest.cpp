#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <numbers>

#include "QuarnCore/Import/EPS/EPSImporter.h"
#include "QuarnCore/Import/EPS/EPSVectorImporter.h"
#include "QuarnCore/Import/ImporterRegistry.h"

using namespace quarn;

namespace {

EPSImporter::Result importText(std::string_view text, const std::string& name = "Logo") {
    return EPSImporter::importEPS(EPSImporter::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), name);
}

std::pair<int, std::string> importError(std::string_view text) {
    try {
        importText(text);
    } catch (const ImportError& e) {
        EXPECT_EQ(e.domain(), "Quarn.EPS");
        return {e.code(), e.what()};
    }
    return {0, ""};
}

const std::string square = "0 0 moveto 72 0 lineto 72 72 lineto 0 72 lineto closepath fill\n";
const std::string grayPicture = "2 1 8 [2 0 0 -1 0 1] {currentfile 2 string readhexstring pop} image 00ff\n";
const std::string brokenPicture =
    "<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /ImageMatrix [2 0 0 -1 0 1] /DataSource currentfile "
    "/ASCII85Decode filter >> image {{{ ~>\n";

Rect2 boundsOf(const VectorPath& p) { return p.bounds(); }

} // namespace

TEST(EPSImport, ErrorsAndTheirMessages) {
    struct Case {
        const char* what;
        std::string text;
        int code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"not PostScript", "hello", 1, "This file isn't an EPS (PostScript) file."},
        {"nothing at all", "%!PS-Adobe-3.0 EPSF-3.0\n", 2,
         "No outlines or pictures were found in this EPS. Save it again from your drawing app with outlines, or export SVG or DXF."},
        {"only text", "%!PS\n/Helvetica findfont 12 scalefont setfont 0 0 moveto (Hi) show\n", 2,
         "This EPS holds only text, which Tavren can't read. Convert the text to outlines in your drawing app and save the EPS again."},
        {"only a degenerate outline", "%!PS\n0 0 moveto 0 0 lineto stroke\n", 2,
         "No outlines or pictures were found in this EPS. Save it again from your drawing app with outlines, or export SVG or DXF."},
        {"only an unreadable picture", "%!PS\n" + brokenPicture, 2,
         "No outlines or pictures were found in this EPS. Save it again from your drawing app with outlines, or export SVG or DXF."},
        // Written by hand: the box is drawn by a procedure, so the text is not all there is.
        {"a procedure that draws, and text",
         "%!PS\n/box { 0 0 moveto 50 0 lineto 50 50 lineto closepath fill } def\nbox\n"
         "/Helvetica findfont 12 scalefont setfont 10 70 moveto (Hello) show\n",
         2,
         "This EPS draws only through its own procedures, which Tavren can't run. Export SVG or DXF from your drawing app, "
         "or save the EPS again with plain outlines."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(importError(c.text), (std::pair<int, std::string>{c.code, c.message}));
    }
}

TEST(EPSImport, OutlinesInMillimetres) {
    const auto r = importText("%!PS\n" + square + "0 0 10 0 360 arc closepath stroke\n"
                              "100 100 moveto 110 100 lineto 110 110 lineto 100.0000001 100 lineto stroke\n");
    ASSERT_EQ(r.paths.size(), 3u);
    EXPECT_EQ(r.outlineCount, 3);
    EXPECT_TRUE(r.images.empty());
    EXPECT_TRUE(r.notes.empty());
    EXPECT_FALSE(r.previewPNG);

    const VectorPath& rect = r.paths[0];
    EXPECT_TRUE(rect.closed());
    EXPECT_FALSE(rect.curve());
    EXPECT_EQ(rect.points().size(), 4u);
    EXPECT_NEAR(boundsOf(rect).width(), 25.4, 1e-9);
    EXPECT_NEAR(boundsOf(rect).height(), 25.4, 1e-9);
    EXPECT_EQ(boundsOf(rect).minX, 0);

    const VectorPath& circle = r.paths[1];
    EXPECT_TRUE(circle.closed());
    ASSERT_TRUE(circle.curve());
    EXPECT_TRUE(std::ranges::all_of(circle.curve()->segments, [](const PathSegment& s) { return s.isCubic(); }));
    EXPECT_NEAR(boundsOf(circle).maxX, 10 * 25.4 / 72, 1e-6);
    EXPECT_NEAR(boundsOf(circle).minY, -10 * 25.4 / 72, 1e-3);

    // A stroked polyline that comes back within 1e-6 of its start comes back closed.
    EXPECT_TRUE(r.paths[2].closed());
    EXPECT_EQ(r.paths[2].points().size(), 3u);
}

TEST(EPSImport, DenselySampledOutlinesAreRefitted) {
    std::string ps = "%!PS\n";
    for (int i = 0; i < 90; ++i) {
        const double a = i * 2 * std::numbers::pi / 90;
        ps += std::to_string(50 + 20 * std::cos(a)) + " " + std::to_string(50 + 20 * std::sin(a)) + (i ? " lineto\n" : " moveto\n");
    }
    ps += "closepath fill\n";
    const auto r = importText(ps);
    ASSERT_EQ(r.paths.size(), 1u);
    ASSERT_TRUE(r.paths[0].curve());
    EXPECT_LT(r.paths[0].curve()->segments.size(), 30u);
}

TEST(EPSImport, PicturesNotesAndNames) {
    // With no outline the pictures are placed, named after the file, and the first one is the preview.
    const auto two = importText("%!PS\n" + grayPicture + grayPicture);
    ASSERT_EQ(two.images.size(), 2u);
    ASSERT_EQ(two.paths.size(), 2u);
    EXPECT_EQ(two.outlineCount, 0);
    EXPECT_EQ(two.images[0].name, "Logo");
    EXPECT_EQ(two.images[1].name, "Logo 2");
    EXPECT_EQ(two.images[0].frameID, two.paths[0].id);
    EXPECT_EQ(two.images[1].frameID, two.paths[1].id);
    // The image matrix maps the 2 x 1 samples onto the unit square.
    EXPECT_EQ(boundsOf(two.paths[0]), Rect2(0, 0, 25.4 / 72, 25.4 / 72));
    ASSERT_TRUE(two.previewPNG);
    EXPECT_EQ(*two.previewPNG, two.images[0].png.get());
    EXPECT_EQ(two.notes, (std::vector<ImportNote>{ImportNote::check(
                             "This EPS holds a picture, not outlines. Engrave it with the laser, or trace it into vectors to cut it.")}));

    // Outlines and one undecodable picture: the outlines and the skipped-picture note.
    const auto one = importText("%!PS\n" + square + brokenPicture);
    EXPECT_EQ(one.paths.size(), 1u);
    EXPECT_TRUE(one.images.empty());
    EXPECT_FALSE(one.previewPNG);
    EXPECT_EQ(one.notes, (std::vector<ImportNote>{EPSImporter::picturesSkipped(1)}));

    // Outlines and five pictures, placed or not: outlines only, one note for the lot.
    const auto five = importText("%!PS\n" + square + grayPicture + grayPicture + grayPicture + brokenPicture + brokenPicture);
    EXPECT_EQ(five.paths.size(), 1u);
    EXPECT_TRUE(five.images.empty());
    EXPECT_EQ(five.notes, (std::vector<ImportNote>{ImportNote::notImported(
                              "5 pictures", "shading and effects your drawing app turned into pictures")}));

    // Outlines with a placed picture: no preview and no check note.
    const auto mixed = importText("%!PS\n" + square + grayPicture, "Badge");
    EXPECT_EQ(mixed.paths.size(), 2u);
    EXPECT_EQ(mixed.outlineCount, 1);
    ASSERT_EQ(mixed.images.size(), 1u);
    EXPECT_EQ(mixed.images[0].name, "Badge");
    EXPECT_FALSE(mixed.previewPNG);
    EXPECT_TRUE(mixed.notes.empty());

    // A picture alone, with an unreadable one beside it.
    const auto both = importText("%!PS\n" + grayPicture + brokenPicture);
    EXPECT_EQ(both.notes, (std::vector<ImportNote>{
                              ImportNote::check("This EPS holds a picture, not outlines. Engrave it with the laser, or trace it into vectors to cut it."),
                              EPSImporter::picturesSkipped(1)}));
}

TEST(EPSImport, TextNotes) {
    struct Case {
        int shows;
        std::string subject;
    };
    for (const Case& c : std::vector<Case>{{1, "1 text item"}, {3, "3 text items"}}) {
        std::string ps = "%!PS\n" + square;
        for (int i = 0; i < c.shows; ++i) ps += "(x) show\n";
        const auto r = importText(ps);
        EXPECT_EQ(r.notes, (std::vector<ImportNote>{ImportNote::notImported(
                               c.subject, "convert text to outlines in your drawing app before saving the EPS")}));
        EXPECT_EQ(EPSImporter::textSkipped(c.shows), r.notes.front());
    }
}

TEST(EPSImport, ThroughTheRegistry) {
    const auto importer = ImporterRegistry::shared().importerForExtension("EPSF");
    ASSERT_TRUE(importer);
    EXPECT_EQ(importer->id(), "eps");
    const std::string ps = "%!PS\n" + grayPicture;
    struct Case {
        std::string filename;
        std::string name;
    };
    for (const Case& c : std::vector<Case>{{"logo.eps", "logo"}, {"", "EPS picture"}, {"my.logo.epsi", "my.logo"}, {"badge", "badge"}}) {
        SCOPED_TRACE(c.filename);
        const ImportedVectors v = importer->importVectors(ps, c.filename);
        ASSERT_EQ(v.images.size(), 1u);
        EXPECT_EQ(v.images[0].name, c.name);
        EXPECT_EQ(v.paths.size(), 1u);
        EXPECT_TRUE(v.previewPNG);
        EXPECT_EQ(v.notes.size(), 1u);
        EXPECT_TRUE(v.layers.empty());
    }
    EXPECT_THROW(importer->importVectors("%!PS\n", "x.eps"), ImportError);
}

// Procedures that draw but cannot be learned (a number in the body) are counted
// where they run, defined in the prolog or the page, nested paint included; learned
// ones, redefined ones and procedures that draw nothing are not.
TEST(EPSImport, SkippedDrawingProceduresAreNoted) {
    const std::string page = "%!PS-Adobe-3.0 EPSF-3.0\n"
                             "/dot { 0 360 arc closepath fill } bind def\n"
                             "/tick { gsave 0 5 rlineto { stroke } if grestore } def\n"
                             "/F { fill } bind def\n"
                             "/pos { 2 copy } def\n"
                             "%%EndProlog\n" +
                             square +
                             "10 10 3 dot 20 10 3 dot 30 10 3 dot\n"
                             "0 0 moveto true tick\n"
                             "0 0 moveto 9 0 lineto 9 9 lineto F\n"
                             "1 2 pos\n"
                             "/dot { 3 } def dot\n";
    const EPSImporter::Result r = importText(page);
    EXPECT_EQ(r.outlineCount, 2);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], ImportNote::notImported("4 shapes drawn by procedures",
                                                  "the file's own drawing procedures can't be run here; export SVG or "
                                                  "DXF from your drawing app to keep them"));
    EXPECT_EQ(importText("%!PS\n/dot { 0 360 arc fill } def\n" + square + "1 1 1 dot\n").notes[0].subject,
              "1 shape drawn by a procedure");
}

// Curves and shapes come in only as far as the import's point budget goes, shared
// by the scan (shapes, and paths copied by gsave) and the flattened outlines.
TEST(EPSImport, OutputStaysWithinThePointBudget) {
    const std::string note = "This EPS's curves are too long to import in full; only part of it was imported.";
    // Circles of 1,000,000 points radius, each flattening to about 13,000 points.
    std::string circles = "%!PS\n";
    for (int i = 0; i < 1000; ++i) circles += std::to_string(i) + " 0 1e6 0 360 arc fill\n";
    const EPSImporter::Result big = importText(circles);
    EXPECT_LE(big.produced, std::max(EPSImporter::minimumOutput, EPSImporter::outputPerByte * circles.size()));
    EXPECT_GT(big.outlineCount, 10);
    EXPECT_LT(big.outlineCount, 1000);
    EXPECT_EQ(big.notes.back(), ImportNote::note(note));

    // A path of 200 segments saved 20,000 times over.
    std::string saves = "%!PS\n0 0 moveto\n";
    for (int i = 0; i < 200; ++i) saves += std::to_string(i % 2) + " 1 rlineto\n";
    for (int i = 0; i < 20000; ++i) saves += "gsave\n";
    saves += "stroke\n";
    try {
        const EPSImporter::Result r = importText(saves);
        ADD_FAILURE() << "imported " << r.outlineCount;
    } catch (const ImportError& e) {
        EXPECT_EQ(e.code(), 2); // the scan stopped before the stroke
    }

    // An explicit limit leaves the second circle out and keeps the line.
    const std::string two = "%!PS\n0 0 40 0 360 arc fill 100 0 40 0 360 arc fill 0 0 moveto 5 5 lineto stroke\n";
    const EPSImporter::Result whole = importText(two);
    ASSERT_EQ(whole.outlineCount, 3);
    EXPECT_TRUE(whole.notes.empty());
    const std::size_t first = whole.paths[0].curve()->flattenedSize(0.01);
    const EPSImporter::Result part = EPSImporter::importEPS(
        EPSImporter::ByteView(reinterpret_cast<const std::uint8_t*>(two.data()), two.size()), "Logo", first + 10);
    ASSERT_EQ(part.outlineCount, 2);
    EXPECT_EQ(part.paths[0].bounds(), whole.paths[0].bounds());
    EXPECT_EQ(part.paths[1].points().size(), 2u);
    EXPECT_EQ(part.notes, std::vector<ImportNote>{ImportNote::note(note)});
}

// A deflated picture past the pixel cap, 9 KB for 72 million one-bit pixels,
// was unpacked whole (1.5 s and 523 MB at the cap) and then said nothing was
// found. It is refused undecoded and the user is told why; outlines before it
// are kept, and a data block that says where the picture ends lets the page
// go on after it.
TEST(EPSImport, PicturesPastThePixelCapAreRefusedUndecodedAndSaySo) {
    const std::size_t width = 9000, height = 8000; // 72,000,000 pixels
    const std::vector<std::uint8_t> samples(width / 8 * height, 0);
    uLongf size = compressBound(static_cast<uLong>(samples.size()));
    std::vector<std::uint8_t> z(size);
    ASSERT_EQ(compress2(z.data(), &size, samples.data(), static_cast<uLong>(samples.size()), 9), Z_OK);
    z.resize(size);
    const std::string picture = "9000 8000 1 [9000 0 0 -8000 0 8000] currentfile /FlateDecode filter image\n" +
                                std::string(z.begin(), z.end()) + "\n";
    ASSERT_LT(picture.size(), 100'000u);
    const std::string note = "more than 67,108,864 pixels";

    struct Row { const char* name; std::string program; int outlines; };
    const std::string block = "%%BeginData: " + std::to_string(picture.size()) + " Binary Bytes\n" + picture + "%%EndData\n";
    const std::string triangle = "100 0 moveto 172 0 lineto 172 72 lineto closepath fill\n";
    for (const Row& r : {Row{"alone", picture, 0}, Row{"after an outline", square + picture + triangle, 1},
                         Row{"in a data block", square + block + triangle, 2}}) {
        const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n" + r.program;
        if (r.outlines == 0) {
            EXPECT_EQ(importError(eps), (std::pair<int, std::string>{2, std::string(EPSImporter::pictureTooLargeMessage)}))
                << r.name;
            continue;
        }
        const auto result = importText(eps);
        EXPECT_EQ(result.outlineCount, r.outlines) << r.name;
        EXPECT_TRUE(result.images.empty()) << r.name;
        ASSERT_EQ(result.notes.size(), 1u) << r.name;
        EXPECT_EQ(result.notes[0].subject, "1 picture") << r.name;
        EXPECT_EQ(result.notes[0].text, note) << r.name;
    }
}
