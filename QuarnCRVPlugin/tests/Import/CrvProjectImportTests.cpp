// Whole CRV projects written by our own compound-file and record writers,
// imported through the project importer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "QuarnCRVPlugin/Core/CRVProjectImporter.h"
#include "QuarnCRVPlugin/Core/CompoundFile.h"
#include "QuarnCRVPlugin/Core/CrvVectors.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Import/ImportError.h"
#include "QuarnCRVPlugin/tests/Support/ImportedProject.h"
#include "QuarnCRVPlugin/tests/Support/CompoundFileWriter.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"
#include "QuarnCRVPlugin/tests/Support/CrvGoldenCases.h"
#ifdef QUARN_HAVE_LIBLZMA
#include "QuarnCRVPlugin/tests/Support/LzmaEncoder.h"
#endif

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::CfbEntry;
using quarn::crv::testing::keyOf;
using quarn::crv::testing::RecordWriter;
using Kind = ImportNote::Kind;

namespace {

// The tests compare these texts whole, so a change of wording in the importer has to be made here
// too.
const std::string inchesNote = "The material size couldn't be read, so inches were assumed. Check Job Setup.";
const std::string unfamiliarNote =
    "The file's layout is unfamiliar, so layers were lost and toolpath previews may be included.";
const std::string previewsNote = "Toolpath previews may be included. Delete any offset outlines you didn't draw.";

using Square = quarn::crv::testing::DrawnSquare;

// A vector stream: layer records, then the contour class and one square
// contour object per entry, in order.
struct VectorStream {
    // The byte is the layer's key, which a square repeats to lie on that layer. A key may occur
    // twice, and a square may name a key that has no record; tests below use both.
    std::vector<std::pair<std::uint8_t, std::string>> layers;
    // In order: the number that keyOf turns into the object's key, the layer's key, x and y of the
    // lower-left corner, and the side, all lengths in the file's units.
    std::vector<Square> squares;
    bool bare = false;  // span lists without the contour class: the unfamiliar layout
    std::string extra = {};  // raw bytes at the end, such as markers

    std::vector<std::uint8_t> bytes() const {
        return quarn::crv::testing::squaresStream(layers, squares, bare, extra);
    }
};

// Units 0 is inches and 1 is millimetres. The box is the lower corner's x, y, z followed by the
// upper corner's, so {10, 20, 0, 310, 220, 18} is 300 by 200 by 18.
std::vector<std::uint8_t> material(std::uint8_t units, std::array<double, 6> box) {
    return RecordWriter().materialSize(units, box).data;
}

// The name follows its marker after a run of zeros. The run is longer than the one in reliefs
// below, and the name has to be found after either.
std::vector<std::uint8_t> materialName(std::string_view name) {
    RecordWriter w;
    w.zeros(9).ascii("LevelEffectDefault").zeros(6).wide(name).zeros(4);
    return w.data;
}

// Built from iterators, so the zero bytes in the file do not end the string early.
std::string project(const std::vector<CfbEntry>& streams) {
    const auto layout = quarn::crv::testing::writeCompoundFile(streams);
    return std::string(layout.file.begin(), layout.file.end());
}

// The default name turns up in the note about a project without vectors, which quotes it.
ImportedVectors importOf(const std::vector<CfbEntry>& streams, const std::string& name = "sign.crv") {
    return CRVProjectImporter().importVectors(project(streams), name);
}

// Kind and subject of each note are dropped here; tests that care about them compare whole
// ImportNote values.
std::vector<std::string> texts(const ImportedVectors& v) {
    std::vector<std::string> out;
    for (const auto& n : v.notes)
        out.push_back(n.text);
    return out;
}

// The whole text has to match; part of a note is not enough.
bool hasNote(const ImportedVectors& v, const std::string& text) {
    const auto all = texts(v);
    return std::find(all.begin(), all.end(), text) != all.end();
}

// Coordinates are scaled and shifted in floating point, so they are compared within a billionth of
// a millimetre.
void expectPoint(Vec2 p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

TEST(CrvProjectImport, RefusesWhatIsNotAProject) {
    const CRVProjectImporter importer;
    try {
        // FAIL is reached only if the call returns. An exception of another type passes the catch
        // and fails the test as well.
        importer.importVectors(std::string(1024, 'x'), "a.crv");
        FAIL() << "no error";
    } catch (const CompoundFileError& e) {
        EXPECT_EQ(e.kind(), CompoundFileError::Kind::notACompoundFile);
    }

    // Stream names are compared exactly: a name differing only in case is no vector stream.
    try {
        importer.importVectors(project({{"2ddataV2", VectorStream{{}, {{1, 0xA0}}}.bytes()}}), "a.crv");
        FAIL() << "no error";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.domain(), "Quarn.CRV");
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "No 2D vector data was found in this project. Tavren can read CRV projects saved in "
                               "the version 11 format or later.");
    }

    // Over 1 GiB the size alone refuses it; the bytes are never looked at.
    const char none = 0;
    try {
        // The view claims far more bytes than the single one that exists. If the importer read
        // anything before checking the size, this call would run past it.
        importer.importVectors(std::string_view(&none, CRVProjectImporter::maxFileBytes + 1), "huge.crv");
        FAIL() << "no error";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.domain(), "Quarn.CRV");
        EXPECT_EQ(e.code(), 3);
        EXPECT_STREQ(e.what(), "This CRV project is larger than 1 GB, the most Tavren opens.");
    }
}

// With no material corner to subtract, the file's origin stays the origin. The square at (1, 2)
// with side 0.5 starts at 25.4, 50.8 mm, and its opposite corner (1.5, 2.5) lands at 38.1, 63.5.
// The path's id comes from the object's key, which the toolpath tests use to tell which squares
// were kept.
TEST(CrvProjectImport, WithoutMaterialSizeInchesFromTheFileOrigin) {
    const auto v = importOf({{"2dDataV2", VectorStream{{{0xA0, "Cuts"}}, {{1, 0xA0, 1, 2, 0.5}}}.bytes()}});
    ASSERT_FALSE(v.notes.empty());
    EXPECT_EQ(v.notes[0], ImportNote::check(inchesNote));
    EXPECT_FALSE(v.suggestedJob);
    ASSERT_EQ(v.paths.size(), 1u);
    expectPoint(v.paths[0].points()[0], 25.4, 50.8);
    expectPoint(v.paths[0].points()[2], 38.1, 63.5);
    EXPECT_EQ(v.paths[0].id, *CrvVectorReader::uuid(keyOf(1)));
}

struct JobCase {
    const char* label;
    std::uint8_t units;
    std::array<double, 6> box;
    Vec2 corner;  // where the square drawn at the box's lower-left corner lands, mm
    std::optional<SuggestedJob> job;
};

class CrvProjectJobRows : public ::testing::TestWithParam<JobCase> {};

// The square is drawn at the box's own lower corner, so its first point has to land on the
// design's origin for every box. The inches note must be absent even where the box gives no job,
// since the units could still be read.
TEST_P(CrvProjectJobRows, PlacesAtTheMaterialCornerAndSuggestsTheJob) {
    const auto& c = GetParam();
    const auto& b = c.box;
    const auto v = importOf({{"2dDataV2", VectorStream{{{0xA0, "Cuts"}}, {{1, 0xA0, b[0], b[1], 1}}}.bytes()},
                             {"MaterialSize", material(c.units, c.box)}});
    ASSERT_EQ(v.paths.size(), 1u) << c.label;
    expectPoint(v.paths[0].points()[0], c.corner.x, c.corner.y);
    EXPECT_EQ(v.suggestedJob, c.job) << c.label;
    EXPECT_FALSE(hasNote(v, inchesNote)) << c.label;
}

// The inch box runs from -1 to 11 and from -2 to 6, which is 12 by 8 inches or 304.8 by 203.2 mm.
// A thickness of 0 is raised to 0.1 mm, but a width of 0 or a height of -100 leaves no job at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvProjectJobRows,
    ::testing::Values(JobCase{"millimetre box", 1, {10, 20, 0, 310, 220, 18}, {0, 0},
                              SuggestedJob{Units::millimeters, 300, 200, 18, std::nullopt}},
                      JobCase{"inch box", 0, {-1, -2, -0.75, 11, 6, 0}, {0, 0},
                              SuggestedJob{Units::inches, 12 * 25.4, 8 * 25.4, 0.75 * 25.4, std::nullopt}},
                      JobCase{"flat material gets the thinnest job", 1, {0, 0, 5, 300, 200, 5}, {0, 0},
                              SuggestedJob{Units::millimeters, 300, 200, 0.1, std::nullopt}},
                      JobCase{"zero width gives no job", 1, {0, 0, 0, 0, 200, 18}, {0, 0}, std::nullopt},
                      JobCase{"reversed height gives no job", 1, {0, 200, 0, 300, 100, 18}, {0, 0}, std::nullopt}));

TEST(CrvProjectImport, LayersOnlyForThoseStillHoldingAPath) {
    // Layer A1 is named twice (the first name names the layer); A2 holds
    // nothing; A3 has no record; the layer order follows the records.
    VectorStream s{{{0xA2, "Empty"}, {0xA4, "Engrave"}, {0xA1, "Cuts"}, {0xA1, "Renamed"}},
                   {{1, 0xA1}, {2, 0xA3, 5}, {3, 0xA4, 10}, {4, 0xA1, 15}}};
    const auto v = importOf({{"2dDataV2", s.bytes()}, {"MaterialSize", material(1, {0, 0, 0, 100, 100, 10})}});
    // The records run A2, A4, A1, so with A2 dropped Engrave comes first, although the first
    // square drawn lies on Cuts.
    ASSERT_EQ(v.layers.size(), 2u);
    EXPECT_EQ(v.layers[0].name, "Engrave");
    EXPECT_EQ(v.layers[1].name, "Cuts");
    EXPECT_NE(v.layers[0].color, v.layers[1].color);
    ASSERT_EQ(v.paths.size(), 4u);
    EXPECT_EQ(v.paths[0].layerID, v.layers[1].id);
    EXPECT_FALSE(v.paths[1].layerID);
    EXPECT_EQ(v.paths[2].layerID, v.layers[0].id);
    EXPECT_EQ(v.paths[3].layerID, v.layers[1].id);
    // A material size is given, so not even the inches note is expected. The streamed front() is
    // evaluated only on failure, when there is a note to show.
    EXPECT_TRUE(v.notes.empty()) << texts(v).front();
}

struct NoteCase {
    const char* label;
    VectorStream stream;
    std::vector<std::string> notes;  // in order, after the inches note
    // Paths left after the import, which can be fewer than the squares drawn.
    std::size_t paths;
    // False means that no layer came in, and then no path may point to one either.
    bool layers;
};

class CrvProjectNoteRows : public ::testing::TestWithParam<NoteCase> {};

TEST_P(CrvProjectNoteRows, Notes) {
    const auto& c = GetParam();
    const auto v = importOf({{"2dDataV2", c.stream.bytes()}}, "board.crv");
    // No row has a MaterialSize stream, so every import here starts with the inches note. It is
    // added once at this place instead of in each row.
    auto expected = c.notes;
    expected.insert(expected.begin(), inchesNote);
    EXPECT_EQ(texts(v), expected) << c.label;
    EXPECT_EQ(v.paths.size(), c.paths) << c.label;
    EXPECT_EQ(!v.layers.empty(), c.layers) << c.label;
    if (!c.layers) {
        for (const auto& p : v.paths)
            EXPECT_FALSE(p.layerID) << c.label;
    }
}

// A layer's paths are dropped only when its name matches exactly: "Toolpath Previews" leaves one
// of two squares, while "toolpath previews" keeps both and brings the note. In the last row, 5e4
// inches is 1,270,000 mm and -4e4 inches is -1,016,000 mm, both past the range, while the square
// near the origin stays.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvProjectNoteRows,
    ::testing::Values(
        NoteCase{"previews on their layer are dropped without the note",
                 {{{0xA0, "Cuts"}, {0xA9, "Toolpath Previews"}}, {{1, 0xA0}, {2, 0xA9, 3}}, false,
                  "vcCadToolpathPreview"},
                 {},
                 1,
                 true},
        NoteCase{"a layer named in other letter case is ordinary",
                 {{{0xA0, "Cuts"}, {0xA9, "toolpath previews"}}, {{1, 0xA0}, {2, 0xA9, 3}}, false,
                  "vcCadToolpathPreview"},
                 {previewsNote},
                 2,
                 true},
        NoteCase{"a bare scan loses layers and never gives the previews note",
                 {{{0xA0, "Cuts"}}, {{1, 0xA0}, {2, 0xA0, 3}}, true, "vcCadToolpathPreview"},
                 {unfamiliarNote},
                 2,
                 false},
        NoteCase{"text is reported, not imported",
                 {{{0xA0, "Cuts"}}, {{1, 0xA0}}, false, "txtBlock"},
                 {"convert it to curves in the program that made the file, then save and import again"},
                 1,
                 true},
        NoteCase{"nothing at all", {}, {unfamiliarNote, "No vectors were found in board.crv."}, 0, false},
        NoteCase{"contours past the range a project holds are left out",
                 {{{0xA0, "Cuts"}}, {{1, 0xA0}, {2, 0xA0, 5e4}, {3, 0xA0, -4e4, 0, 2}}},
                 {"2 lay outside the range a project holds and were left out"},
                 1,
                 true}));

// The one square drawn is left out, so the note about an empty project has to follow the range
// note. Unlike the rows above, this test also checks the note's kind and subject.
TEST(CrvProjectImport, OutOfRangeNoteNamesTheVectors) {
    // 50,000 inches is within what the file may say, but past what a project holds.
    const auto v = importOf({{"2dDataV2", VectorStream{{}, {{1, 0xA0, 5e4}}}.bytes()}});
    ASSERT_EQ(v.notes.size(), 3u) << ::testing::PrintToString(texts(v));  // inches, out of range, nothing left
        EXPECT_EQ(v.notes[1], ImportNote::notImported("Vectors", "1 lay outside the range a project holds and were left out"));
}

// The name need not be the bare name of a wood: Oak Veneer is taken as red oak. An unknown
// material leaves the job without a species and adds a note.
TEST(CrvProjectImport, WoodFromTheMaterialName) {
    const std::vector<std::uint8_t> box = material(1, {0, 0, 0, 100, 100, 10});
    // The square names a layer without a record. That adds no note of its own, so the exact list
    // expected for granite holds only the wood note.
    const auto vectors = VectorStream{{}, {{1, 0xA0}}}.bytes();

    const auto oak = importOf({{"2dDataV2", vectors}, {"MaterialSize", box}, {"ObjectData", materialName("Oak Veneer")}});
    ASSERT_TRUE(oak.suggestedJob);
    EXPECT_EQ(oak.suggestedJob->species, WoodSpecies::redOak);

    const auto granite = importOf({{"2dDataV2", vectors}, {"MaterialSize", box}, {"ObjectData", materialName("Granite")}});
    EXPECT_FALSE(granite.suggestedJob->species);
    EXPECT_EQ(texts(granite), (std::vector<std::string>{
                                  "The material \u201CGranite\u201D isn't one of Tavren's woods. Choose the wood in Job Setup."}));

    // Without a material size there is no job to take the species, but the note still comes.
    const auto noJob = importOf({{"2dDataV2", vectors}, {"ObjectData", materialName("Granite")}});
    EXPECT_FALSE(noJob.suggestedJob);
    EXPECT_EQ(noJob.notes.back().text,
              "The material \u201CGranite\u201D isn't one of Tavren's woods. Choose the wood in Job Setup.");
    // A known wood does not make a job by itself; the size has to come from MaterialSize.
    EXPECT_FALSE(importOf({{"2dDataV2", vectors}, {"ObjectData", materialName("Maple")}}).suggestedJob);
}

// The units argument does not override the file. MaterialSize says inches, so asking for
// millimetres has to give the same job, points and notes as the call without units.
TEST(CrvProjectImport, UnitsOverloadAndPreviewPicture) {
    // These seven bytes are no complete picture, so getting them back unchanged shows that the
    // stream is passed on as stored.
    const std::vector<std::uint8_t> picture{0x89, 'P', 'N', 'G', 1, 2, 3};
    const std::string file = project({{"2dDataV2", VectorStream{{{0xA0, "Cuts"}}, {{1, 0xA0, 1, 1}}}.bytes()},
                                      {"MaterialSize", material(0, {0, 0, 0, 10, 10, 1})},
                                      {"Preview3D_PNG", picture}});
    const CRVProjectImporter importer;
    const auto plain = importer.importVectors(file, "a.crv");
    const auto withUnits = importer.importVectors(file, "a.crv", Units::millimeters);
    EXPECT_EQ(plain.previewPNG, picture);
    EXPECT_EQ(withUnits.previewPNG, picture);
    EXPECT_EQ(withUnits.suggestedJob, plain.suggestedJob);
    EXPECT_EQ(withUnits.suggestedJob->units, Units::inches);
    ASSERT_EQ(withUnits.paths.size(), 1u);
    EXPECT_EQ(withUnits.paths[0].points(), plain.paths[0].points());
    EXPECT_EQ(withUnits.notes, plain.notes);
    ASSERT_EQ(plain.layers.size(), 1u);
    EXPECT_EQ(plain.layers[0].name, withUnits.layers[0].name);
}

TEST(CrvProjectImport, AStreamCutShortIsSaidOnce) {
    // Both streams, past the mini-stream cutoff, claim more bytes in the
    // directory than their sector chains hold.
    std::vector<std::uint8_t> picture(9000, 7);
    // The 5,000 spaces lift the vector stream over 4,096 bytes. A compound file keeps smaller
    // streams together in the mini stream, where they have no sector chain of their own.
    auto layout = quarn::crv::testing::writeCompoundFile(
        {{"2dDataV2", VectorStream{{}, {{1, 0xA0}}, false, std::string(5000, ' ')}.bytes()},
         {"Preview3D_PNG", picture}});
    // The same file before its sizes are altered, to show that the note below comes from that
    // change alone.
    const auto whole = CRVProjectImporter().importVectors(std::string(layout.file.begin(), layout.file.end()), "a.crv");
    EXPECT_FALSE(hasNote(whole, "The file seems to be cut short; part of it couldn't be read."));
    ASSERT_EQ(whole.previewPNG, picture);

    // A directory entry takes 128 bytes and holds the stream's size at offset 120, so the two
    // sizes sit 248 and 376 bytes into the directory. Only these numbers change; the picture's
    // chain still holds its 9,000 bytes, not 20,000.
    const std::size_t directory = layout.offsetOf(layout.firstDirectory);
    for (std::size_t entry : {1u, 2u})  // after the root entry, in the order written
        layout.putU32(directory + entry * 128 + 120, 20000);
    const auto cut = CRVProjectImporter().importVectors(std::string(layout.file.begin(), layout.file.end()), "a.crv");
    // Two streams are short here, so a note added per stream would make the count 2.
    EXPECT_EQ(std::count(cut.notes.begin(), cut.notes.end(),
                         ImportNote::check("The file seems to be cut short; part of it couldn't be read.")),
              1);
    // What the chain does hold is kept. The square survives as well, since it lies ahead of the
    // padding in its stream.
    ASSERT_TRUE(cut.previewPNG);
    EXPECT_LT(cut.previewPNG->size(), 20000u);
    EXPECT_EQ(cut.paths.size(), 1u);
}

// A toolpath stream: one profile on the given vectors.
std::vector<std::uint8_t> profileOn(std::vector<std::uint8_t> vectors) {
    // The numbers passed in are those of the squares: {1, 3} machines squares 1 and 3. A number
    // that no square has, such as 7, gives a toolpath whose vectors cannot be found.
    RecordWriter w;
    w.ownedToolpath("Profile 1").textParameter("ToolpathType", "Profile").numberParameter("_ppdCutDepth", 3);
    w.vectorList(vectors);
    return w.data;
}

// The total comes first, then the split by layer: square 4 lies on a layer without a record and
// square 2 on Guides.
const std::string guidesNote = "2 past the material that no toolpath uses (1 on an unnamed layer, 1 on \u201CGuides\u201D)";

TEST(CrvProjectImport, ToolpathsDropConstructionVectorsNoToolpathUses) {
    // On 100 x 100 mm: 1 inside; 2 past the edge on Guides; 3 past the edge but
    // machined; 4 past the edge on a layer without a record.
    const VectorStream drawing{{{0xA0, "Cuts"}, {0xA1, "Guides"}},
                               {{1, 0xA0, 10, 10, 5}, {2, 0xA1, 150, 0, 5}, {3, 0xA0, 99, 0, 5}, {4, 0xAF, -9, 0, 5}}};
    // On a width of 100 the squares cover x from 10 to 15, 150 to 155, 99 to 104 and -9 to -4.
    // Square 3 sticks out by 4 and stays only because the toolpath uses it.
    const auto box = material(1, {0, 0, 0, 100, 100, 10});
    const auto v = importOf({{"2dDataV2", drawing.bytes()}, {"MaterialSize", box}, {"ToolpathData", profileOn({1, 3})}});
    ASSERT_EQ(v.paths.size(), 2u);
    EXPECT_EQ(v.paths[0].id, *CrvVectorReader::uuid(keyOf(1)));
    EXPECT_EQ(v.paths[1].id, *CrvVectorReader::uuid(keyOf(3)));
    ASSERT_EQ(v.toolpaths.size(), 1u);
    EXPECT_EQ(v.toolpaths[0].kind.rawValue, "profile");
    EXPECT_EQ(v.toolpaths[0].pathIDs, (std::vector{v.paths[0].id, v.paths[1].id}));
    EXPECT_EQ(v.toolpaths[0].cutDepth, 3);
    // The whole list is compared, so an extra note or another order fails too.
    EXPECT_EQ(v.notes, (std::vector<ImportNote>{
                           ImportNote::imported("1 router toolpath"),
                           ImportNote::check("Tavren recalculates the toolpath. Check depths, bits and feeds."),
                           ImportNote::notImported("Construction vectors", guidesNote)}));
    EXPECT_EQ(v.layers.size(), 1u);  // Guides holds nothing now

    // Nothing is dropped without the toolpath stream, without a job, or when no toolpath uses a path.
    EXPECT_EQ(importOf({{"2dDataV2", drawing.bytes()}, {"MaterialSize", box}}).paths.size(), 4u);
    EXPECT_EQ(importOf({{"2dDataV2", drawing.bytes()}, {"ToolpathData", profileOn({1, 3})}}).paths.size(), 4u);
    // No square has number 7, so the toolpath is skipped with a note. With no toolpath left that
    // uses a path, the vectors past the edge stay as well.
    const auto unused = importOf({{"2dDataV2", drawing.bytes()}, {"MaterialSize", box}, {"ToolpathData", profileOn({7})}});
    EXPECT_EQ(unused.paths.size(), 4u);
    EXPECT_TRUE(unused.toolpaths.empty());
    EXPECT_EQ(unused.notes, (std::vector<ImportNote>{ImportNote::notImported("Profile 1", "its vectors were not imported")}));
}

TEST(CrvProjectImport, ImportedMovesArePlacedAndSealedToTheirVectors) {
    // Millimetres, the material from (10, 20) with its top at 18: a file point
    // (15, 25, 16) is (5, 5, -2) in the design.
    const auto box = material(1, {10, 20, 0, 110, 120, 18});
    RecordWriter tp;
    // Square 3 is drawn but not listed, so the fingerprint checked below has to cover squares 1
    // and 2 alone.
    tp.ownedToolpath("Carve").textParameter("EditingDialog", "ui3CarvingForm").vectorList({1, 2});
    // The first and last records have no points; the four between them become the four moves. Each
    // holds a start and an end point in file coordinates, and a Move keeps the end.
    tp.moveBlock({{9, {}, {}},
                  {2, {15, 25, 23}, {15, 25, 23}},
                  {7, {15, 25, 23}, {15, 25, 16}},
                  {3, {15, 25, 16}, {30, 25, 16}},
                  {2, {30, 25, 16}, {30, 25, 23}},
                  {10, {}, {}}});
    const VectorStream drawing{{{0xA0, "Cuts"}}, {{1, 0xA0, 12, 22, 5}, {2, 0xA0, 40, 40, 5}, {3, 0xA0, 60, 60, 5}}};
    const auto v = importOf({{"2dDataV2", drawing.bytes()}, {"MaterialSize", box}, {"ToolpathData", tp.data}});
    ASSERT_EQ(v.toolpaths.size(), 1u);
    ASSERT_EQ(v.importedMoves.size(), 1u);
    const auto& spec = v.toolpaths[0];
    const auto& record = v.importedMoves[0];
    EXPECT_EQ(record.specID, spec.id);
    EXPECT_EQ(spec.kind.rawValue, "imported-moves");
    // The material's top is at 18 and the lowest point of the moves at 16, which makes the depth
    // 2.
    EXPECT_EQ(spec.cutDepth, 2);
    const auto moves = record.moves();
    ASSERT_EQ(moves.size(), 4u);
    // The clearance height is converted like the cut: 23 is 5 above the top at 18, so z is
    // positive here and negative in the material.
    EXPECT_EQ(moves[0].to, Vec3(5, 5, 5));
    EXPECT_EQ(moves[1], (Move{MoveKind::plunge, {5, 5, -2}}));
    EXPECT_EQ(moves[2], (Move{MoveKind::feed, {20, 5, -2}}));
    EXPECT_EQ(record.vectorsFingerprint,
              ImportedMoves::fingerprint({&v.paths[0], &v.paths[1]}));  // the toolpath's paths, in its order

    // Placed in a project, the toolpath finds its moves in line with its vectors.
    const Project placed = quarn::crv::testing::projectOf(v);
    // An empty result means there is no problem. The streamed dereference runs only when the
    // expectation fails, which is exactly when there is a value.
    EXPECT_FALSE(placed.importedMovesProblem(spec)) << *placed.importedMovesProblem(spec);
    auto edited = v.paths;
    // The id stays and the points change. The toolpath can still find its vector, but the
    // fingerprint taken at import no longer fits, and that has to be reported.
    edited[1] = VectorPath(edited[1].id, std::vector<Vec2>{{0, 0}, {3, 0}, {3, 3}}, true);
    auto movedImport = v;
    movedImport.paths = edited;
    const Project moved = quarn::crv::testing::projectOf(movedImport);
    EXPECT_TRUE(moved.importedMovesProblem(spec));
}

TEST(CrvProjectImport, LimitsAndCancellationReachTheToolpathStep) {
    RecordWriter tp;
    for (const char* name : {"Profile 1", "Profile 2", "Profile 3"})
        tp.ownedToolpath(name).textParameter("ToolpathType", "Profile").vectorList({1});
    const std::string file = project({{"2dDataV2", VectorStream{{{0xA0, "Cuts"}}, {{1, 0xA0}}}.bytes()},
                                      {"MaterialSize", material(1, {0, 0, 0, 100, 100, 10})},
                                      {"ToolpathData", tp.data}});
    EXPECT_EQ(CRVProjectImporter().importVectors(file, "a.crv").toolpaths.size(), 3u);
    // The file holds three toolpaths and the limit admits one, so the note has to speak of 2 more.
    const auto limited = CRVProjectImporter::importProject(file, "a.crv", {.limits = {.toolpaths = 1}});
    ASSERT_EQ(limited.toolpaths.size(), 1u);
    EXPECT_EQ(limited.notes.back(),
              ImportNote::notImported("Toolpaths", "2 more were left out; a project holds at most 1 toolpaths"));

    // The flag is set before the call, so the import has to notice it on its own and leave by an
    // exception instead of returning a partial result.
    std::atomic<bool> cancel{true};
    EXPECT_THROW(CRVProjectImporter::importProject(file, "a.crv", {.cancel = &cancel}), CancelledError);
}

#ifdef QUARN_HAVE_LIBLZMA

// An object stream with relief components after the material name.
std::vector<std::uint8_t> reliefs(int count, bool corrupt = false, float firstX = 10) {
    RecordWriter w = RecordWriter();
    w.ascii("LevelEffectDefault").zeros(4).wide("Cherry").zeros(8);
    for (int i = 0; i < count; ++i) {
        RecordWriter block;
        // Two by two heights on an area 40 wide and 20 high, with the lower-left corner at
        // (firstX, 30). Steps of 50 leave a gap of 10 between neighbours. The heights run from 0
        // to 3, which gives a model depth of 3.
        block.reliefBlock(2, 2, 40, 20, firstX + 50.0f * static_cast<float>(i), 30, {0, 1, 2, 3});
        auto packed = quarn::crv::testing::encodeLzma(block.data);
        // The first LZMA property byte cannot exceed 224 in a valid stream, so 0xFF makes decoding
        // fail while the record around it stays intact.
        if (corrupt)
            packed.props[0] = 0xFF;
        w.wide("Rose " + std::to_string(i)).zeros(3).ascii("rlfModelRelief");
        // The size given is that of the unpacked block, not of the packed stream.
        w.reliefRecord(static_cast<std::uint32_t>(block.data.size()), packed.props, packed.stream);
        w.zeros(16);
    }
    return w.data;
}

TEST(CrvProjectImport, ModelsInTheirFrames) {
    // Millimetres, material corner at (10, 10): a relief at (10, 30) sits at (0, 20).
    const auto box = material(1, {10, 10, 0, 200, 200, 20});
    const auto one = importOf({{"2dDataV2", VectorStream{}.bytes()}, {"MaterialSize", box}, {"ObjectData", reliefs(1)}});
    ASSERT_EQ(one.models.size(), 1u);
    // Nothing is drawn, so the one path is the frame made for the model, which refers to it by id.
    ASSERT_EQ(one.paths.size(), 1u);
    EXPECT_EQ(one.models[0].frameID, one.paths[0].id);
    EXPECT_EQ(one.models[0].name, "Rose 0");
    EXPECT_DOUBLE_EQ(one.models[0].depth, 3);
    EXPECT_TRUE(one.models[0].lockProportions);
    EXPECT_TRUE(one.paths[0].closed());
    const Rect2 frame = one.paths[0].bounds();
    // The material corner is taken off the relief's (10, 30), giving (0, 20); its size of 40 by 20
    // then puts the far corner at (40, 40).
    EXPECT_NEAR(frame.minX, 0, 1e-9);
    EXPECT_NEAR(frame.minY, 20, 1e-9);
    EXPECT_NEAR(frame.maxX, 40, 1e-9);
    EXPECT_NEAR(frame.maxY, 40, 1e-9);
    EXPECT_EQ(one.models[0].heightMap().width, 2);
    EXPECT_EQ(one.suggestedJob->species, WoodSpecies::cherry);
    // The frame counts as a path, so the note about missing vectors must not come, although the
    // empty vector stream still brings the one about an unfamiliar layout.
    EXPECT_FALSE(hasNote(one, "No vectors were found in sign.crv."));
    EXPECT_EQ(texts(one), std::vector<std::string>{unfamiliarNote});

    const auto two = importOf({{"2dDataV2", VectorStream{}.bytes()}, {"MaterialSize", box}, {"ObjectData", reliefs(2)}});
    EXPECT_EQ(two.models.size(), 2u);
    EXPECT_EQ(two.paths.size(), 2u);
    // The number comes from the reliefs in the file; a single one, as above, gives no such note.
    EXPECT_TRUE(hasNote(two, "2 3D components came in as separate models. Tavren doesn't combine them, so check "
                             "where they overlap."));
}

TEST(CrvProjectImport, AModelPastTheRangeAProjectHoldsIsLeftOut) {
    // The first relief lies 5,000 km out: its frame would keep the project from reopening.
    const auto v = importOf({{"2dDataV2", VectorStream{{{0xA0, "Cuts"}}, {{1, 0xA0}}}.bytes()},
                             {"MaterialSize", material(1, {0, 0, 0, 100, 100, 10})},
                             {"ObjectData", reliefs(2, false, 5e9f)}});
    EXPECT_TRUE(v.models.empty());
    // The one path is the drawn square. The frame of a model that is left out has to go with it,
    // or it would stay behind as a stray rectangle.
    EXPECT_EQ(v.paths.size(), 1u);
    EXPECT_TRUE(hasNote(v, "2 lay outside the range a project holds and were left out"));
    // The first frame runs from 999,960 to 1,000,000 mm and is still in range. The second starts
    // 50 further on, runs from 1,000,010 to 1,000,050 and is left out.
    const auto near = importOf({{"2dDataV2", VectorStream{{{0xA0, "Cuts"}}, {{1, 0xA0}}}.bytes()},
                                {"MaterialSize", material(1, {0, 0, 0, 100, 100, 10})},
                                {"ObjectData", reliefs(2, false, 999960.0f)}});
    EXPECT_EQ(near.models.size(), 1u);  // the first ends at 1,000 km, the second past it
    EXPECT_TRUE(hasNote(near, "1 lay outside the range a project holds and were left out"));
}

// A relief that cannot be decoded has to end as a note, not as an exception, so that the square
// and its layer still arrive.
TEST(CrvProjectImport, AModelFailureKeepsTheVectors) {
    const auto v = importOf({{"2dDataV2", VectorStream{{{0xA0, "Cuts"}}, {{1, 0xA0}}}.bytes()},
                             {"MaterialSize", material(1, {0, 0, 0, 100, 100, 10})},
                             {"ObjectData", reliefs(1, true)}});
    EXPECT_TRUE(v.models.empty());
    ASSERT_EQ(v.paths.size(), 1u);
    EXPECT_EQ(v.layers.size(), 1u);
    ASSERT_EQ(v.notes.size(), 1u);
    EXPECT_EQ(v.notes[0].kind, Kind::notImported);
    EXPECT_EQ(v.notes[0].subject, "3D model");
    // The reason inside the brackets is left open; only the wording around it is fixed.
    EXPECT_TRUE(v.notes[0].text.starts_with("couldn't be read (")) << v.notes[0].text;
    EXPECT_TRUE(v.notes[0].text.ends_with(")"));
    // The wood's name stands in the same stream as the broken relief, so a failure there must not
    // discard what was read before it.
    EXPECT_EQ(v.suggestedJob->species, WoodSpecies::cherry);
}

#endif

} // namespace
