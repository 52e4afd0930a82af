/*
 * Checks the figures a context derives from the job, the bits and the laser flag, and that its
 * limits agree with them. The table rows go through contextFor, which fixes the remaining inputs.
 * Further tests cover the filtering of laser tools and the part the laser name plays in equality.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AssistantFixtures.h"
#include "QuarnCore/AI/AssistantContext.h"

using namespace quarn;
namespace fx = quarn::assistantFixtures;

namespace {

AssistantContext contextFor(JobSetup j, std::vector<Tool> bits, bool laser) {
    return AssistantContext(std::move(j), std::move(bits), false, {}, 10, laser ? 3 : 6, laser, std::nullopt);
}

TEST(AssistantContext, MachiningNumbersFromTheBits) {
    struct Row {
        const char* name;
        AssistantContext context;
        double minFeature;
        // Empty when only V-bits, drills, engraving or chamfer bits are present: their diameters
        // are ignored, even the 0.2 mm one.
        std::optional<double> smallestCutter;
        double minBridge;
    };
    const JobSetup router = fx::job(300, 200, 18);
    // The router rows fit the smallest cutter held between 0.5 and 1.5 mm, with 1.5 when there is
    // none: 0.3 gives 0.5, 1 stays 1 and 3.175 gives 1.5. Their bridge is 3 mm, or the cutter if
    // wider. In the laser rows the feature is 0.5 despite the 1 mm bit, and the bridge fits the
    // thickness with a floor of 1.5.
    const std::vector<Row> rows{
        {"router without bits", contextFor(router, {}, false), 1.5, std::nullopt, 3},
        {"only pointed and drilling bits",
         contextFor(router,
                 {fx::bit("V", ToolType::vBit, 12.7, 60), fx::bit("D", ToolType::drill, 0.8, 118),
                  fx::bit("E", ToolType::engraving, 0.2, 30), fx::bit("C", ToolType::chamfer, 1, 90)},
                 false),
         1.5, std::nullopt, 3},
        {"a 0.3 mm end mill alone", contextFor(router, {fx::bit("Tiny", ToolType::endMill, 0.3)}, false), 0.5, 0.3, 3},
        {"V-bit with 3.175 and 6.35 mm end mills",
         contextFor(router,
                 {fx::bit("V60", ToolType::vBit, 12.7, 60), fx::bit("Eighth", ToolType::endMill, 3.175),
                  fx::bit("Quarter", ToolType::endMill, 6.35)},
                 false),
         1.5, 3.175, 3.175},
        {"1 mm ball nose and a 6 mm end mill",
         contextFor(router, {fx::bit("Ball", ToolType::ballNose, 1), fx::bit("Six", ToolType::endMill, 6)}, false), 1, 1, 3},
        {"laser on 3 mm material", contextFor(fx::job(300, 200, 3), {fx::bit("Ball", ToolType::ballNose, 1)}, true), 0.5, 1, 3},
        {"laser on 0.8 mm material", contextFor(fx::job(300, 200, 0.8), {}, true), 0.5, std::nullopt, 1.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(row.context.minFeature(), row.minFeature);
        EXPECT_EQ(row.context.smallestCutter(), row.smallestCutter);
        EXPECT_DOUBLE_EQ(row.context.minBridge(), row.minBridge);
        EXPECT_DOUBLE_EQ(row.context.limits().minFeature, row.minFeature);
    }
}

TEST(AssistantContext, LaserToolsAreDroppedAndCountNowhere) {
    Tool beam = fx::bit("Diode", ToolType::laser, 0.1);
    AssistantContext c = contextFor(fx::job(300, 200, 18), {fx::bit("Six", ToolType::endMill, 6), beam}, false);
    ASSERT_EQ(c.bits().size(), 1u);
    EXPECT_EQ(c.bits()[0].name, "Six");
    EXPECT_EQ(c.smallestCutter(), 6);
    // setBits has to filter just like the constructor; if the 0.1 mm beam counted, it would become
    // the smallest cutter.
    c.setBits({beam});
    EXPECT_TRUE(c.bits().empty());
    EXPECT_DOUBLE_EQ(c.minFeature(), 1.5);
}

TEST(AssistantContext, LimitsStartAtTheOriginWithTheContextsOwnMarginAndCapHeight) {
    JobSetup j = fx::job(300, 200, 18);
    j.xyOrigin = XYOrigin::topRight;
    const AssistantContext c(j, {}, true, {"Futura"}, 12, 3, true, "Beam");
    // The top right origin leaves the area at 0, 0; 12 and 3 are the margin and cap height passed
    // in, and 0.5 goes with the laser flag.
    EXPECT_EQ(c.limits(), (AssistantLimits{Rect2(0, 0, 300, 200), 12, 0.5, 3, 200, 200, 50000, 5000}));
    AssistantContext other = c;
    EXPECT_EQ(other, c);
    EXPECT_EQ(std::hash<AssistantContext>{}(other), std::hash<AssistantContext>{}(c));
    other.setLaserName(std::nullopt);
    EXPECT_NE(other, c);
}

} // namespace
