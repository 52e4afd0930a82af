#include <gtest/gtest.h>

#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefRaster.h"

using namespace quarn;

TEST(ReliefRoughing, Descriptors) {
    using P = ParameterDescriptor;
    const P& a = Relief3DRoughingStrategy::allowance;
    EXPECT_EQ(a, P::length("allowance", "Leave on surface", 0.5, P::Range{0, 10},
                           "Material left on the surface for the finishing pass.", std::nullopt, "Clearing"));
    EXPECT_EQ(a.defaultValue, ParameterValue::ofDouble(ReliefRaster::allowanceDefault));

    const P& around = Relief3DRoughingStrategy::clearAround;
    EXPECT_EQ(around.key, "clearAround");
    EXPECT_EQ(around.label, "Clear around the model");
    EXPECT_EQ(around.kind.tag, P::Kind::choice);
    EXPECT_EQ(around.kind.choices, (std::vector<P::Choice>{{"off", "Off"}, {"board", "Whole board"}}));
    EXPECT_EQ(around.defaultValue, ParameterValue::ofString("off"));
    EXPECT_EQ(around.help, "Whole board lowers everything around the model to a flat floor.");
    EXPECT_EQ(around.detail, "With Whole board the model stands up from a flat floor. Off cuts only the model itself.");
    EXPECT_EQ(around.section, "Background");
    EXPECT_FALSE(around.zero);

    const P& edges = Relief3DRoughingStrategy::clearEdges;
    EXPECT_EQ(edges.key, "clearEdges");
    EXPECT_EQ(edges.label, "Model edges");
    EXPECT_EQ(edges.kind.choices, (std::vector<P::Choice>{{"shape", "Clear to the model's shape"},
                                                          {"frame", "Keep the model's frame"}}));
    EXPECT_EQ(edges.defaultValue, ParameterValue::ofString("shape"));
    EXPECT_EQ(edges.help, "With Whole board: clear the model's flat border too, or keep it as a raised plate.");
    EXPECT_EQ(edges.detail, "The flat border of the model's picture (its plinth) is cleared away too, so only the "
                            "raised shape stands up. Keep the frame to leave that border as a raised plate at its "
                            "own height.");
    EXPECT_EQ(edges.section, "Background");

    const P& depth = Relief3DRoughingStrategy::backgroundDepth;
    EXPECT_EQ(depth.key, "backgroundDepth");
    EXPECT_EQ(depth.label, "Floor depth");
    EXPECT_EQ(depth.kind.tag, P::Kind::length);
    EXPECT_EQ(depth.range, (P::Range{0, 500}));
    EXPECT_EQ(depth.defaultValue, ParameterValue::ofDouble(0));
    EXPECT_EQ(depth.help, "How deep the floor around the model is cut.");
    EXPECT_EQ(depth.detail, "Model's base cuts the floor at the model's deepest point, so the model stands fully proud.");
    EXPECT_EQ(depth.section, "Background");
    ASSERT_TRUE(depth.zero);
    EXPECT_EQ(std::get<P::ZeroAuto>(*depth.zero), (P::ZeroAuto{"Model's base", "Depth", 3.0}));
}

#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "ReliefFixture.h"

TEST(ReliefRoughing, StepSizes) {
    struct Case {
        double diameter, stepover, cell;
        double sample, spacing, step, reach;
        std::int64_t bridge;
    };
    const Case cases[] = {
        {6, 0.4, 0.2, 0.2, 0.2, 2.4, 12, 60},
        {0.5, 0.4, 0.2, 0.1, 0.1, 0.2, 1, 10},
        {0.1, 0.4, 0.2, 0.1, 0.1, 0.05, 0.2, 2},  // floor(0.2 / 0.1) = 2 < 3 stays 2
        {0.2, 0.4, 0.2, 0.1, 0.1, 0.08, 0.4, 4},
        {0.15, 0.4, 0.2, 0.1, 0.1, 0.06, 0.3, 2},  // 3 would be kept; floor(0.3 / 0.1) = 2 (binary 2.9999…)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diameter);
        Tool t = quarn::testing::bit(ToolType::endMill, c.diameter);
        t.stepover = c.stepover;
        const auto s = Relief3DRoughingStrategy::steps(t, c.cell);
        EXPECT_DOUBLE_EQ(s.sample, c.sample);
        EXPECT_DOUBLE_EQ(s.footprintSpacing, c.spacing);
        EXPECT_DOUBLE_EQ(s.stepover, c.step);
        EXPECT_DOUBLE_EQ(s.linkReach, c.reach);
        EXPECT_EQ(s.bridge, c.bridge);
    }
}

TEST(ReliefRoughing, Levels) {
    EXPECT_EQ(Relief3DRoughingStrategy::levels(10, 3), (std::vector<double>{2.5, 5, 7.5, 10}));
    EXPECT_EQ(Relief3DRoughingStrategy::levels(10, 2.5), (std::vector<double>{2.5, 5, 7.5, 10}));
    EXPECT_EQ(Relief3DRoughingStrategy::levels(10, 20), (std::vector<double>{10}));
    EXPECT_TRUE(Relief3DRoughingStrategy::levels(1e-10, 3).empty());
}

TEST(ReliefRoughing, LevelRunsBridgeShortRises) {
    // Tip heights at -5 on indices 10-20 and 25-40 of a 50-point pass, -1 elsewhere.
    std::vector<Vec3> pass;
    for (int i = 0; i < 50; ++i) {
        const bool low = (i >= 10 && i <= 20) || (i >= 25 && i <= 40);
        pass.emplace_back(i, 0, low ? -5.0 : -1.0);
    }
    // Level -3 below a previous level of 2 mm: the low stretches lie below it.
    const auto one = Relief3DRoughingStrategy::levelRuns(pass, -3, 2, 10);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].front().x, 10);
    EXPECT_EQ(one[0].back().x, 40);
    EXPECT_EQ(one[0].size(), 31u);
    for (const Vec3& p : one[0]) EXPECT_EQ(p.z, p.x > 20 && p.x < 25 ? -1.0 : -3.0);  // rides over the rise
    const auto two = Relief3DRoughingStrategy::levelRuns(pass, -3, 2, 4);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].front().x, 10);
    EXPECT_EQ(two[0].back().x, 20);
    EXPECT_EQ(two[1].front().x, 25);
    EXPECT_EQ(two[1].back().x, 40);
    // Nothing below the previous level: no runs; the first level cuts everything below the top.
    EXPECT_TRUE(Relief3DRoughingStrategy::levelRuns(pass, -6, 5, 10).empty());
    EXPECT_EQ(Relief3DRoughingStrategy::levelRuns(pass, -2, 0, 10).at(0).size(), 50u);
}

TEST(ReliefRoughing, StrategyConstantsAndHiddenSettings) {
    const Relief3DRoughingStrategy s;
    EXPECT_EQ(s.kind().rawValue, "3d-rough");
    EXPECT_EQ(s.label(), "3D Roughing");
    EXPECT_EQ(s.symbol(), "mountain.2");
    EXPECT_EQ(s.preferredToolType(), ToolType::endMill);
    EXPECT_EQ(s.features(), SpecFeatures{SpecFeatures::direction});
    std::vector<std::string> keys;
    for (const auto& d : s.parameters()) keys.push_back(d.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"allowance", "rasterDirection", "clearAround", "clearEdges",
                                              "backgroundDepth"}));
    ToolpathSpec spec;
    EXPECT_EQ(s.hiddenParameters(spec), std::set<std::string>{"clearEdges"});
    spec.parameters.set("clearAround", "board");
    EXPECT_TRUE(s.hiddenParameters(spec).empty());
    spec.parameters.set("clearAround", 3.0);  // not text: the default "off"
    EXPECT_EQ(s.hiddenParameters(spec), std::set<std::string>{"clearEdges"});

    const Relief3DFinishingStrategy f;
    EXPECT_EQ(f.parameters().at(2), Relief3DRoughingStrategy::backgroundDepth);
    std::vector<std::string> order;
    for (const auto& b : BuiltinToolpaths::all()) order.push_back(b->kind().rawValue);
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(order[4], "3d-rough");
    EXPECT_EQ(order[5], "3d-finish");
}

TEST(ReliefFinishing, StepSizes) {
    struct Case {
        ToolType type;
        double diameter, tip, stepover, cell;
        double step, spacing, sample;
    };
    const Case cases[] = {
        {ToolType::ballNose, 6, 0, 0.1, 0.1, 0.6, 0.1, 0.1},
        {ToolType::ballNose, 1, 0, 0.01, 0.1, 0.02, 0.0625, 0.1},
        {ToolType::ballNose, 1, 0, 0.01, 0.3, 0.02, 0.0625, 0.125},
        {ToolType::taperedBallNose, 25, 0.25, 0.1, 0.1, 0.05, 0.0625, 0.0625},
        {ToolType::taperedBallNose, 25, 0.25, 0.1, 0.05, 0.05, 0.0625, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.diameter << " at " << c.cell);
        Tool t = quarn::testing::bit(c.type, c.diameter, 10, c.tip);
        t.stepover = c.stepover;
        const auto s = Relief3DFinishingStrategy::steps(t, c.cell);
        EXPECT_DOUBLE_EQ(s.stepover, c.step);
        EXPECT_DOUBLE_EQ(s.footprintSpacing, c.spacing);
        EXPECT_DOUBLE_EQ(s.sample, c.sample);
    }
}
