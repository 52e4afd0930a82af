/*
 * Checks when a job is said to lose its material top before a bit change, and what the advice then
 * says. AdviceJob builds a small project, tests add toolpaths in cutting order, ClearedFloor works
 * out the run order and the floor that each later toolpath meets, and ZZeroAdvice turns the first
 * such change into a message. The registry matters on both sides: it supplies defaults for values
 * a toolpath does not store and tells which kinds belong to a laser.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ClearedFloor.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"

using namespace quarn;

namespace {

class LaserStrategy : public ToolpathStrategy {
public:
    ToolpathKind kind() const override { return ToolpathKind("laser-cut"); }
    std::string label() const override { return "Laser cut"; }
    std::string symbol() const override { return "bolt"; }
    MachineKind machine() const override { return MachineKind::laser; }
    SpecFeatures features() const override { return {}; }
    void generate(const ToolpathInput&, MoveBuilder&, std::vector<std::string>&) const override {}
};

Tool tool(std::string name, ToolType type, double diameter) {
    Tool t;
    // Random, so two calls with the same arguments still give different tools. To use the same bit
    // twice, copy the Tool.
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    return t;
}

// A board 19 thick with one framed model and two bits. The registry knows just the laser kind, so
// values that a 3d-rough leaves unset have no default unless a test registers one.
struct AdviceJob {
    Project project;
    ToolpathRegistry registry;
    Tool endMill = tool("Flat 2 flute", ToolType::endMill, 6);
    Tool ballNose = tool("Ball 3", ToolType::ballNose, 3);
    // The link between the parts: the vector path, the placed model and the added toolpaths all
    // refer to this id, which is how a roughing finds its model.
    Uuid frame = Uuid::random();

    AdviceJob() {
        project.job.thickness = 19;
        project.job.units = Units::millimeters;
        // Keeps the toolpaths in the order they were added; true would gather them by bit.
        project.cutOrderOptions = CutOrderOptions{false};
        registry.registerStrategy(std::make_shared<LaserStrategy>());
        const auto png = HeightMap(1, 1, {0.f}).pngData().value();
        project.paths.push_back(VectorPath(frame, std::vector<Vec2>{{0, 0}, {50, 0}, {50, 50}, {0, 50}}, true));
        SurfaceDetail raised;
        raised.carve = SurfaceDetail::Carve::emboss;
        raised.height = 1.5;
        // The model's 12 and the raised detail's 1.5 add up to the 13.5 expected when the
        // background depth is 0.
        project.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frame, png, 12, "m", true, std::nullopt,
                                                              std::nullopt, {raised})};
    }
    // Appends to the end, so the order of calls is the cutting order. The result refers to the
    // stored spec, which lets a test alter it in place; copy what is needed before adding another.
    ToolpathSpec& add(const char* kind, const Tool& t, std::optional<double> background = std::nullopt,
                      const char* around = "board") {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.kind = ToolpathKind(kind);
        s.tool = t;
        s.pathIDs = {frame};
        // No value and 0 are different: without a value neither parameter is stored and the
        // registry's defaults apply, while a stored 0 means down to the model's base.
        if (background) {
            s.parameters.set("backgroundDepth", *background);
            s.parameters.set("clearAround", ParameterValue::ofString(around));
        }
        project.toolpaths.mutate().push_back(s);
        return project.toolpaths.mutate().back();
    }
    std::optional<ZZeroAdvice> advice() const { return ZZeroAdvice::evaluate(project, std::nullopt, registry); }
};

TEST(ZZeroAdvice, RoughingToBoardThenFinishing) {
    AdviceJob job;
    const Uuid rough = job.add("3d-rough", job.endMill, 8).id;
    const Uuid finish = job.add("3d-finish", job.ballNose).id;
    const auto floors = ClearedFloor::floors(job.project, job.registry);
    EXPECT_EQ(floors, (std::unordered_map<Uuid, double>{{finish, 8}}));
    // The roughing itself still starts on the original top, so it has no floor; the finish after
    // the bit change does.
    EXPECT_FALSE(ClearedFloor::floor(job.project.toolpaths->front(), job.project, job.registry));

    auto advice = job.advice();
    ASSERT_TRUE(advice);
    EXPECT_EQ(*advice, ZZeroAdvice(8, job.endMill, job.ballNose, finish, Units::millimeters));
    EXPECT_NE(rough, finish);
    EXPECT_EQ(advice->depthText(), "8 mm");
    EXPECT_EQ(advice->message(),
              "This job clears the whole board 8 mm deep with the Flat 2 flute, so the top of the material will be "
              "gone when you change to the Ball 3. Set Z zero to the machine bed, or touch the next bit off on the "
              "cleared floor and set Z to -8 mm, not 0: the floor is 8 mm below the original top.");
    EXPECT_EQ(ZZeroAdvice::headline(), "The material top will be gone before the bit change");
    EXPECT_EQ(advice->help(), "Clears with: Flat 2 flute\nThen: Ball 3");

    // Units change the text alone: the floor is still 8 mm, shown as 8 / 25.4 = 0.315 in.
    job.project.job.units = Units::inches;
    advice = job.advice();
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->depthText(), "0.315 in");

    // With zero on the machine bed, losing the material top does not disturb the next bit's Z, so
    // there is nothing to advise.
    job.project.job.zOrigin = ZOrigin::machineBed;
    EXPECT_FALSE(job.advice());
}

// A depth counts when a 3d-rough clears around the whole board. A stored background of 8 is taken
// as it is; 0 falls back to the model, 12 + 1.5 = 13.5, and without a model there is no depth to
// give.
TEST(ZZeroAdvice, WhatCountsAsClearingTheBoard) {
    struct Case {
        const char* name;
        const char* kind;
        std::optional<double> background;
        const char* around;
        bool modelFramed;
        std::optional<double> depth;
    };
    const std::vector<Case> cases = {
        {"background depth", "3d-rough", 8, "board", true, 8},
        {"model base plus emboss", "3d-rough", 0, "board", true, 13.5},
        {"model base without a model", "3d-rough", 0, "board", false, std::nullopt},
        {"around the model only", "3d-rough", 8, "model", true, std::nullopt},
        {"other kind", "pocket", 8, "board", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdviceJob job;
        ToolpathSpec& s = job.add(c.kind, job.endMill, c.background, c.around);
        // A random id matches neither the path nor the model, which leaves the roughing without a
        // model to take its base from.
        if (!c.modelFramed) s.pathIDs = {Uuid::random()};
        EXPECT_EQ(ClearedFloor::clearDepth(s, job.project, job.registry), c.depth);
        job.add("3d-finish", job.ballNose);
        // A bit change follows in every row, so advice must appear exactly when the roughing has a
        // clearing depth.
        EXPECT_EQ(job.advice().has_value(), c.depth.has_value());
    }
}

// A roughing whose defaults clear the whole board 7 mm down.
class BoardRoughing : public ToolpathStrategy {
public:
    ToolpathKind kind() const override { return ToolpathKind("3d-rough"); }
    std::string label() const override { return "Rough"; }
    std::string symbol() const override { return "cube"; }
    SpecFeatures features() const override { return {}; }
    // These defaults stand in for both unstored values: "board" makes the roughing count as a
    // clearing, and 7 is its depth.
    std::vector<ParameterDescriptor> parameters() const override {
        return {ParameterDescriptor::choice("clearAround", "Clear around", {{"off", "Off"}, {"board", "Board"}}, "board"),
                ParameterDescriptor::length("backgroundDepth", "Background", 7)};
    }
    void generate(const ToolpathInput&, MoveBuilder&, std::vector<std::string>&) const override {}
};

// Defaults come from the registry the caller passes, not the application's.
TEST(ZZeroAdvice, UnstoredValuesReadTheGivenRegistry) {
    AdviceJob job;
    job.registry.registerStrategy(std::make_shared<BoardRoughing>());
    const ToolpathSpec rough = job.add("3d-rough", job.endMill);
    const Uuid finish = job.add("3d-finish", job.ballNose).id;
    EXPECT_EQ(ClearedFloor::clearDepth(rough, job.project, job.registry), 7);
    EXPECT_EQ(ClearedFloor::floors(job.project, job.registry), (std::unordered_map<Uuid, double>{{finish, 7}}));
    // An empty registry has no defaults to offer, so the same spec no longer counts as a clearing.
    const ToolpathRegistry none;
    EXPECT_EQ(ClearedFloor::clearDepth(rough, job.project, none), std::nullopt);
    ASSERT_TRUE(job.advice());
    EXPECT_EQ(job.advice()->floor, 7);
}

// Two roughings with one bit, 5 and 9 deep, leave a floor at 9 for everything after the next
// change. The floor stays in force for later toolpaths, whether they keep the bit or change it
// again.
TEST(ZZeroAdvice, FloorsAfterTheFirstChange) {
    AdviceJob job;
    const Uuid before = job.add("profile", job.ballNose).id; // a change before any clearing records nothing
    job.add("3d-rough", job.endMill, 5);
    const Uuid deeper = job.add("3d-rough", job.endMill, 9).id; // same bit, no change yet
    const Uuid next = job.add("3d-finish", job.ballNose).id;
    const Uuid again = job.add("pocket", job.ballNose).id;
    // A copy keeps the id and differs just in its name, yet sameBit tells them apart: an equal id
    // alone does not make the same bit.
    Tool renamed = job.ballNose;
    renamed.name = "Ball 3 worn";
    const Uuid altered = job.add("pocket", renamed).id;
    job.add("laser-cut", tool("Blue", ToolType::endMill, 0.1)); // laser strategy: never in the order
    job.add("profile", tool("Diode", ToolType::laser, 0.1));

    const auto order = ClearedFloor::runOrder(job.project, job.registry);
    // Eight were added and two drop out, one for its laser strategy and one for its laser tool.
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(ClearedFloor::floors(order, job.project, job.registry),
              (std::unordered_map<Uuid, double>{{next, 9}, {again, 9}, {altered, 9}}));
    EXPECT_NE(before, deeper);

    const auto advice = job.advice();
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->floor, 9);
    // Three toolpaths meet the floor, and the advice names the first of them.
    EXPECT_EQ(advice->toolpathID, next);
    EXPECT_FALSE(ClearedFloor::sameBit(job.ballNose, renamed));
    EXPECT_TRUE(ClearedFloor::sameBit(job.ballNose, job.ballNose));
}

TEST(ZZeroAdvice, RunOrderGathersToolpathsByBitWhenAsked) {
    AdviceJob job;
    // In the order added, the pocket would come after the finish and need a second change, back to
    // the end mill.
    job.project.cutOrderOptions = CutOrderOptions{true};
    const Uuid rough = job.add("3d-rough", job.endMill, 6).id;
    const Uuid finish = job.add("3d-finish", job.ballNose).id;
    const Uuid pocket = job.add("pocket", job.endMill).id;

    std::vector<Uuid> ids;
    for (const ToolpathSpec& s : ClearedFloor::runOrder(job.project, job.registry)) ids.push_back(s.id);
    // The pocket keeps the roughing bit in the spindle, so only the finish meets the floor.
    EXPECT_EQ(ids, (std::vector<Uuid>{rough, pocket, finish}));
    EXPECT_EQ(ClearedFloor::floors(job.project, job.registry), (std::unordered_map<Uuid, double>{{finish, 6}}));
    const auto advice = job.advice();
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->toolpathID, finish);
}

TEST(ZZeroAdvice, AClearingOnANewBitIsItselfTheChange) {
    AdviceJob job;
    Tool other = tool("Flat 8", ToolType::endMill, 8);
    job.add("3d-rough", job.endMill, 7);
    // Same depth and type as the first roughing but another bit, so the material top is already
    // gone when this one is fitted.
    job.add("3d-rough", other, 7);
    const Uuid next = job.add("3d-finish", job.ballNose).id;
    // The second roughing is already after a change and so has a floor entry itself.
    const auto advice = job.advice();
    ASSERT_TRUE(advice);
    // The advice pairs the bit that cleared first with the one that follows it, not with the ball
    // nose at the end.
    EXPECT_EQ(advice->clearingTool, job.endMill);
    EXPECT_NE(advice->toolpathID, next);
    EXPECT_EQ(advice->nextTool, other);
}

} // namespace
