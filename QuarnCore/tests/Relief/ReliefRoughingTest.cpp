/*
 * Pins the parameter descriptors of the 3D roughing strategy: keys, labels, choices, ranges,
 * defaults and help texts. The keys and choice values are what toolpaths store and other tests
 * set, so a rename here would detach settings from their parameter, while a changed label only
 * alters what the user reads.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefRaster.h"

using namespace quarn;

TEST(ReliefRoughing, Descriptors) {
    using P = ParameterDescriptor;
    const P& a = Relief3DRoughingStrategy::allowance;
    // Comparing the whole descriptor at once also catches a changed range, help text or section.
    EXPECT_EQ(a, P::length("allowance", "Leave on surface", 0.5, P::Range{0, 10},
                           "Material left on the surface for the finishing pass.", std::nullopt, "Clearing"));
    // The default is written as a literal in the descriptor and as a constant in ReliefRaster.
    // This check keeps the two equal.
    EXPECT_EQ(a.defaultValue, ParameterValue::ofDouble(ReliefRaster::allowanceDefault));

    const P& around = Relief3DRoughingStrategy::clearAround;
    EXPECT_EQ(around.key, "clearAround");
    EXPECT_EQ(around.label, "Clear around the model");
    EXPECT_EQ(around.kind.tag, P::Kind::choice);
    // Vector equality covers the order of the choices as well as their stored values and labels.
    EXPECT_EQ(around.kind.choices, (std::vector<P::Choice>{{"off", "Off"}, {"board", "Whole board"}}));
    EXPECT_EQ(around.defaultValue, ParameterValue::ofString("off"));
    EXPECT_EQ(around.help, "Whole board lowers everything around the model to a flat floor.");
    EXPECT_EQ(around.detail, "With Whole board the model stands up from a flat floor. Off cuts only the model itself.");
    EXPECT_EQ(around.section, "Background");
    // A choice has no special meaning for zero, unlike the floor depth below.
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
    // Zero is the default and stands for the model's base, not for a floor at the material's top.
    EXPECT_EQ(depth.defaultValue, ParameterValue::ofDouble(0));
    EXPECT_EQ(depth.help, "How deep the floor around the model is cut.");
    EXPECT_EQ(depth.detail, "Model's base cuts the floor at the model's deepest point, so the model stands fully proud.");
    EXPECT_EQ(depth.section, "Background");
    // Has to stop the test on failure, because the next line dereferences the optional. std::get
    // then throws if zero holds another alternative than ZeroAuto.
    ASSERT_TRUE(depth.zero);
    EXPECT_EQ(std::get<P::ZeroAuto>(*depth.zero), (P::ZeroAuto{"Model's base", "Depth", 3.0}));
}
