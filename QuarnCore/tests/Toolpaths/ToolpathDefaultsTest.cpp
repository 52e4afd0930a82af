#include <gtest/gtest.h>

#include "QuarnCore/Toolpaths/DrillStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathDefaults.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "ToolpathFixture.h"

using namespace quarn;
using namespace quarn::testing;
namespace TD = quarn::ToolpathDefaults;
using S = TD::Setting;

namespace {

// Stand-ins declaring what the real strategies declare about themselves.
class Declaring : public DrillStrategy {
public:
    // Only the kind, the feature bits and the parameters are replaced; everything else is
    // inherited from the drill strategy.
    Declaring(std::string kind, std::uint32_t features, std::vector<ParameterDescriptor> params)
        : kind_(std::move(kind)), features_(features), params_(std::move(params)) {}
    ToolpathKind kind() const override { return kind_; }
    SpecFeatures features() const override { return {features_}; }
    std::vector<ParameterDescriptor> parameters() const override { return params_; }

private:
    std::string kind_;
    std::uint32_t features_;
    std::vector<ParameterDescriptor> params_;
};

// The library tool is bit(1), the same id the specs carry, and that id is what lets it serve as
// the source of recommendations. Its feeds are set here only, so a fresh spec's tool can differ
// from it.
struct Fixture {
    ToolpathRegistry registry;
    JobSetup job;
    Tool library = bit(1);

    Fixture() {
        const auto count = ToolpathGenerator::passCountParameter();
        registry.registerStrategy(std::make_shared<Declaring>(
            "vcarve", SpecFeatures::flatDepth | SpecFeatures::vStepover,
            std::vector{count, ParameterDescriptor::length("clearStepover", "Clear", 0)}));
        registry.registerStrategy(std::make_shared<Declaring>(
            "pocket", SpecFeatures::depthRange, std::vector{count, ParameterDescriptor::percent("finalStepover", "F", 0)}));
        registry.registerStrategy(std::make_shared<Declaring>(
            "laser-image", 0,
            std::vector{ParameterDescriptor::number("brightness", "B", 0, {}, {}, {}, {}, "Adjust"),
                        ParameterDescriptor::number("lpi", "L", 254, "lpi", {}, {}, {}, "Image")}));
        job.thickness = 19.05;
        library.feedRate = 1000;
        library.spindleRPM = 18000;
        library.stepdown = 2;
    }
};

TEST(ToolpathDefaults, SettingsOfEachKind) {
    const Fixture f;
    const std::vector<S> router{S::stepover, S::stepdown, S::feedRate, S::plungeRate, S::spindleRPM};
    // Puts the kind's own settings in front of the router ones; the comparisons are on vectors, so
    // the order counts too.
    auto with = [&](std::vector<S> head) {
        head.insert(head.end(), router.begin(), router.end());
        return head;
    };
    // This kind is not registered, and the router settings are still offered.
    EXPECT_EQ(TD::settings(spec("x", "com.quarn.texture", bit(1)), f.registry), router);
    EXPECT_EQ(TD::settings(spec("v", "vcarve", bit(1)), f.registry),
              with({S::passCount, S::flatDepth, S::clearStepover, S::finalStepover}));
    EXPECT_EQ(TD::settings(spec("p", "pocket", bit(1)), f.registry), with({S::passCount, S::finalStepover}));
    Tool laser = bit(1);
    laser.type = ToolType::laser;
    EXPECT_EQ(TD::settings(spec("l", "laser-image", laser), f.registry),
              (std::vector<S>{S::feedRate, S::laserPower, S::beamWidth}));
}

TEST(ToolpathDefaults, RecommendationsAndTolerance) {
    const Fixture f;
    auto s = spec("p", "pocket", bit(1));
    // Off by 5e-7 on 1000, which does not count as a change, while 2e-9 against 0 further down
    // does. One fixed absolute tolerance for all settings could not satisfy both.
    s.tool.feedRate = 1000.0000005;
    EXPECT_FALSE(TD::isChanged(S::feedRate, s, f.library, f.job));
    s.tool.spindleRPM = 17999;
    EXPECT_TRUE(TD::isChanged(S::spindleRPM, s, f.library, f.job));
    TD::reset(S::spindleRPM, s, f.library, f.job);
    EXPECT_EQ(s.tool.spindleRPM, 18000);
    s.parameters.set("finalStepover", 0.000000002);
    EXPECT_TRUE(TD::isChanged(S::finalStepover, s, f.library, f.job));
    TD::reset(S::finalStepover, s, f.library, f.job);
    EXPECT_EQ(s.parameters.get("finalStepover"), ParameterValue::ofDouble(0));
    // A negative count reads as 0, so it does not show as changed even though -3 stays stored.
    s.parameters.set("passCount", -3);
    EXPECT_EQ(TD::value(S::passCount, s), 0);
    EXPECT_FALSE(TD::isChanged(S::passCount, s, f.library, f.job));

    // Another bit in the library: no recommendation, nothing reset.
    Tool other = bit(2);
    other.feedRate = 5;
    s.tool.feedRate = 700;
    EXPECT_FALSE(TD::recommended(S::feedRate, s, other, f.job));
    EXPECT_FALSE(TD::isChanged(S::feedRate, s, other, f.job));
    TD::reset(S::feedRate, s, other, f.job);
    EXPECT_EQ(s.tool.feedRate, 700);
    EXPECT_TRUE(TD::feedsChanged(s.tool, f.library));
    EXPECT_FALSE(TD::feedsChanged(s.tool, other));
    TD::resetFeeds(s.tool, f.library);
    EXPECT_EQ(s.tool.feedRate, 1000);
    EXPECT_FALSE(TD::anyChanged(s, f.library, f.job, f.registry));

    auto v = spec("v", "vcarve", bit(1));
    v.tool.type = ToolType::vBit;
    v.tool.angle = 90;
    v.tool.diameter = 12.7;
    // A 90 degree bit 12.7 wide reaches its full width at 6.35 / tan(45) = 6.35 deep. Stock of 3
    // is thinner than that, so the thickness limits the answer. No library tool is needed for
    // this.
    EXPECT_NEAR(*TD::recommended(S::flatDepth, v, std::nullopt, f.job), 6.35, 1e-9);
    JobSetup thin = f.job;
    thin.thickness = 3;
    EXPECT_EQ(*TD::recommended(S::flatDepth, v, std::nullopt, thin), 3);
    v.vStepover = 0.3;
    EXPECT_EQ(TD::value(S::finalStepover, v), 0.3);
    TD::reset(S::finalStepover, v, std::nullopt, f.job);
    EXPECT_EQ(v.vStepover, 0.15);
}

TEST(ToolpathDefaults, PictureAdjustments) {
    const Fixture f;
    Tool laser = f.library;
    laser.type = ToolType::laser;
    auto s = spec("l", "laser-image", laser);
    // Both parameters belong to the strategy, but only the one declared with "Adjust" counts as an
    // adjustment. That is why resetAll leaves lpi at 100 instead of its declared 254.
    ASSERT_EQ(TD::adjustableParameters(s, f.registry).size(), 1u);
    EXPECT_FALSE(TD::anyChanged(s, laser, f.job, f.registry));
    s.parameters.set("brightness", 0.2);
    s.parameters.set("lpi", 100.0);
    EXPECT_TRUE(TD::anyChanged(s, laser, f.job, f.registry));
    TD::resetAll(s, laser, f.job, f.registry);
    EXPECT_EQ(s.parameters.get("brightness"), ParameterValue::ofDouble(0));
    EXPECT_EQ(s.parameters.get("lpi"), ParameterValue::ofDouble(100)); // not an adjustment
    EXPECT_TRUE(TD::adjustableParameters(spec("p", "pocket", bit(1)), f.registry).empty());
}

TEST(ToolpathDefaults, PassPreview) {
    const Project project;
    auto s = spec("d", "drill", bit(1), 6);
    s.tool.stepdown = 2.5;
    s.parameters.set("passCount", 3);
    // The count wins over the stepdown: 6 / 3 gives passes of 2.
    EXPECT_EQ(*TD::passDepths(s, project), (std::vector<double>{2, 4, 6}));
    // Nothing left to cut gives a present but empty list, unlike the missing value expected for
    // the vcarve below.
    s.startDepth = 6;
    EXPECT_TRUE(TD::passDepths(s, project)->empty());
    s.startDepth = 0;
    s.parameters.set("passCount", 0);
    EXPECT_EQ(*TD::passDepths(s, project), ToolpathGenerator::passDepths(0, 6, 2.5));
    auto profile = spec("p", "profile", bit(1), 6);
    profile.tool.stepdown = 3;
    profile.parameters.set("lastLayer", true);
    // The numbers fit a last pass of 0.5, with the remaining 5.5 split into two passes of 2.75 to
    // stay within the stepdown of 3.
    EXPECT_EQ(*TD::passDepths(profile, project), (std::vector<double>{2.75, 5.5, 6}));
    EXPECT_FALSE(TD::passDepths(spec("v", "vcarve", bit(1)), project));
    EXPECT_EQ(TD::passStart(spec("v", "vcarve", bit(1))), 0);
}

TEST(ToolpathDefaults, VCarveAnswersComeFromTheVCarve) {
    const ToolpathRegistry& registry = ToolpathRegistry::shared();
    Tool vbit = bit(4);
    vbit.type = ToolType::vBit;
    vbit.angle = 90;
    vbit.diameter = 12.7;
    vbit.stepdown = 3;
    EXPECT_EQ(TD::settings(spec("v", "vcarve", vbit), registry),
              (std::vector<S>{S::passCount, S::flatDepth, S::clearStepover, S::finalStepover, S::stepover, S::stepdown,
                              S::feedRate, S::plungeRate, S::spindleRPM}));

    JobSetup job;
    job.thickness = 19.05;
    EXPECT_NEAR(*TD::recommended(S::flatDepth, spec("v", "vcarve", vbit), std::nullopt, job), 6.35, 1e-12);
    job.thickness = 3;
    EXPECT_EQ(*TD::recommended(S::flatDepth, spec("v", "vcarve", vbit), std::nullopt, job), 3);

    // Pass preview: a strip 8 wide is carved 4 deep, in passes of at most 3.
    Project project;
    const Uuid strip = Uuid::random(), line = Uuid::random();
    project.paths.push_back(VectorPath(strip, PathCurve::polyline({{0, 0}, {40, 0}, {40, 8}, {0, 8}}, true), true));
    project.paths.push_back(VectorPath(line, PathCurve::polyline({{0, 20}, {40, 20}}, false), false));
    // The cut depth is 0, so the expected depths come from the shape: at 90 degrees a half-width
    // of 4 is cut 4 deep, and a stepdown of 3 splits that into 2 and 4. The open line adds
    // nothing, and on its own it gives no preview.
    auto v = spec("v", "vcarve", vbit, 0);
    v.pathIDs = {strip, line};
    const auto depths = TD::passDepths(v, project);
    ASSERT_TRUE(depths);
    ASSERT_EQ(depths->size(), 2u);
    // Within a field cell of the exact half-width.
    EXPECT_NEAR((*depths)[0], 2, 0.05);
    EXPECT_NEAR((*depths)[1], 4, 0.05);
    v.pathIDs = {line};
    EXPECT_FALSE(TD::passDepths(v, project)) << "no closed path";
}

} // namespace
