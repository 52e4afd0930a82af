#include <gtest/gtest.h>

#include <cmath>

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
