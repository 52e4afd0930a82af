/*
 * Checks the wording and step sizes that PassSummary makes from a start depth and a list of pass
 * depths, then the choice of the nearest ring by RingOrder and two captions of EndMillForm. The
 * functions are called directly with small hand-made inputs, and no toolpath is generated.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Toolpaths/DrillStrategy.h"
#include "QuarnCore/Toolpaths/EndMillForm.h"
#include "QuarnCore/Toolpaths/PassSummary.h"
#include "QuarnCore/Toolpaths/RingOrder.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

using namespace quarn;

namespace {

TEST(PassSummary, Lines) {
    const Units mm = Units::millimeters, in = Units::inches;
    // The start and the depths are in millimetres whatever the units say; only the text is
    // converted, so 12.7 with inches reads 0.5000 in.
    struct Row {
        double start;
        std::vector<double> depths;
        Units units;
        std::string line;
    };
    const std::string nothing = "Nothing to cut: the cut depth isn't below the start depth";
    // Unequal steps give "up to" and the largest one: from 2 the depths 4, 6.5 and 8 step by 2,
    // 2.5 and 1.5, so the line says 2.50. Differences too small to show, such as 4.0000005 or a
    // start of 1e-9, count as equal steps and as a start at zero.
    const Row rows[] = {
        {2, {4, 6.5, 8}, mm, "6.00 mm deep (from 2.00 to 8.00 mm) in 3 passes of up to 2.50 mm"},
        {0, {2, 4, 6}, mm, "6.00 mm deep in 3 passes of 2.00 mm"},
        {0, {2, 4, 5}, mm, "5.00 mm deep in 3 passes of up to 2.00 mm"},
        {0, {2, 4.0000005, 6}, mm, "6.00 mm deep in 3 passes of 2.00 mm"},
        {1e-9, {3}, mm, "3.00 mm deep in 1 pass"},
        {0, {12.7, 25.4}, in, "1.0000 in deep in 2 passes of 0.5000 in"},
        {25.4, {50.8}, in, "1.0000 in deep (from 1.0000 to 2.0000 in) in 1 pass"},
        {0, {}, mm, nothing},
        {3, {3}, in, nothing},
        {3, {2}, mm, nothing},
    };
    for (const Row& r : rows) EXPECT_EQ(PassSummary::line(r.start, r.depths, r.units), r.line);
}

TEST(PassSummary, StepsAndCaptions) {
    // Each step is measured from the depth before it and the first from the start: 3 - 1 = 2, then
    // 4 - 3 = 1.
    EXPECT_EQ(PassSummary::steps(1, {3, 4}), (std::vector<double>{2, 1}));
    EXPECT_EQ(PassSummary::deepest(0, {}), 0);
    EXPECT_EQ(PassSummary::notUsedCaption(0, {3}, Units::millimeters), "Not used: 1 equal pass of 3.00 mm.");
    EXPECT_EQ(PassSummary::notUsedCaption(0, {2, 4}, Units::millimeters), "Not used: 2 equal passes of 2.00 mm.");
    EXPECT_FALSE(PassSummary::showsBite(DrillStrategy()));
    // Differs from the plain drill only by listing the pass count parameter, which shows that
    // showsBite goes by the parameters a strategy offers.
    struct Counted : DrillStrategy {
        std::vector<ParameterDescriptor> parameters() const override {
            return {ToolpathGenerator::passCountParameter()};
        }
    };
    EXPECT_TRUE(PassSummary::showsBite(Counted()));
}

TEST(RingOrder, NearestVertexWithBoxPruning) {
    using Ring = std::vector<Vec2>;
    // Measured from the origin, the nearest vertices are about 70.7, 3 and 3 away. The first
    // ring's box contains the origin, so a box test alone would wrongly favour it.
    const std::vector<Ring> rings{
        {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}, // around the point, vertices far
        {{3, 0}, {4, 0}, {4, 1}},                     // a little off, vertex near
        {{-3, 0}, {-4, 0}, {-4, 1}},                  // equally near
        {},
    };
    std::vector<Rect2> bounds;
    // An empty ring has no bounds to compute, so it gets a box far away. The two lists must stay
    // in step, as one index is used for both.
    for (const Ring& r : rings) bounds.push_back(r.empty() ? Rect2{1e9, 1e9, 1e9, 1e9} : points::bounds(r));
    // The result is a position in the candidate list, not a ring number: {2, 1, 0} gives 0, which
    // is ring 2. On a tie the earlier candidate wins.
    EXPECT_EQ(RingOrder::nearest({0, 1, 2}, rings, bounds, {0, 0}), 1u);
    EXPECT_EQ(RingOrder::nearest({2, 1, 0}, rings, bounds, {0, 0}), 0u);
    EXPECT_EQ(RingOrder::nearest({0}, rings, bounds, {0, 0}), 0u);
    EXPECT_EQ(RingOrder::nearest({3, 0}, rings, bounds, {0, 0}), 1u);
}

TEST(EndMillForm, CaptionForTheParentKind) {
    // The caption comes first in the returned pair and the detail text second.
    EXPECT_EQ(EndMillForm::offCaption("pocket").first, EndMillForm::pocketCaption);
    EXPECT_EQ(EndMillForm::offCaption("vcarve-inlay").second, EndMillForm::vCarveDetail);
}

} // namespace
