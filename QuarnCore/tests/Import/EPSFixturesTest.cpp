/*
 * Runs EPS files written by real programs through the importer and compares the outlines with
 * results obtained elsewhere: bounds kept in JSON files, and a DXF version of one drawing. The
 * input bytes come through epsFixtureBytes, and importEPSFixture takes them on to a full import.
 * Where a test also checks which program wrote the file, it opens the container and builds a
 * Scanner itself before importing. The tests share helpers but no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/EPS/EPSImporter.h"

using namespace quarn;

namespace {

std::filesystem::path epsFixtureDir() { return std::filesystem::path(QUARN_FIXTURES_DIR) / "import/eps"; }

// A file that can't be opened records a failure under its name, and the caller then gets an empty
// string. ASSERT_TRUE can't be used here, since it needs a function returning void. Binary mode
// matters because some fixtures hold raw bytes that newline translation would alter.
std::string epsFixtureBytes(const std::string& name) {
    std::ifstream in(epsFixtureDir() / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

EPSImporter::Result importEPSFixture(const std::string& name) {
    // The view is made from a bare pointer and length, so the bytes need a named owner that lives
    // through the call.
    const std::string data = epsFixtureBytes(name);
    return EPSImporter::importEPS(EPSImporter::ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), name);
}

// Joins the bounds of the first count paths only. Callers pass outlineCount, which leaves out any
// picture frames that follow the outlines in paths. count must not exceed paths.size(); with 0 the
// result is Rect2::empty.
Rect2 unionOf(const std::vector<VectorPath>& paths, std::size_t count) {
    Rect2 box = Rect2::empty;
    for (std::size_t i = 0; i < count; ++i) box = box.unionWith(paths[i].bounds());
    return box;
}

} // namespace

// Outline bounds against what Ghostscript's bbox device reports for the same
// files (make_eps_fixtures.py); painted strokes reach half their width further.
TEST(EPSFixtures, RealProducersMatchGhostscriptsBounds) {
    const auto expected = nlohmann::json::parse(epsFixtureBytes("eps-expected.json"));
    // With strokes 0.2 mm wide, for example, the slack would be 0.1 + 0.01 = 0.11 mm on each side.
    const double slack = expected["strokeWidthMM"].get<double>() / 2 + 0.01;
    struct Case {
        const char* file;
        std::optional<EPSImporter::Producer> producer;
    };
    const std::vector<Case> cases{
        {"cairo.eps", EPSImporter::Producer::cairo},
        {"poppler.eps", EPSImporter::Producer::poppler},
        {"gs-eps2write.eps", EPSImporter::Producer::ghostscript},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string data = epsFixtureBytes(c.file);
        const EPSImporter::Container box =
            EPSImporter::container(EPSImporter::ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        // detectedProducer is read with no run in between, so constructing the scanner has to be
        // enough to settle it.
        EPSImporter::Scanner scanner(box.postScript);
        EXPECT_EQ(scanner.detectedProducer, c.producer);

        const EPSImporter::Result r = importEPSFixture(c.file);
        // The joined bounds would still match if a shape inside the drawing were lost, so the
        // count sets a floor.
        EXPECT_GE(r.outlineCount, 5);
        EXPECT_TRUE(r.images.empty());
        EXPECT_TRUE(r.notes.empty());
        const Rect2 got = unionOf(r.paths, static_cast<std::size_t>(r.outlineCount));
        // expected is const, so operator[] can't add a missing key: each file listed in cases
        // needs its own entry, ordered min x, min y, max x, max y.
        const auto& want = expected["bounds"][c.file];
        EXPECT_NEAR(got.minX, want[0].get<double>(), slack);
        EXPECT_NEAR(got.minY, want[1].get<double>(), slack);
        EXPECT_NEAR(got.maxX, want[2].get<double>(), slack);
        EXPECT_NEAR(got.maxY, want[3].get<double>(), slack);
    }
}

// pstoedit's DXF of the cairo file, read by the DXF reader, gives the same outlines.
TEST(EPSFixtures, AgreesWithTheDXFReaderOnPstoeditsDrawing) {
    const EPSImporter::Result eps = importEPSFixture("cairo.eps");
    const DXFImporter::Result dxf = DXFImporter::importDXF(epsFixtureBytes("cairo-pstoedit.dxf"));
    ASSERT_EQ(dxf.paths.size(), static_cast<std::size_t>(eps.outlineCount));
    // Lets a DXF path answer for one outline only. As the counts are equal, finding every outline
    // then means a one-to-one pairing, whatever order the DXF lists its paths in. Without it, two
    // outlines with the same bounds could both match one path.
    std::vector<bool> used(dxf.paths.size(), false);
    for (int i = 0; i < eps.outlineCount; ++i) {
        const Rect2 want = eps.paths[static_cast<std::size_t>(i)].bounds();
        bool found = false;
        for (std::size_t k = 0; k < dxf.paths.size() && !found; ++k) {
            const Rect2 got = dxf.paths[k].bounds();
            if (!used[k] && std::abs(got.minX - want.minX) <= 0.01 && std::abs(got.minY - want.minY) <= 0.01 &&
                std::abs(got.maxX - want.maxX) <= 0.01 && std::abs(got.maxY - want.maxY) <= 0.01 &&
                dxf.paths[k].closed() == eps.paths[static_cast<std::size_t>(i)].closed())
                used[k] = found = true;
        }
        EXPECT_TRUE(found) << "outline " << i;
    }
}

// An import that returns reaches ADD_FAILURE, and an exception of another type escapes the catch
// and fails the test as well.
TEST(EPSFixtures, BinaryEPSWithoutABoundingBoxCannotUseItsPreview) {
    try {
        importEPSFixture("preview-nobbox.eps");
        ADD_FAILURE() << "imported";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "No outlines or pictures were found in this EPS. Save it again from your drawing app with "
                               "outlines, or export SVG or DXF.");
    }
}

// A file in the format of Illustrator's first releases names Illustrator as its
// creator but uses only the oldest table's short names, and scales its page with
// "1.1 dup scale": bounds against Ghostscript's (make_illustrator_88_figures.sh).
TEST(EPSFixtures, OldestIllustratorFormatUsesTheOldestTable) {
    const auto expected = nlohmann::json::parse(epsFixtureBytes("illustrator-88-expected.json"));
    const std::string data = epsFixtureBytes("illustrator-88.eps");
    const EPSImporter::Container box =
        EPSImporter::container(EPSImporter::ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    EXPECT_EQ(EPSImporter::producer(box.postScript, 0), EPSImporter::Producer::illustrator);
    EPSImporter::Scanner scanner(box.postScript);
    EXPECT_EQ(scanner.detectedProducer, EPSImporter::Producer::illustratorLegacy);

    const EPSImporter::Result r = importEPSFixture("illustrator-88.eps");
    // Has to stop the test on a mismatch, because the lines below index paths[0] and paths[1]
    // directly.
    ASSERT_EQ(r.outlineCount, 2);
    EXPECT_TRUE(r.paths[0].closed());
    EXPECT_FALSE(r.paths[1].closed());
    const Rect2 got = unionOf(r.paths, 2);
    // Here bounds is the array itself, not a table keyed by file name as in eps-expected.json.
    const auto& want = expected["bounds"];
    // Ghostscript's bbox device rounds to its raster.
    EXPECT_NEAR(got.minX, want[0].get<double>(), 0.01);
    EXPECT_NEAR(got.minY, want[1].get<double>(), 0.01);
    EXPECT_NEAR(got.maxX, want[2].get<double>(), 0.01);
    EXPECT_NEAR(got.maxY, want[3].get<double>(), 0.01);
}

// gnuplot draws its points and tick labels through procedures of its prolog: the
// axes come in, and the note counts the calls gnuplot wrote (make_gnuplot_fixture.sh).
TEST(EPSFixtures, GnuplotsPointsAndLabelsAreNoted) {
    const auto expected = nlohmann::json::parse(epsFixtureBytes("gnuplot-expected.json"));
    const EPSImporter::Result r = importEPSFixture("gnuplot-points.eps");
    EXPECT_GT(r.outlineCount, 0);
    ASSERT_EQ(r.notes.size(), 1u);
    // Building the expected note from the JSON's count makes a miscounted call fail, not just a
    // missing note.
    EXPECT_EQ(r.notes[0], EPSImporter::proceduresSkipped(expected["procedureCalls"].get<int>()));
}
