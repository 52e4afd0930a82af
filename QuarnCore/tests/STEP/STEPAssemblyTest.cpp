#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QuarnCore/STEP/STEPExtractor.h"
#include "StepText.h"

using namespace quarn;

namespace {

// Representations and the links between them, written by hand.
struct Assembly {
    StepText t;
    int context = 0;

    Assembly() { context = t.add("REPRESENTATION_CONTEXT('','')"); }
    int rep(const std::string& items = "") { return t.add(fmt::format("SHAPE_REPRESENTATION('',({}),#{})", items, context)); }
    int plainLink(int a, int b) { return t.add(fmt::format("SHAPE_REPRESENTATION_RELATIONSHIP('','',#{},#{})", a, b)); }
    // Places child in parent, moved by (dx, dy, 0).
    int placedLink(int child, int parent, double dx, double dy) {
        int from = t.axis(0, 0, 0), to = t.axis(dx, dy, 0);
        int transform = t.add(fmt::format("ITEM_DEFINED_TRANSFORMATION('','',#{},#{})", from, to));
        return t.add(fmt::format("(REPRESENTATION_RELATIONSHIP('','',#{},#{})REPRESENTATION_RELATIONSHIP_WITH_"
                                 "TRANSFORMATION(#{})SHAPE_REPRESENTATION_RELATIONSHIP())",
                                 child, parent, transform));
    }
};

std::map<std::int64_t, std::vector<Placement>> placementsOf(const Assembly& a, std::set<std::int64_t> faced,
                                                             std::vector<std::string>* warnings = nullptr) {
    auto file = STEPFile::parse(a.t.file());
    STEPExtractor ex(file, STEPOutlines::View::top);
    auto result = ex.instancePlacements(ex.representations(), faced);
    if (warnings) *warnings = ex.warnings;
    return result;
}

TEST(StepAssembly, LinksCyclesAndDuplicates) {
    Assembly a;
    int part = a.rep();
    EXPECT_EQ(placementsOf(a, {part}).at(part), std::vector<Placement>{Placement{}}) << "one part: identity";

    int top = a.rep();
    a.placedLink(part, top, 100, 0);
    a.placedLink(part, top, 0, 50);
    a.placedLink(part, top, 100, 0); // the same place again
    auto two = placementsOf(a, {part}).at(part);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].o, (V3{100, 0, 0}));
    EXPECT_EQ(two[1].o, (V3{0, 50, 0}));

    Assembly cyc;
    int p = cyc.rep(), b1 = cyc.rep(), b2 = cyc.rep();
    cyc.placedLink(p, b1, 1, 0);
    cyc.placedLink(b1, b2, 0, 1);
    cyc.placedLink(b2, b1, 5, 5);
    auto list = placementsOf(cyc, {p}).at(p);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].o, (V3{1, 1, 0}));
}

// A part placed in an assembly at (30, 0) turned a quarter about z, through a
// relationship written child first (as the standard has it) or parent first
// (as SolidWorks writes it, the transformation's items in the same order),
// with or without the occurrence that names the relationship.
struct WrittenOrder {
    const char* name;
    bool parentFirst;
    bool occurrence;
    V3 origin; // where the part's origin lands
    V3 xAxis;  // where its x axis points
};

class StepAssemblyOrder : public testing::TestWithParam<WrittenOrder> {};

TEST_P(StepAssemblyOrder, TheOccurrenceSaysWhichRepresentationIsTheChild) {
    const auto& c = GetParam();
    Assembly a;
    auto product = [&](const char* name) {
        int p = a.t.add(fmt::format("PRODUCT('{0}','{0}','',())", name));
        int formation = a.t.add(fmt::format("PRODUCT_DEFINITION_FORMATION('','',#{})", p));
        int definition = a.t.add(fmt::format("PRODUCT_DEFINITION('design','',#{},$)", formation));
        return std::pair{definition, a.t.add(fmt::format("PRODUCT_DEFINITION_SHAPE('','',#{})", definition))};
    };
    auto [partDef, partShape] = product("PART");
    auto [asmDef, asmShape] = product("ASM");
    int partFrame = a.t.axis(0, 0, 0);
    int placed = a.t.axis(30, 0, 0, 0, 0, 1, 0, 1, 0);
    int part = a.rep(fmt::format("#{}", partFrame));
    int top = a.rep(fmt::format("#{}", placed));
    a.t.add(fmt::format("SHAPE_DEFINITION_REPRESENTATION(#{},#{})", partShape, part));
    a.t.add(fmt::format("SHAPE_DEFINITION_REPRESENTATION(#{},#{})", asmShape, top));
    auto [first, second] = c.parentFirst ? std::pair{top, part} : std::pair{part, top};
    auto [item1, item2] = c.parentFirst ? std::pair{placed, partFrame} : std::pair{partFrame, placed};
    int transform = a.t.add(fmt::format("ITEM_DEFINED_TRANSFORMATION('','',#{},#{})", item1, item2));
    int link = a.t.add(fmt::format("(REPRESENTATION_RELATIONSHIP('','',#{},#{})REPRESENTATION_RELATIONSHIP_WITH_"
                                   "TRANSFORMATION(#{})SHAPE_REPRESENTATION_RELATIONSHIP())",
                                   first, second, transform));
    if (c.occurrence) {
        int usage = a.t.add(fmt::format("NEXT_ASSEMBLY_USAGE_OCCURRENCE('1','','',#{},#{},$)", asmDef, partDef));
        int usageShape = a.t.add(fmt::format("PRODUCT_DEFINITION_SHAPE('','',#{})", usage));
        a.t.add(fmt::format("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(#{},#{})", link, usageShape));
    }
    auto list = placementsOf(a, {part}).at(part);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR((list[0].o - c.origin).length(), 0, 1e-12);
    EXPECT_NEAR((list[0].x - c.xAxis).length(), 0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, StepAssemblyOrder,
    testing::Values(
        // The standard's order places the part with or without the occurrence.
        WrittenOrder{"ChildFirst", false, true, {30, 0, 0}, {0, 1, 0}},
        WrittenOrder{"ChildFirstWithoutOccurrence", false, false, {30, 0, 0}, {0, 1, 0}},
        // SolidWorks' order, read through the occurrence.
        WrittenOrder{"ParentFirst", true, true, {30, 0, 0}, {0, 1, 0}},
        // Without an occurrence the first representation stays the child: the
        // assembly is what gets placed, and the part stays where it is.
        WrittenOrder{"ParentFirstWithoutOccurrence", true, false, {0, 0, 0}, {1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepAssembly, SameFrameCliquesAreOneNodeWithoutPhantomCopies) {
    // Thirteen plain representations all linked to each other without a transformation: every
    // simple path through them would be walked on its own.
    Assembly a;
    int part = a.rep();
    std::vector<int> clique;
    for (int i = 0; i < 13; ++i) clique.push_back(a.rep());
    for (int i = 0; i < 13; ++i)
        for (int j = i + 1; j < 13; ++j) a.plainLink(clique[i], clique[j]);
    a.plainLink(part, clique[0]);
    int top = a.rep();
    a.placedLink(clique[5], top, 10, 0);
    auto list = placementsOf(a, {part}).at(part);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].o, (V3{10, 0, 0}));

    // A wireframe companion in the part's frame that nothing places adds no copy at the origin.
    Assembly c;
    int solid = c.rep(), wire = c.rep(), asm1 = c.rep();
    c.plainLink(solid, wire);
    c.placedLink(solid, asm1, 0, 30);
    auto placed = placementsOf(c, {solid}).at(solid);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].o, (V3{0, 30, 0}));

    // Two faced representations in one frame are placed on their own.
    Assembly d;
    int f1 = d.rep(), f2 = d.rep(), holder = d.rep();
    d.plainLink(f1, f2);
    d.placedLink(f1, holder, 7, 0);
    auto both = placementsOf(d, {f1, f2});
    EXPECT_EQ(both.at(f1).size(), 1u);
    EXPECT_EQ(both.at(f2), std::vector<Placement>{Placement{}});
}

TEST(StepAssembly, MappedItemsPlaceTheirRepresentation) {
    Assembly a;
    int part = a.rep();
    int origin = a.t.axis(1, 0, 0);
    int map = a.t.add(fmt::format("REPRESENTATION_MAP(#{},#{})", origin, part));
    std::vector<int> items;
    for (int k = 0; k < 3; ++k) items.push_back(a.t.add(fmt::format("MAPPED_ITEM('',#{},#{})", map, a.t.axis(10.0 * k, 5, 0))));
    a.rep(fmt::format("#{},#{},#{}", items[0], items[1], items[2]));
    auto list = placementsOf(a, {part}).at(part);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].o, (V3{19, 5, 0}));
}

TEST(StepAssembly, PlacementsStopAtTheCapWithANote) {
    // Five levels of ten copies each would be 100,000 placements; links stop once past the cap.
    Assembly a;
    int part = a.rep();
    int child = part;
    for (int level = 0; level < 5; ++level) {
        int parent = a.rep();
        for (int k = 0; k < 10; ++k) a.placedLink(child, parent, k * std::pow(10.0, level + 1), level);
        child = parent;
    }
    std::vector<std::string> warnings;
    auto list = placementsOf(a, {part}, &warnings).at(part);
    EXPECT_LE(list.size(), 2 * STEPExtractor::maxPlacementsPerComponent);
    EXPECT_GT(list.size(), STEPExtractor::maxPlacementsPerComponent);
    EXPECT_EQ(warnings.size(), 1u);
}

// Copies placed past a million kilometres once shared one cell of the grid
// that finds alike placements, so each was compared with every other: two
// copies a level, sixty levels deep, took seconds. Each far copy has a cell
// of its own, and the comparisons stay a few per placement.
TEST(StepAssembly, FarCopiesAreNotComparedPairByPair) {
    struct Row { const char* name; double from; };
    for (const Row& r : {Row{"near", 0}, Row{"past a million kilometres", 2e12}, Row{"past the double's integers", 1e17}}) {
        std::vector<Placement> far;
        for (int k = 0; k < 20'000; ++k) {
            Placement p;
            p.o = V3{r.from + 64.0 * k * std::max(1.0, r.from * 1e-15), 0, 0};
            far.push_back(p);
        }
        far.push_back(far[7]); // one true duplicate
        const std::int64_t ample = std::int64_t{1} << 40;
        std::int64_t work = ample;
        const auto kept = STEPExtractor::dedupe(far, &work);
        EXPECT_EQ(kept.size(), 20'000u) << r.name;
        // 27 cells looked in per placement, and a comparison for the duplicate.
        EXPECT_LE(ample - work, 28 * std::int64_t(far.size())) << r.name;
    }
}

// An assembly placing one part two ways at each of sixty levels places it
// 2^60 times in a file of some kilobytes: the copies kept are capped, and the
// work of finding and drawing them is bounded by the file's size.
TEST(StepAssembly, NestedCopiesStopWithinTheFilesWork) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "step/plate.step", std::ios::binary);
    std::stringstream plate;
    plate << in.rdbuf();
    std::string text = plate.str();
    const std::string data = text.substr(text.find("DATA;") + 5, text.rfind("ENDSEC;") - text.find("DATA;") - 5);
    const auto at = data.find(" = ADVANCED_BREP_SHAPE_REPRESENTATION");
    ASSERT_NE(at, std::string::npos);
    const int shape = std::stoi(data.substr(data.rfind('#', at) + 1));
    std::string file = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n" + data;
    int next = 100'000, child = shape;
    for (int level = 0; level < 60; ++level) {
        const int parent = next++;
        file += fmt::format("#{}=SHAPE_REPRESENTATION('',(),#{});\n", parent, shape + 5);
        for (double step : {0.0, std::ldexp(1.0, std::min(level, 40))}) {
            const double x = level % 2 ? 0 : step, y = level % 2 ? step : 0;
            file += fmt::format("#{}=CARTESIAN_POINT('',(0.,0.,0.));#{}=CARTESIAN_POINT('',({:.1f},{:.1f},0.));\n", next,
                                next + 1, x, y);
            file += fmt::format("#{}=AXIS2_PLACEMENT_3D('',#{},$,$);#{}=AXIS2_PLACEMENT_3D('',#{},$,$);\n", next + 2,
                                next, next + 3, next + 1);
            file += fmt::format("#{}=ITEM_DEFINED_TRANSFORMATION('','',#{},#{});\n", next + 4, next + 2, next + 3);
            file += fmt::format("#{}=(REPRESENTATION_RELATIONSHIP('','',#{},#{})REPRESENTATION_RELATIONSHIP_WITH_"
                                "TRANSFORMATION(#{})SHAPE_REPRESENTATION_RELATIONSHIP());\n",
                                next + 5, child, parent, next + 4);
            next += 6;
        }
        child = parent;
    }
    file += "ENDSEC;\nEND-ISO-10303-21;\n";
    ASSERT_LT(file.size(), 1'000'000u);
    const STEPFile parsed = STEPFile::parse(file);
    STEPExtractor ex(parsed, STEPOutlines::View::top);
    const auto result = ex.run();
    EXPECT_NE(std::find(result.warnings.begin(), result.warnings.end(),
                        "The assembly places its parts too many times; only some of the copies were drawn."),
              result.warnings.end());
    // Each copy drawn shows the plate's top faces at a place of its own: the
    // faces drawn, at the plate's twelve faces a copy, stay within the bound.
    ASSERT_FALSE(result.faces.empty());
    EXPECT_LE(std::int64_t(result.faces.size()) * 12, STEPExtractor::placedFacesPerMB);
}

TEST(StepUnits, NotesForMissingAndMixedUnits) {
    auto faceIn = [](StepText& t, int context, double x) {
        auto poly = t.add(fmt::format("POLY_LOOP('',(#{},#{},#{}))", t.point(x, 0, 0), t.point(x + 1, 0, 0), t.point(x, 1, 0)));
        int bound = t.add(fmt::format("FACE_OUTER_BOUND('',#{},.T.)", poly));
        int plane = t.add(fmt::format("PLANE('',#{})", t.axis(0, 0, 0)));
        int face = t.add(fmt::format("ADVANCED_FACE('',(#{}),#{},.T.)", bound, plane));
        int shell = t.add(fmt::format("CLOSED_SHELL('',(#{}))", face));
        int solid = t.add(fmt::format("MANIFOLD_SOLID_BREP('',#{})", shell));
        return t.add(fmt::format("ADVANCED_BREP_SHAPE_REPRESENTATION('',(#{}),#{})", solid, context));
    };
    StepText none;
    faceIn(none, 999, 0);
    auto file = STEPFile::parse(none.file());
    auto r = STEPOutlines::extract(file, STEPOutlines::View::top);
    EXPECT_EQ(r.unitScale, 1);
    EXPECT_EQ(r.units, Units::millimeters);
    EXPECT_EQ(r.warnings, std::vector<std::string>{"The file doesn't say what units it uses; millimeters were assumed."});
    EXPECT_EQ(r.solids, 1);

    StepText mixed;
    int mm = mixed.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
    int mmContext = mixed.add(fmt::format("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#{}))REPRESENTATION_CONTEXT('',''))", mm));
    int m = mixed.add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.))");
    int measure = mixed.add(fmt::format("LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.0254),#{})", m));
    int inch = mixed.add(fmt::format("(CONVERSION_BASED_UNIT('INCH',#{})LENGTH_UNIT()NAMED_UNIT(*))", measure));
    int inchContext = mixed.add(fmt::format("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#{}))REPRESENTATION_CONTEXT('',''))", inch));
    faceIn(mixed, mmContext, 0);
    faceIn(mixed, inchContext, 5);
    auto mixedFile = STEPFile::parse(mixed.file());
    auto mr = STEPOutlines::extract(mixedFile, STEPOutlines::View::top);
    EXPECT_EQ(mr.unitScale, 1);
    EXPECT_EQ(mr.warnings, std::vector<std::string>{"The file's parts use different units; all were read as millimeters."});
    ASSERT_EQ(mr.faces.size(), 2u);
    EXPECT_EQ(mr.faces[0].area, 0.5);
}

} // namespace
