/*
 * Checks the STEP reader's views, length units and placement frames with no file on disk. Entity
 * text is wrapped in a bare exchange file, parsed in memory and given to a STEPExtractor, whose
 * answers are compared with fixed values. The unit checks run from a table, one test per UnitCase.
 * The frame checks call the static frame function on axes from a fixed seed, so a failing run can
 * be repeated.
 */
#include <gtest/gtest.h>

#include <random>

#include "QuarnCore/STEP/STEPExtractor.h"
#include "StepText.h"

using namespace quarn;
using View = STEPOutlines::View;

namespace {

TEST(StepViews, RawValuesLabelsAndAxes) {
    EXPECT_EQ(STEPOutlines::viewFromRawValue("top"), View::top);
    for (const char* bad : {"Top", " top", "top ", ""}) EXPECT_EQ(STEPOutlines::viewFromRawValue(bad), std::nullopt) << bad;
    EXPECT_EQ(STEPOutlines::label(STEPOutlines::allViews.front()), "Top (+Z up)");
    // The label carries the minus sign U+2212, not the ASCII hyphen, so text typed with a hyphen
    // would not equal it.
    EXPECT_EQ(STEPOutlines::label(View::bottom), "Bottom (\u2212Z up)");
    EXPECT_NE(STEPOutlines::label(View::front), "Front (-Y up)");
    for (auto v : STEPOutlines::allViews) {
        auto a = STEPOutlines::axes(v);
        V3 r{a.right.x, a.right.y, a.right.z}, u{a.up.x, a.up.y, a.up.z}, t{a.toward.x, a.toward.y, a.toward.z};
        // A mirrored view would give minus toward and fail. The comparison has no tolerance, so
        // the axes must cross without rounding, as components of 0 and ±1 do.
        EXPECT_EQ(r.cross(u), t) << STEPOutlines::rawValue(v);
        // Both enums must keep the same raw names; renaming a view on one side alone fails here.
        EXPECT_EQ(STEPOutlines::rawValue(v), HeightMap::rawValue(STEPOutlines::orientation(v)));
    }
    STEPOutlines::Face f1, f2;
    f2.area = 1;
    EXPECT_NE(f1, f2);
}

struct UnitCase {
    const char* what;
    std::string entities; // #10 is the unit asked for
    // Millimetres in one of the unit, or empty where the extractor must refuse it.
    std::optional<double> mm;
    bool inch = false;
};

class StepLengthUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(StepLengthUnits, ReadAsMillimetresPerUnit) {
    const auto& c = GetParam();
    auto file = STEPFile::parse("ISO-10303-21;\nDATA;\n" + c.entities + "\nENDSEC;\nEND-ISO-10303-21;\n");
    STEPExtractor ex(file, View::top);
    auto unit = ex.lengthUnit(STEPValue::ref(10), 0);
    ASSERT_EQ(unit.has_value(), c.mm.has_value()) << c.what;
    // The assertion above has made both sides agree, so an empty unit here was expected and there
    // is nothing to dereference.
    if (!unit) return;
    EXPECT_DOUBLE_EQ(unit->mm, *c.mm) << c.what;
    EXPECT_EQ(unit->inch, c.inch) << c.what;
}

// Base units that the conversions below point at. They take #1 and #2, so a case that starts with
// one must keep its own entities off that number.
const std::string metre = "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n";
const std::string milli = "#2=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";

// The factors multiply along the chain: 0.0254 of a 1000 mm metre is 25.4, and 2 × 3 × 5 over
// millimetres is 30. A fourth link gives no unit at all instead of 210.
INSTANTIATE_TEST_SUITE_P(
    Table, StepLengthUnits,
    testing::Values(
        UnitCase{"MILLI", "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));", 1.0},
        UnitCase{"no prefix", "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));", 1000.0},
        UnitCase{"unknown prefix", "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.EXA.,.METRE.));", 1000.0},
        UnitCase{"radian", "#10=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));", std::nullopt},
        UnitCase{"inch as a typed measure",
                 milli + "#3=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#2);\n"
                         "#10=(CONVERSION_BASED_UNIT('INCH',#3)LENGTH_UNIT()NAMED_UNIT(#4));",
                 25.4, true},
        UnitCase{"inch as the plain real OCCT writes",
                 metre + "#3=(LENGTH_MEASURE_WITH_UNIT()MEASURE_REPRESENTATION_ITEM()MEASURE_WITH_UNIT(0.0254,#1));\n"
                         "#10=(CONVERSION_BASED_UNIT('inch',#3)LENGTH_UNIT()NAMED_UNIT(*));",
                 25.4, true},
        UnitCase{"three chained conversions",
                 milli + "#3=MEASURE_WITH_UNIT(2.,#2);#4=(CONVERSION_BASED_UNIT('A',#3)LENGTH_UNIT());"
                         "#5=MEASURE_WITH_UNIT(3.,#4);#6=(CONVERSION_BASED_UNIT('B',#5)LENGTH_UNIT());"
                         "#7=MEASURE_WITH_UNIT(5.,#6);#10=(CONVERSION_BASED_UNIT('C',#7)LENGTH_UNIT());",
                 30.0},
        UnitCase{"a fourth chained conversion refused",
                 milli + "#3=MEASURE_WITH_UNIT(2.,#2);#4=(CONVERSION_BASED_UNIT('A',#3)LENGTH_UNIT());"
                         "#5=MEASURE_WITH_UNIT(3.,#4);#6=(CONVERSION_BASED_UNIT('B',#5)LENGTH_UNIT());"
                         "#7=MEASURE_WITH_UNIT(5.,#6);#8=(CONVERSION_BASED_UNIT('C',#7)LENGTH_UNIT());"
                         "#9=MEASURE_WITH_UNIT(7.,#8);#10=(CONVERSION_BASED_UNIT('D',#9)LENGTH_UNIT());",
                 std::nullopt}));

TEST(StepFrames, RightHandedAndOrthonormalForRandomAxes) {
    std::mt19937_64 rng(71);
    std::normal_distribution<double> g;
    auto check = [](const Placement& p, const std::string& what) {
        EXPECT_NEAR(p.x.length(), 1, 1e-12) << what;
        EXPECT_NEAR(p.y.length(), 1, 1e-12) << what;
        EXPECT_NEAR(p.z.length(), 1, 1e-12) << what;
        EXPECT_NEAR(p.x.dot(p.y), 0, 1e-12) << what;
        EXPECT_NEAR(p.x.dot(p.z), 0, 1e-12) << what;
        // A left-handed frame has x × y = −z, which makes this length 2, although the length and
        // right-angle checks above would still pass.
        EXPECT_NEAR((p.x.cross(p.y) - p.z).length(), 0, 1e-12) << what;
    };
    for (int i = 0; i < 1000; ++i) {
        V3 z{g(rng), g(rng), g(rng)}, r{g(rng), g(rng), g(rng)};
        check(STEPExtractor::frame({}, z, r), "random " + std::to_string(i));
        // A parallel reference leaves nothing at right angles to the axis, so frame has to find
        // another x; normalising the zero remainder would give NaN, which fails every check.
        if (i % 100 == 0) check(STEPExtractor::frame({}, z, z * 3), "reference parallel to the axis");
    }
    check(STEPExtractor::frame({}, {0, 0, 2}, V3{0, 0, -1}), "reference opposite the axis");
}

TEST(StepPlacements, ComposeInverseAndScaledOperator) {
    auto f = STEPFile::parse("ISO-10303-21;\nDATA;\n#1=CARTESIAN_POINT('',(5.,0.,0.));#2=DIRECTION('',(0.,1.,0.));"
                             "#3=DIRECTION('',(0.,0.,1.));#4=CARTESIAN_TRANSFORMATION_OPERATOR_3D('',$,#2,$,#1,2.,#3);"
                             "#5=DIRECTION('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;");
    STEPExtractor ex(f, View::top);
    auto p = ex.placement(STEPValue::ref(4));
    ASSERT_TRUE(p);
    // The operator's x axis is (0,1,0) and its origin (5,0,0), so (1,0,0) lands on (5,1,0).
    // Applying the scale would give (5,2,0).
    EXPECT_EQ(p->apply({1, 0, 0}), (V3{5, 1, 0})) << "a scale of 2 is read as rigid";
    // A direction of zero length cannot be normalised, so it is reported as absent.
    EXPECT_EQ(ex.direction(STEPValue::ref(5)), std::nullopt);
    Placement q = STEPExtractor::frame({1, 2, 3}, {0, 1, 1}, std::nullopt);
    V3 v{0.3, -2, 7};
    V3 back = q.inverse().apply(q.apply(v));
    EXPECT_NEAR((back - v).length(), 0, 1e-12);
    // compose applies its argument first: p.compose(q) means q, then p. Swapping them would give
    // another point, as both frames turn and shift.
    V3 composed = p->compose(q).apply(v), stepwise = p->apply(q.apply(v));
    EXPECT_NEAR((composed - stepwise).length(), 0, 1e-12);
}

} // namespace
