/*
 * Builds small DXF drawings in memory as lists of group code and value pairs and checks what the
 * importer makes of them. The helpers put records, blocks, header and tables into sections and
 * turn them into text. The DXFWalk tests stop at the walker, through Walked or by hand, and look
 * at its open and closed pieces, warnings and budgets. Most DXFImport tests run the whole import,
 * where pieces are joined, scaled, refitted and given layers. The larger cases hold the output to
 * limits that depend on the file's size, with lower bounds so that dropping everything would fail
 * too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/DXF/DXFVectorImporter.h"
#include "QuarnCore/Import/ImportError.h"

using namespace quarn;
using D = DXFImporter;
using Pairs = std::vector<std::pair<int, std::string>>;
using Piece = D::Piece;

namespace {

// Each pair becomes two lines, the code without padding: {0, "EOF"} gives "0\nEOF\n". Order is
// kept, which matters because vertices belong to the polyline before them.
std::string text(const Pairs& pairs) {
    std::string out;
    for (const auto& [c, v] : pairs) out += std::to_string(c) + "\n" + v + "\n";
    return out;
}

// A drawing with the given records in ENTITIES, blocks before them.
std::string drawing(const Pairs& entities, const Pairs& blocks = {}, const Pairs& header = {}, const Pairs& tables = {}) {
    Pairs all{{0, "SECTION"}, {2, "HEADER"}};
    all.insert(all.end(), header.begin(), header.end());
    all.insert(all.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}});
    all.insert(all.end(), tables.begin(), tables.end());
    all.insert(all.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}});
    all.insert(all.end(), blocks.begin(), blocks.end());
    all.insert(all.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
    all.insert(all.end(), entities.begin(), entities.end());
    // The end marker is needed: importDXF adds its damage note to a drawing without one.
    all.insert(all.end(), {{0, "ENDSEC"}, {0, "EOF"}});
    return text(all);
}

// std::to_string writes six decimals, enough for the gap of 0.00005 tested below, but anything
// finer than 0.000001 is lost. Use exact() where the full value counts.
Pairs lineEntity(double x0, double y0, double x1, double y1, const std::string& layer = "0") {
    return {{0, "LINE"}, {8, layer}, {10, std::to_string(x0)}, {20, std::to_string(y0)},
            {11, std::to_string(x1)}, {21, std::to_string(y1)}};
}

Pairs operator+(Pairs a, const Pairs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The walk of the ENTITIES records of a drawing.
struct Walked {
    // The order of the members matters: doc is initialised first and the walker, declared last, is
    // destroyed before the tables it was built from.
    D::Document doc;
    D::Blocks blocks;
    D::PictureFiles pictures;
    D::TextStyles styles;
    std::unique_ptr<D::Walker> walker;
    explicit Walked(const std::string& dxf) : doc(D::readDocument(dxf)) {
        blocks = D::readBlocks(D::sectionEntities(doc.pairs, "BLOCKS"));
        pictures = D::pictureFiles(D::sectionEntities(doc.pairs, "OBJECTS"));
        styles = D::textStyles(D::sectionEntities(doc.pairs, "TABLES"));
        // The walker is made only after blocks, styles and pictures have been filled, and it has
        // walked ENTITIES by the time the constructor returns.
        walker = std::make_unique<D::Walker>(blocks, styles, pictures);
        walker->walk(D::sectionEntities(doc.pairs, "ENTITIES"), D::Context{});
    }
};

// bx and by are the base point, the spot in the block that lands on the insertion point.
Pairs block(const std::string& name, const Pairs& records, double bx = 0, double by = 0) {
    return Pairs{{0, "BLOCK"}, {2, name}, {10, std::to_string(bx)}, {20, std::to_string(by)}} + records +
           Pairs{{0, "ENDBLK"}};
}

// The first pair of a code wins, so the extra pairs go before the default insertion point.
Pairs insert(const std::string& name, const std::string& layer = "0", const Pairs& extra = {}) {
    return Pairs{{0, "INSERT"}, {8, layer}, {2, name}} + extra + Pairs{{10, "0"}, {20, "0"}};
}

// Seventeen significant digits bring a double back unchanged. With std::to_string, 2π would become
// 6.283185, just short of a full turn, and the ellipse test couldn't expect a closed piece.
std::string exact(double v) { return fmt::format("{:.17g}", v); }

TEST(DXFWalk, RecordsBecomePieces) {
    struct Case {
        const char* what;
        Pairs records;
        std::size_t closed, open;
        std::vector<std::string> warnings;
    };
    const Pairs circle0{{0, "CIRCLE"}, {10, "0"}, {20, "0"}, {40, "0"}};
    // Types that draw nothing, such as POINT, ATTDEF and a stray VERTEX or SEQEND, pass without a
    // warning, while the others are named once each in sorted order. Picture handles match
    // regardless of case, so 2a and 2A give a single note, and the IMAGE without a handle adds
    // none.
    const std::vector<Case> cases{
        {"a circle of radius 0", circle0, 0, 0, {}},
        {"a line missing its end", {{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}}, 0, 0, {}},
        {"a polyline with its vertices, then a line",
         Pairs{{0, "POLYLINE"}, {70, "1"}, {0, "VERTEX"}, {10, "0"}, {20, "0"}, {0, "VERTEX"}, {10, "1"}, {20, "0"},
               {0, "VERTEX"}, {10, "1"}, {20, "1"}, {0, "SEQEND"}} + lineEntity(5, 5, 6, 6),
         1, 1, {}},
        {"a polyline without vertices", Pairs{{0, "POLYLINE"}} + lineEntity(5, 5, 6, 6), 0, 1, {}},
        {"a spline that cannot be made and has no fit points", {{0, "SPLINE"}, {71, "3"}, {40, "0"}}, 0, 0,
         {"Skipped unsupported DXF entities: SPLINE"}},
        {"a spline of degree 26 falls back to its fit points",
         {{0, "SPLINE"}, {71, "26"}, {11, "0"}, {21, "0"}, {11, "3"}, {21, "4"}}, 0, 1, {}},
        {"unsupported types, sorted", {{0, "SOLID"}, {0, "DIMENSION"}, {0, "SOLID"}, {0, "POINT"}, {0, "ATTDEF"},
                                       {0, "VERTEX"}, {0, "SEQEND"}},
         0, 0, {"Skipped unsupported DXF entities: DIMENSION, SOLID"}},
        {"an undefined block met twice", insert("Chair") + insert("Chair"), 0, 0,
         {"Skipped a block the file doesn't define: Chair"}},
        {"the model-space block in mixed case", insert("*Model_Space"), 0, 0, {}},
        {"pictures", {{0, "IMAGE"}, {340, "2a"}, {0, "IMAGE"}, {340, "2A"}, {0, "IMAGE"}}, 0, 0,
         {"This DXF links to a picture file (scan.png) that isn't inside it — import the picture separately."}},
        {"a picture without a definition", {{0, "IMAGE"}, {340, "77"}}, 0, 0,
         {"This DXF links to a picture file that isn't inside it — import the picture separately."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The OBJECTS section comes after the drawing's EOF pair, so the pictures case also needs
        // records past the end marker to be found. Only the last part of the Windows path,
        // scan.png, belongs in the note.
        const std::string dxf = drawing(c.records) +
                                text({{0, "SECTION"}, {2, "OBJECTS"}, {0, "IMAGEDEF"}, {5, "2A"}, {1, "C:\\x\\scan.png"},
                                      {0, "ENDSEC"}});
        const Walked w(dxf);
        EXPECT_EQ(w.walker->closed.size(), c.closed);
        EXPECT_EQ(w.walker->open.size(), c.open);
        EXPECT_EQ(w.walker->warnings(), c.warnings);
    }
}

TEST(DXFWalk, ArcsEllipsesAndPolylines) {
    // Returns a copy, because the walker that owns the piece is gone when the lambda ends. If
    // there is no piece at all, at(0) throws rather than reading past the end.
    const auto only = [](const Pairs& records) {
        const Walked w(drawing(records));
        EXPECT_EQ(w.walker->closed.size() + w.walker->open.size(), 1u);
        return w.walker->closed.empty() ? w.walker->open.at(0) : w.walker->closed.at(0);
    };
    // A bulge is the tangent of a quarter of the arc's angle, so 4·atan turns it back. The
    // segments are summed, so the result doesn't depend on how many the arc was split into.
    const auto sweepOf = [](const PathCurve& c) {
        double s = 0;
        for (const auto& g : c.segments) s += 4 * std::atan(g.bulge);
        return s * 180 / M_PI;
    };
    const Pairs arc{{0, "ARC"}, {10, "0"}, {20, "0"}, {40, "2"}};
    // Arcs run counterclockwise, so 350 to 10 crosses zero and sweeps 20 degrees, not -340.
    EXPECT_NEAR(sweepOf(only(arc + Pairs{{50, "350"}, {51, "10"}}).curve), 20, 1e-9);
    // Equal start and end angles mean a full circle, not an empty arc. The next line asks the same
    // at 1e15, where neighbouring doubles are already 0.125 apart.
    EXPECT_NEAR(sweepOf(only(arc + Pairs{{50, "90"}, {51, "90"}}).curve), 360, 1e-9);
    EXPECT_NEAR(sweepOf(only(arc + Pairs{{50, "1e15"}, {51, "1e15"}}).curve), 360, 1e-9);

    // Half axes of 4 along x and 2 along y: group 11/21 is the end of the major axis and 40 the
    // ratio. Groups 41 and 42, added per case, are the start and end parameters in radians.
    const Pairs ellipse{{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "4"}, {21, "0"}, {40, "0.5"}};
    const Walked full(drawing(ellipse + Pairs{{41, "0"}, {42, exact(2 * M_PI)}}));
    ASSERT_EQ(full.walker->closed.size(), 1u);
    // One segment per quarter turn, hence four here and two for the half ellipse below.
    EXPECT_EQ(full.walker->closed[0].curve.segments.size(), 4u);
    // Compared exactly, not within a tolerance: the last segment must end on the start point
    // itself.
    EXPECT_EQ(full.walker->closed[0].curve.end(), full.walker->closed[0].curve.start);
    const Walked half(drawing(ellipse + Pairs{{41, "0"}, {42, exact(M_PI)}}));
    ASSERT_EQ(half.walker->open.size(), 1u);
    EXPECT_EQ(half.walker->open[0].curve.segments.size(), 2u);
    // The end parameter is below the start, so a turn is added: 0.5 + 6.283 - 1 is a sweep of
    // 5.783, or 3.68 quarter turns, which takes four segments.
    const PathCurve wrapped = only(ellipse + Pairs{{41, "1"}, {42, "0.5"}}).curve;
    EXPECT_NEAR(wrapped.end().x, 4 * std::cos(0.5), 1e-9);
    EXPECT_EQ(wrapped.segments.size(), 4u); // 1 to 0.5 + 2π
    const PathCurve up = only(ellipse + Pairs{{41, "0"}, {42, "1"}, {230, "1"}}).curve;
    // A normal of -1 in z mirrors the ellipse: the end at parameter 1 has y = 2·sin 1, about
    // 1.683, in one case and -1.683 in the other.
    const PathCurve down = only(ellipse + Pairs{{41, "0"}, {42, "1"}, {230, "-1"}}).curve;
    EXPECT_NEAR(up.end().y, -down.end().y, 1e-12);
    EXPECT_GT(up.end().y, 0);

    // The 20 and 42 before the first 10 belong to no vertex and must be ignored. The bulge of 1
    // follows the second vertex, so it bends the segment from (4, 0) to (4, 4), and flag 1 in
    // group 70 adds the third, closing segment.
    const Piece lw = only({{0, "LWPOLYLINE"}, {20, "9"}, {42, "0.5"}, {10, "0"}, {20, "0"}, {10, "4"}, {20, "0"},
                           {42, "1"}, {10, "4"}, {20, "4"}, {70, "1"}});
    EXPECT_EQ(lw.curve.start, Vec2(0, 0));
    ASSERT_EQ(lw.curve.segments.size(), 3u);
    EXPECT_TRUE(lw.curve.segments[0].isLine());
    EXPECT_TRUE(lw.curve.segments[1].isArc());
    // With a normal of -1 the polyline's own coordinates have x pointing the other way, so (1, 2)
    // lands on (-1, 2).
    const Piece mirrored = only({{0, "LWPOLYLINE"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "2"}, {230, "-1"}});
    EXPECT_EQ(mirrored.curve.start, Vec2(-1, 2));
    const Piece mesh = only({{0, "POLYLINE"}, {70, "8"}, {230, "-1"}, {0, "VERTEX"}, {10, "1"}, {20, "2"},
                             {0, "VERTEX"}, {10, "3"}, {20, "2"}, {0, "SEQEND"}});
    EXPECT_EQ(mesh.curve.start, Vec2(1, 2)); // world points: no object coordinate system
    // A polyface mesh: three vertices (flags 64 + 128) and one face record (128) naming them.
    const Piece polyface = only({{0, "POLYLINE"}, {70, "64"}, {0, "VERTEX"}, {70, "192"}, {10, "5"}, {20, "5"},
                                 {0, "VERTEX"}, {70, "192"}, {10, "9"}, {20, "5"}, {0, "VERTEX"}, {70, "192"},
                                 {10, "9"}, {20, "8"}, {0, "VERTEX"}, {70, "128"}, {10, "0"}, {20, "0"},
                                 {71, "1"}, {72, "2"}, {73, "3"}, {0, "SEQEND"}});
    // The face's numbers count from 1 and pick the vertices in order. Its own point at (0, 0) is
    // no corner and must not appear.
    EXPECT_EQ(polyface.curve.knots(false), (std::vector<Vec2>{{5, 5}, {9, 5}, {9, 8}}));
}



TEST(DXFWalk, BlockInserts) {
    // Layer "0" inside a block takes the insert's layer; other layers stay.
    const Walked doors(drawing(insert("Door", "Doors"),
                               block("DOOR", lineEntity(0, 0, 1, 0) + lineEntity(0, 0, 0, 1, "Hinges") +
                                                 Pairs{{0, "ATTDEF"}, {8, "0"}})));
    // The insert says Door and the block is called DOOR, so names have to match regardless of
    // case. The ATTDEF in the block adds no piece.
    ASSERT_EQ(doors.walker->open.size(), 2u);
    EXPECT_EQ(doors.walker->open[0].layer, "Doors");
    EXPECT_EQ(doors.walker->open[1].layer, "Hinges");
    // Holds the layers after inheritance, so the line on "0" is listed as Doors.
    EXPECT_EQ(doors.walker->blockLayers, (std::vector<std::string>{"Doors", "Hinges"}));

    const Walked self(drawing(insert("Loop"), block("Loop", lineEntity(0, 0, 1, 0) + insert("LOOP"))));
    // The block's line is drawn once and the insert inside it, again written in another case, is
    // refused.
    EXPECT_EQ(self.walker->open.size(), 1u);
    EXPECT_EQ(self.walker->warnings(), std::vector<std::string>{"A block placed inside itself was drawn only once."});

    // B0 to B16 are 17 blocks, each with one line and an insert of the next. B0 is level 1, so B15
    // is the last one drawn and B16 is left out.
    Pairs chain;
    for (int i = 0; i < 17; ++i)
        chain = chain + block("B" + std::to_string(i), lineEntity(i, 0, i, 1) + (i < 16 ? insert("B" + std::to_string(i + 1)) : Pairs{}));
    const Walked deep(drawing(insert("B0"), chain));
    EXPECT_EQ(deep.walker->open.size(), 16u);
    EXPECT_EQ(deep.walker->warnings(), std::vector<std::string>{"Blocks nested more than 16 deep were left out."});

    // Scales, rotation, base point and arrays.
    const Walked placed(drawing(insert("Mark", "0", {{41, "2"}, {50, "90"}, {10, "10"}, {20, "0"}}),
                                block("Mark", lineEntity(1, 1, 2, 1), 1, 1)));
    ASSERT_EQ(placed.walker->open.size(), 1u);
    const PathCurve& m = placed.walker->open[0].curve;
    // The base point comes off first, then scale, turn and shift follow. The end (2, 1) becomes
    // (1, 0), scaled (2, 0), turned (0, 2) and moved to (10, 2); any other order gives different
    // numbers.
    EXPECT_NEAR(m.start.x, 10, 1e-12);
    EXPECT_NEAR(m.start.y, 0, 1e-12);
    EXPECT_NEAR(m.end().x, 10, 1e-12);
    EXPECT_NEAR(m.end().y, 2, 1e-12);
    // A scale of 0 in x would flatten the block to nothing, so no piece is made.
    EXPECT_TRUE(Walked(drawing(insert("Mark", "0", {{41, "0"}}), block("Mark", lineEntity(0, 0, 1, 0)))).walker->open.empty());
    const Walked grid(drawing(insert("Mark", "0", {{70, "3"}, {71, "2"}, {44, "10"}, {45, "5"}}),
                              block("Mark", lineEntity(0, 0, 1, 0))));
    ASSERT_EQ(grid.walker->open.size(), 6u);
    // Three columns 10 apart and two rows 5 apart: the last copy is in column 2 and row 1, counted
    // from 0.
    EXPECT_EQ(grid.walker->open[5].curve.start, Vec2(20, 5));

    // 1000 × 1000 copies of a block of 10 records spend 11 units each: the budget runs
    // out, the note is given, and later top-level records still come in.
    Pairs ten;
    for (int i = 0; i < 10; ++i) ten = ten + lineEntity(i, 0, i, 1);
    const Walked big(drawing(insert("Ten", "0", {{70, "1000"}, {71, "1000"}}) + lineEntity(0, 0, 5, 5, "After"),
                             block("Ten", ten)));
    EXPECT_TRUE(big.walker->budgetHit);
    EXPECT_EQ(big.walker->open.back().layer, "After");
    // Counts lines, not copies: 909,090 lines are 90,909 copies of ten, and at 11 units each they
    // spend 999,999. The tolerance of 20 leaves room for two copies either way.
    EXPECT_NEAR(static_cast<double>(big.walker->open.size() - 1), 909090, 20);
    EXPECT_EQ(big.walker->warnings(),
              std::vector<std::string>{"This DXF repeats its blocks too many times; only part of it was imported."});
}

TEST(DXFWalk, OutputBudgetStopsHugeBlocks) {
    // A polyline of 500 segments (508 units) inserted 500 times, under a budget of 20,000 units.
    Pairs poly{{0, "LWPOLYLINE"}};
    // The y values alternate between 0 and 1, so no two neighbouring segments lie on one straight
    // line. 501 vertices give the 500 segments.
    for (int i = 0; i <= 500; ++i) poly = poly + Pairs{{10, std::to_string(i)}, {20, std::to_string(i % 2)}};
    const std::string dxf = drawing(insert("Zig", "0", {{70, "500"}}) + lineEntity(0, 0, 1, 1), block("Zig", poly));
    D::Document doc = D::readDocument(dxf);
    const D::Blocks blocks = D::readBlocks(D::sectionEntities(doc.pairs, "BLOCKS"));
    const D::TextStyles styles;
    const D::PictureFiles pictures;
    D::Walker w(blocks, styles, pictures);
    // Must be set before walk, which spends the budget as it goes.
    w.outputLimit = 20000;
    w.walk(D::sectionEntities(doc.pairs, "ENTITIES"), D::Context{});
    EXPECT_TRUE(w.budgetHit);
    // 39 copies at 508 units spend 19,812 and a 40th would reach 20,320. The + 1 is the line after
    // the insert.
    EXPECT_EQ(w.open.size(), 39u + 1); // the 40th copy would pass the budget
    EXPECT_EQ(w.open.back().layer, "0");
    EXPECT_EQ(w.open.back().curve.segments.size(), 1u); // the top-level line after the insert
    // A fresh walker shows the default, which the smaller limit set above on w doesn't touch.
    EXPECT_EQ(D::Walker(blocks, styles, pictures).outputLimit, 40'000'000u);
}

TEST(DXFImport, Drivers) {
    const auto tables = [](const std::string& name, const std::string& color) {
        return Pairs{{0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {2, name}, {62, color}};
    };
    // Empty input gives an empty result instead of an error.
    EXPECT_TRUE(D::importDXF("").paths.empty());
    EXPECT_TRUE(D::importDXF(text({{0, "SECTION"}, {2, "HEADER"}, {0, "ENDSEC"}, {0, "EOF"}})).warnings.empty());
    // The same file without its end marker was cut short.
    EXPECT_EQ(D::importDXF(text({{0, "SECTION"}, {2, "HEADER"}, {0, "ENDSEC"}})).warnings,
              std::vector<std::string>{std::string(D::damagedNote)});

    // Only layer "0": no layers at all.
    const auto zero = D::importDXF(drawing(lineEntity(0, 0, 1, 0) + Pairs{{0, "CIRCLE"}, {10, "5"}, {20, "5"}, {40, "1"}}));
    // When "0" is the only layer in use, paths carry no layer id at all.
    ASSERT_EQ(zero.paths.size(), 2u);
    EXPECT_TRUE(zero.layers.empty());
    EXPECT_FALSE(zero.paths[0].layerID);
    ASSERT_TRUE(zero.paths[0].curve()); // the circle: closed pieces come first
    EXPECT_EQ(zero.paths[0].curve()->segments.size(), 2u);
    EXPECT_TRUE(zero.paths[0].closed());

    // Layers in the order of their first top-level record, then those only in blocks.
    const auto layered = D::importDXF(drawing(lineEntity(0, 0, 1, 0, "Walls") + lineEntity(5, 5, 6, 6) + insert("B", "0") +
                                                  lineEntity(1, 0, 2, 0, "Walls") + lineEntity(0, 3, 1, 3, "Other"),
                                              block("B", lineEntity(9, 9, 8, 8, "Inner")), {}, tables("Walls", "1")));
    std::vector<std::string> names, colors;
    for (const Layer& l : layered.layers) {
        names.push_back(l.name);
        colors.push_back(l.color);
    }
    // Inner is last although its insert comes before Other, because it occurs only inside a block.
    EXPECT_EQ(names, (std::vector<std::string>{"Walls", "0", "Other", "Inner"}));
    // Walls is red through colour 1 in the table. The layers without a table record get a colour
    // too, and red comes up again for Other, so a colour doesn't identify a layer.
    EXPECT_EQ(colors, (std::vector<std::string>{"#FF0000", "#0000FF", "#FF0000", "#00E000"}));
    // The two Walls lines are joined although records of other layers stand between them.
    ASSERT_EQ(layered.paths.size(), 4u); // the two Walls lines joined
    EXPECT_EQ(layered.paths[0].points(), (std::vector<Vec2>{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(layered.paths[0].layerID, layered.layers[0].id);

    // Inches: 25.4 mm per unit; the join tolerance is 0.0001 inch.
    const auto inch = D::importDXF(drawing(lineEntity(0, 0, 1, 0) + lineEntity(1.00005, 0, 2, 0), {}, {{9, "$INSUNITS"}, {70, "1"}}));
    // The gap of 0.00005 inch is within the tolerance, so one path remains. The gap of 0.0002
    // further down is past it and leaves two.
    ASSERT_EQ(inch.paths.size(), 1u);
    EXPECT_NEAR(inch.paths[0].points().back().x, 50.8, 1e-9);
    const auto apart = D::importDXF(drawing(lineEntity(0, 0, 1, 0) + lineEntity(1.0002, 0, 2, 0), {}, {{9, "$INSUNITS"}, {70, "1"}}));
    EXPECT_EQ(apart.paths.size(), 2u);

    // A closed polyline without bulges is points only; a closed single line is dropped;
    // a hatch repeating it is dropped.
    const Pairs square{{0, "LWPOLYLINE"}, {8, "A"}, {70, "1"}, {10, "0"}, {20, "0"}, {10, "4"}, {20, "0"},
                       {10, "4"}, {20, "4"}, {10, "0"}, {20, "4"}};
    // The same square, but starting at (4, 4) and running the other way round, so a repeat has to
    // be recognised whatever its first corner and direction.
    const Pairs hatch{{0, "HATCH"}, {8, "A"}, {91, "1"}, {92, "2"}, {72, "0"}, {93, "4"}, {10, "4"}, {20, "4"},
                      {10, "4"}, {20, "0"}, {10, "0"}, {20, "0"}, {10, "0"}, {20, "4"}, {97, "0"}};
    const Pairs single{{0, "SPLINE"}, {8, "B"}, {70, "1"}, {71, "1"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"},
                       {10, "0"}, {20, "0"}, {10, "9"}, {20, "0"}}; // closed, one straight segment
    const auto shapes = D::importDXF(drawing(square + hatch + single));
    ASSERT_EQ(shapes.paths.size(), 1u);
    EXPECT_FALSE(shapes.paths[0].curve());
    EXPECT_EQ(shapes.paths[0].points().size(), 4u);
    ASSERT_EQ(shapes.layers.size(), 1u); // B lost its only outline
    EXPECT_EQ(shapes.layers[0].name, "A");

    // A dense closed polyline is refitted and keeps its layer.
    Pairs dense{{0, "LWPOLYLINE"}, {8, "Round"}, {70, "1"}};
    // 120 points on a circle of radius 5, three degrees apart. Unlike the four corners of the
    // square above, which stay points, these are replaced by a curve.
    for (int i = 0; i < 120; ++i)
        dense = dense + Pairs{{10, std::to_string(5 * std::cos(i * M_PI / 60))}, {20, std::to_string(5 * std::sin(i * M_PI / 60))}};
    const auto fitted = D::importDXF(drawing(dense + lineEntity(0, 0, 1, 1, "X")));
    ASSERT_TRUE(fitted.paths[0].curve());
    EXPECT_EQ(fitted.paths[0].layerID, fitted.layers[0].id);

    // Overflowing numbers are unreadable; an ELLIPSE far past a double stays out.
    const auto huge = D::importDXF(drawing(lineEntity(0, 0, 1, 0) + Pairs{{0, "LINE"}, {10, "1e400"}, {20, "0"}, {11, "1"}, {21, "0"}} +
                                           Pairs{{0, "LINE"}, {10, "1e308"}, {20, "0"}, {11, "-1e308"}, {21, "0"}},
                                           {}, {{9, "$INSUNITS"}, {70, "6"}}));
    // Only the first line is left. 1e400 doesn't fit a double, and 1e308 does, but the span from
    // there to -1e308 is past the largest double, about 1.8e308.
    EXPECT_EQ(huge.paths.size(), 1u);

    // The importer wraps the result; a binary file fails with code 2.
    const ImportedVectors v = DXFVectorImporter().importVectors(drawing(Pairs{{0, "SOLID"}} + lineEntity(0, 0, 1, 0)), "a.dxf");
    EXPECT_EQ(v.paths.size(), 1u);
    // The walker's warnings come out of DXFVectorImporter as notes, one for each.
    ASSERT_EQ(v.notes.size(), 1u);
    EXPECT_EQ(v.notes[0].line(), "Skipped unsupported DXF entities: SOLID");
    try {
        // The opening words of a binary DXF are enough to be refused; no further content is
        // needed.
        DXFVectorImporter().importVectors("AutoCAD Binary DXF\r\n", "b.dxf");
        ADD_FAILURE();
    } catch (const ImportError& e) {
        EXPECT_EQ(e.code(), 2);
    }
}

TEST(DXFImport, CurvesPastThePointBudgetAreLeftOut) {
    const Pairs circle{{0, "CIRCLE"}, {8, "C"}, {10, "0"}, {20, "0"}, {40, "40"}};
    const std::string dxf = drawing(circle + circle + lineEntity(0, 0, 5, 5, "C"));
    const auto whole = D::importDXF(dxf);
    // Identical circles both stay, unlike the hatch that repeats an outline, and this test needs
    // the second one to go over the budget.
    ASSERT_EQ(whole.paths.size(), 3u);
    EXPECT_TRUE(whole.warnings.empty());
    const std::size_t first = whole.paths[0].points().size();
    // Room for the first circle and ten points more. The second circle needs as many points as the
    // first and doesn't fit, but the line's two points do, so a curve that is left out must not
    // end the import.
    const auto part = D::importDXF(dxf, first + 10);
    ASSERT_EQ(part.paths.size(), 2u);
    EXPECT_EQ(part.paths[0].bounds(), whole.paths[0].bounds());
    EXPECT_EQ(part.paths[1].points().size(), 2u);
    EXPECT_EQ(part.warnings, std::vector<std::string>{std::string(D::pointBudgetNote)});
    EXPECT_EQ(part.layers.size(), 1u);
}

// Counts the stored points of curved paths as well as plain ones, which is what the point limits
// below are about.
std::size_t pointCount(const D::Result& r) {
    std::size_t n = 0;
    for (const VectorPath& p : r.paths) n += p.points().size();
    return n;
}

bool hasWarning(const D::Result& r, std::string_view text) {
    return std::find(r.warnings.begin(), r.warnings.end(), text) != r.warnings.end();
}

TEST(DXFImport, ScaledBudgets) {
    struct Row { std::size_t bytes, perByte, floor, cap, want; };
    const Row rows[] = {
        {0, 256, 10, 100, 10},
        {1000, 32, 10, 1'000'000, 32'000},
        {1'000'000, 32, 10, 1'000'000, 1'000'000},
        {SIZE_MAX, 256, 10, 100, 100}, // no overflow
        {SIZE_MAX / 2, 3, 10, SIZE_MAX, SIZE_MAX},
    };
    // The last row is the telling one for overflow. A wrapped product of SIZE_MAX / 2 and 3 would
    // be about half of SIZE_MAX and be returned as it is, while the wrapped product in the row
    // before is still large enough to hit its cap.
    for (const Row& r : rows) EXPECT_EQ(D::scaledBudget(r.bytes, r.perByte, r.floor, r.cap), r.want) << r.bytes;
}

// A few hundred bytes nesting arrays of a block of circles and texts: a
// thousand million copies, held to what the file's size allows, with both
// notes and the records after the insert still read.
TEST(DXFImport, SmallFilesExpandOnlyInProportion) {
    const Pairs leaf = Pairs{{0, "CIRCLE"}, {8, "C"}, {10, "0"}, {20, "0"}, {40, "50"}} +
                       Pairs{{0, "TEXT"}, {8, "T"}, {1, "Label"}, {10, "0"}, {20, "0"}, {40, "2"}};
    const Pairs grid = {{70, "1000"}, {71, "1000"}, {44, "1"}, {45, "1"}};
    const std::string dxf = drawing(insert("Grid", "0") + lineEntity(0, 0, 5, 5, "After"),
                                    block("Leaf", leaf) + block("Row", insert("Leaf", "0", grid)) +
                                        block("Grid", insert("Row", "0", grid)));
    // Keeps the drawing small enough for the flat limits below to be the right ones: at 256 points
    // and 32 texts a byte, 1000 bytes would allow only 256,000 and 32,000.
    ASSERT_LT(dxf.size(), 1000u);
    const D::Result r = D::importDXF(dxf);
    EXPECT_LE(pointCount(r), 500'000u);
    EXPECT_LE(r.texts.size(), 50'000u);
    // Without a lower bound, an importer that dropped the whole insert would pass.
    EXPECT_GT(r.texts.size(), 1'000u);
    EXPECT_TRUE(hasWarning(r, "This DXF repeats its blocks too many times; only part of it was imported."));
    EXPECT_TRUE(std::any_of(r.layers.begin(), r.layers.end(), [](const Layer& l) { return l.name == "After"; }));
}

// Found by fuzzing: 3,688 bytes that took 3.8 s and 534 MB to import, nested
// self-inserting blocks of curves and texts inside the point budget. The
// corpus replays it under the sanitizers too.
TEST(DXFImport, FuzzedNestedInsertsStayInProportion) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/../../../fuzz/corpus/Dxf/nested-inserts-3688-bytes.dxf",
                     std::ios::binary);
    const std::string found{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that can't be opened reads as an empty string, which would meet both upper limits
    // below, so the size is checked first.
    ASSERT_EQ(found.size(), 3688u);
    const D::Result r = D::importDXF(found);
    // That is 944,128 points, and 118,016 texts on the next line.
    EXPECT_LE(pointCount(r), 256u * 3688);
    EXPECT_LE(r.texts.size(), 32u * 3688);
    EXPECT_TRUE(hasWarning(r, "This DXF repeats its blocks too many times; only part of it was imported."));
    EXPECT_TRUE(hasWarning(r, D::pointBudgetNote));
}

} // namespace

namespace {

// A block is decoded once however often it is placed, a record it refuses
// included; what the copies make stays within the file's share of output.
TEST(DXFImport, BlocksAreDecodedOnceAndOutputStaysInProportion) {
    // A SPLINE whose knots do not fit its control points and that has no fit points.
    const Pairs damaged{{0, "SPLINE"}, {71, "3"}, {40, "0"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"},
                        {20, "1"}, {10, "2"}, {20, "0"}, {10, "3"}, {20, "1"}};
    const std::string spline =
        drawing(insert("Bad", "0", {{70, "1000"}}) + lineEntity(0, 0, 1, 1), block("Bad", damaged + lineEntity(0, 0, 2, 0)));
    const Walked w(spline);
    // Two records in the block and two at the top level. The 1000 copies add nothing, not even for
    // the spline that can't be made.
    EXPECT_EQ(w.walker->decodedRecords(), 2u + 2u);
    EXPECT_EQ(w.walker->open.size(), 1000u + 1);
    EXPECT_EQ(w.walker->warnings(), std::vector<std::string>{"Skipped unsupported DXF entities: SPLINE"});

    // A block of hatches with elliptic edges, placed through three levels of arrays.
    Pairs hatch{{0, "HATCH"}, {91, "1"}, {92, "1"}, {93, "4"}};
    // Each edge is a quarter of one ellipse with half axes 5 and 2.5, running 0 to 90, 90 to 180
    // and so on, so the four close into a single outline.
    for (int k = 0; k < 4; ++k)
        hatch = hatch + Pairs{{72, "3"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "0"}, {40, "0.5"},
                              {50, std::to_string(90 * k)}, {51, std::to_string(90 * k + 90)}};
    Pairs hatches;
    for (int i = 0; i < 10; ++i) hatches = hatches + hatch;
    // 100 columns of H in Row and 100 rows of Row in Grid ask for 10,000 copies of ten hatches,
    // 100,000 outlines from 14 records.
    const Pairs columns = {{70, "100"}, {44, "20"}}, rows = {{71, "100"}, {45, "20"}};
    const std::string dxf = drawing(insert("Grid", "0") + lineEntity(0, 0, 5, 5, "After"),
                                    block("H", hatches) + block("Row", insert("H", "0", columns)) +
                                        block("Grid", insert("Row", "0", rows)));
    const Walked nested(dxf);
    // Ten hatches in H, one insert each in Row and Grid, and the insert and the line at the top
    // level.
    EXPECT_EQ(nested.walker->decodedRecords(), 10u + 1 + 1 + 2);
    const D::Result r = D::importDXF(dxf);
    // A small file is held to the fixed minimum, a larger one to its size times outputPerByte.
    EXPECT_LE(r.produced, std::max(D::minimumOutput, D::outputPerByte * dxf.size()));
    EXPECT_GT(r.paths.size(), 1000u);
    EXPECT_TRUE(hasWarning(r, "This DXF repeats its blocks too many times; only part of it was imported."));
    EXPECT_TRUE(std::any_of(r.layers.begin(), r.layers.end(), [](const Layer& l) { return l.name == "After"; }));

    // Padded past the output floor by a block never placed, the same hatches may
    // make six units a byte: at up to 40 bytes a unit, within 256 MB a megabyte.
    Pairs pad;
    for (int k = 0; k < 4000; ++k) {
        // Appended in place, because pad = pad + line would copy the growing list on each of the
        // 4000 rounds.
        const Pairs line = lineEntity(0, 0, k, 1);
        pad.insert(pad.end(), line.begin(), line.end());
    }
    const std::string padded = drawing(insert("Grid", "0"), block("Pad", pad) + block("H", hatches) +
                                                                block("Row", insert("H", "0", columns)) +
                                                                block("Grid", insert("Row", "0", rows)));
    // Makes sure the share by size is above the fixed minimum; otherwise the check below would be
    // measuring the wrong limit.
    ASSERT_GT(6 * padded.size(), D::minimumOutput);
    EXPECT_LE(D::importDXF(padded).produced, 6 * padded.size());
}

} // namespace
