/*
 * Checks how a finishing pass relies on the roughing cut before it. ReliefStock finds the roughing
 * with the same path selection, decides from the run order, layers and export ticks whether it is
 * really cut earlier, and describes the height of the stock it leaves as a ceiling. The generator
 * uses that for warnings and for how far rapids may descend. StockDesign builds the project, and
 * run generates one toolpath from it. What counts is the project at the moment of the call, so
 * tests add, swap or alter toolpaths before they generate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Relief/Relief3DDetailStrategy.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Relief/ReliefStock.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "ReliefFixture.h"

using namespace quarn;
using quarn::testing::Design;

namespace {

struct StockDesign {
    Design d;
    Uuid frame;
    explicit StockDesign(double depth = 6, std::vector<SurfaceDetail> details = {},
                         std::function<float(std::int64_t, std::int64_t)> f = {}) {
        d.project.job.width = 60;
        d.project.job.height = 40;
        d.project.job.thickness = 20;
        d.project.job.units = Units::millimeters;
        // The default heights run from 0.5 to 1, so the surface goes down only half of the given
        // depth: 3 mm for a model of 6.
        if (!f) f = [](auto c, auto) { return 0.5f + 0.5f * static_cast<float>(c) / 39.f; };
        frame = d.addModel(quarn::testing::mapOf(40, 20, f), {10, 10, 30, 20}, depth, std::move(details));
    }
    ToolpathSpec spec(const std::string& kind, ToolType type = ToolType::ballNose, double diameter = 3,
                      std::string name = "Bit") const {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.kind = ToolpathKind(kind);
        s.tool = quarn::testing::bit(type, diameter, 90, 0, std::move(name));
        s.tool.stepdown = 2;
        s.tool.stepover = 0.4;
        s.tool.feedRate = 1000;
        s.tool.plungeRate = 300;
        s.pathIDs = {frame};
        return s;
    }
    // Returns a reference into the project's toolpath list. A later add can move the list's
    // storage, which is why the tests copy the result instead of holding on to it.
    ToolpathSpec& add(ToolpathSpec s) {
        d.project.toolpaths.mutate().push_back(std::move(s));
        return d.project.toolpaths.mutate().back();
    }
};

struct Generated {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
    std::string error;
};

// Uses a new GenerationContext for each call, so runs share no state through it. Cancellation is
// not a ToolpathError here and would pass through to the test.
Generated run(const ToolpathSpec& s, const Project& p) {
    Generated g;
    try {
        const auto r = ToolpathGenerator::generate(s, p, ToolpathRegistry::shared(), std::make_shared<GenerationContext>());
        g.moves = r.moves.toVector();
        g.warnings = r.warnings;
    } catch (const ToolpathError& e) {
        g.error = e.what();
    }
    return g;
}

} // namespace

TEST(ReliefStock, WhichRoughingIsCutBefore) {
    const auto& registry = ToolpathRegistry::shared();
    // The change function edits the roughing before it is copied into the project, so later edits
    // to the local spec would have no effect there.
    struct Case {
        const char* name;
        std::function<void(StockDesign&, ToolpathSpec&)> change;
        bool before;
    };
    const Case cases[] = {
        {"ticked, earlier", [](StockDesign&, ToolpathSpec&) {}, true},
        {"unticked", [](StockDesign&, ToolpathSpec& r) { r.exportEnabled = false; }, false},
        {"on a layer that is not output",
         [](StockDesign& sd, ToolpathSpec& r) {
             const Uuid off = sd.d.project.addLayer("Off");
             for (auto& l : sd.d.project.layers.mutate())
                 if (l.id == off) l.output = false;
             r.layerID = off;
         },
         false},
        {"a layer id naming no layer", [](StockDesign&, ToolpathSpec& r) { r.layerID = Uuid::random(); }, true},
        {"cut after",
         [](StockDesign& sd, ToolpathSpec&) {
             // Called again once both are in: the roughing moves behind the finishing.
             auto& list = sd.d.project.toolpaths.mutate();
             // On the first call the list is still empty and nothing happens. The swap takes place
             // on the second call, when both toolpaths are stored.
             if (list.size() == 2) std::swap(list[0], list[1]);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StockDesign sd;
        ToolpathSpec r = sd.spec("3d-rough", ToolType::endMill, 6);
        ToolpathSpec f = sd.spec("3d-finish");
        c.change(sd, r);
        sd.add(r);
        sd.add(f);
        if (std::string(c.name) == "cut after") c.change(sd, r);
        const auto found = ReliefStock::roughing(f, sd.d.project, registry);
        EXPECT_EQ(found.has_value(), c.before);
        // sameModelRoughing ignores whether and when the roughing is cut, while roughing demands
        // that it comes first. The difference lets the program tell a missing roughing from one
        // that is unticked or in the wrong place.
        ASSERT_TRUE(ReliefStock::sameModelRoughing(f, sd.d.project));
        EXPECT_EQ(ReliefStock::sameModelRoughing(f, sd.d.project)->id, r.id);
    }
    // One extra path is another selection.
    StockDesign sd;
    ToolpathSpec r = sd.spec("3d-rough", ToolType::endMill, 6);
    // Selections are compared as a whole: the shared frame is not enough once the roughing also
    // names a box.
    r.pathIDs.push_back(sd.d.addBox(0, 0, 5, 5));
    sd.add(r);
    EXPECT_FALSE(ReliefStock::roughing(sd.spec("3d-finish"), sd.d.project, registry));
}

TEST(ReliefStock, LasersNeverInTheRunOrderAndTheSpecIsAlways) {
    StockDesign sd;
    // The laser toolpath is stored first, so its absence from the order cannot be due to its
    // position.
    ToolpathSpec laser = sd.spec("laser-cut");
    laser.tool = Tool::laser("Diode", "diode", 1000, 1000, 0.1);
    sd.add(laser);
    const ToolpathSpec r = sd.add(sd.spec("3d-rough", ToolType::endMill, 6));
    const ToolpathSpec f = sd.spec("3d-finish");  // not in the project yet
    // A spec that is not in the project yet is placed at the end, as if it were about to be added.
    // The roughing already stored therefore counts as cut before it.
    const auto order = ReliefStock::runOrder(f, sd.d.project, ToolpathRegistry::shared());
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].id, r.id);
    EXPECT_EQ(order[1].id, f.id);
    EXPECT_TRUE(ReliefStock::cutsBefore(r, f, sd.d.project, ToolpathRegistry::shared()));
    EXPECT_FALSE(ReliefStock::cutsBefore(f, r, sd.d.project, ToolpathRegistry::shared()));
    // The laser is not part of the run order, so it cannot come before anything in it.
    EXPECT_FALSE(ReliefStock::cutsBefore(laser, f, sd.d.project, ToolpathRegistry::shared()));
}

TEST(ReliefStock, CeilingQueries) {
    // A flat model at the material top, 2 mm deep, over 10..30 x 10..20.
    std::vector<ReliefSurface::Entry> entries;
    entries.emplace_back(quarn::testing::flat(40, 20, 0.5f), Rect2{10, 10, 30, 20}, 2.0,
                         std::vector<ReliefSurface::DetailField>{});
    const ReliefSurface surface(std::move(entries));
    ReliefStock::Ceiling c;
    // The ceiling holds a plain pointer, so the surface has to outlive it.
    c.surface = &surface;
    c.modelOffset = 0.5;
    c.board = {0, 0, 60, 40};
    c.reach = 1;
    c.rise = 0.2;
    c.spacing = 0.25;
    // The model is at -1: -1 + 0.5 + 0.2 + 0.05.
    EXPECT_NEAR(*c.ceiling({20, 15}, 1), -0.25, 1e-6);
    // Off the model with no floor: the stock there was never cut.
    EXPECT_FALSE(c.ceiling({11, 15}, 1));
    c.floor = -3;
    // With a floor both heights count and the higher one wins: the model's -0.25 over the floor's
    // -2.75.
    EXPECT_NEAR(*c.ceiling({11, 15}, 1), -0.25, 1e-6);
    // The floor gets the rise of 0.2 and the extra 0.05 but not the model's offset, giving -2.75.
    EXPECT_NEAR(*c.ceiling({5, 5}, 1), -3 + 0.25, 1e-6);
    EXPECT_FALSE(c.ceiling({0.5, 5}, 1));  // the disc leaves the board
    // Above the top: exactly 0.
    c.modelOffset = 2;
    // The sum would be -1 + 2 + 0.25 = 1.25, but stock cannot stand above the material's top, so
    // the result is limited to 0.
    EXPECT_EQ(*c.ceiling({20, 15}, 1), 0.0);
    // A boundary that the disc leaves.
    c.boundary = {quarn::testing::box(15, 12, 25, 18)};
    // Holds the bounding rectangle of the loop above and has to be set along with it.
    c.boxes = {Rect2{15, 12, 25, 18}};
    c.modelOffset = 0;
    EXPECT_NEAR(*c.ceiling({20, 15}, 1), -1 + 0.25, 1e-6);
    // This centre is 1 mm from the boundary's left edge at 15. Stock outside the boundary was not
    // cut by the roughing, so no ceiling can be given.
    EXPECT_FALSE(c.ceiling({16, 15}, 1));
    // The same answer with one worker and with many.
    const auto at = [&](int w) { return quarn::testing::withWorkers(w, [&] { return c.ceiling({20, 15}, 2.5); }); };
    EXPECT_EQ(at(1), at(8));
}

TEST(ReliefStock, RoughingCeilingFields) {
    StockDesign sd(6);
    ToolpathSpec r = sd.spec("3d-rough", ToolType::endMill, 6);
    // The roughing stores no floor depth, so the default of 0 applies and the floor below is
    // expected at the model's base.
    r.parameters.set("clearAround", "board");
    r.parameters.set("allowance", 0.75);
    sd.add(r);
    const ToolpathSpec f = sd.spec("3d-finish");
    const ReliefSurface surface(sd.d.project, {sd.frame});
    const auto c = ReliefStock::roughingCeiling(f, surface, sd.d.project, ToolpathRegistry::shared());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->modelOffset, 0.75);
    EXPECT_DOUBLE_EQ(*c->floor, -surface.modelDepth());
    EXPECT_EQ(c->rise, 0);  // a flat end mill leaves no cusp
    // For a cell size of 0.5 this comes to 0.5 + 1.2 + 3 = 4.7, the last term being the radius of
    // the 6 mm end mill.
    EXPECT_DOUBLE_EQ(c->reach, std::max(std::min(1.0, surface.cellSize), 0.1) + 1.2 + 3);
    // The project holds no finishing toolpath, so there is no earlier finishing to take a ceiling
    // from.
    EXPECT_FALSE(ReliefStock::finishingCeiling(f, surface, sd.d.project, ToolpathRegistry::shared()));
}

TEST(ReliefFinishing, Warnings) {
    const std::string first = "Run a 3D Roughing toolpath first: the finishing pass alone would cut up to ";
    struct Case {
        double depth;
        bool roughing, after;
        std::optional<std::string> expected;
    };
    // The limit is 3 mm and inclusive: a model of 3 passes without a roughing and 3.01 warns. The
    // depth named is the model's own, not that of its lowest cell, which with the default heights
    // lies only half as deep.
    const Case cases[] = {
        {3, false, false, std::nullopt},
        {3.01, false, false, first + "3.01 mm deep."},
        {6, true, true,
         "The 3D Roughing on this model is unticked, on a layer that isn't output, or cut after this pass: the "
         "finishing pass alone would cut up to 6.00 mm deep. Tick it and cut it first."},
        {6, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        StockDesign sd(c.depth);
        const ToolpathSpec f = sd.spec("3d-finish");
        if (c.roughing) sd.add(sd.spec("3d-rough", ToolType::endMill, 6));
        sd.add(f);
        if (c.after) {
            auto& list = sd.d.project.toolpaths.mutate();
            // Puts the finishing first, so the roughing exists but is cut too late. That calls for
            // the second message instead of the advice to add a roughing.
            std::swap(list[0], list[1]);
        }
        const auto g = run(f, sd.d.project);
        ASSERT_EQ(g.error, "");
        const auto it = std::find_if(g.warnings.begin(), g.warnings.end(),
                                     [](const std::string& w) { return w.find("3D Roughing") != std::string::npos; });
        if (c.expected) {
            ASSERT_NE(it, g.warnings.end());
            EXPECT_EQ(*it, *c.expected);
        } else {
            // The streamed *it is evaluated only when the check fails, and then the iterator does
            // point at a warning.
            EXPECT_EQ(it, g.warnings.end()) << *it;
        }
    }
}

TEST(ReliefFinishing, FloorWarningInItsThreeForms) {
    const std::string head = "The floor round the model is 6.00 mm deep, but the 3D Roughing ";
    const std::string tail = ": the ball nose would cut the band round its foot in one pass. Set the 3D Roughing's "
                             "Clear around to Whole board with the same Floor depth.";
    struct Case {
        std::string around;
        double roughDepth;
        std::optional<std::string> x;
    };
    // The finishing wants a floor at 6 mm. A roughing to 4 mm leaves 2 mm for the ball nose, a
    // depth of 0 means the model's base at the same 6 mm, and a roughing that is off leaves the
    // surroundings untouched.
    const Case cases[] = {
        {"board", 4, "clears it only 4.00 mm deep"},
        {"board", 0, std::nullopt},  // the model's base, 6 mm
        {"off", 0, "doesn't clear around the model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.around);
        StockDesign sd(6);
        ToolpathSpec r = sd.spec("3d-rough", ToolType::endMill, 6);
        r.parameters.set("clearAround", c.around);
        r.parameters.set("backgroundDepth", c.roughDepth);
        sd.add(r);
        ToolpathSpec f = sd.spec("3d-finish");
        f.parameters.set("clearAround", "board");
        f.parameters.set("backgroundDepth", 6.0);
        sd.add(f);
        const auto g = run(f, sd.d.project);
        ASSERT_EQ(g.error, "");
        const auto it = std::find_if(g.warnings.begin(), g.warnings.end(),
                                     [](const std::string& w) { return w.starts_with("The floor round"); });
        if (c.x) {
            ASSERT_NE(it, g.warnings.end());
            EXPECT_EQ(*it, head + *c.x + tail);
        } else {
            EXPECT_EQ(it, g.warnings.end());
        }
    }
}

TEST(ReliefFinishing, VBitWarnsAndStillCuts) {
    // A depth of 3 mm is the most that needs no roughing, so that warning stays away and the V-bit
    // message is the first in the list.
    StockDesign sd(3);
    const ToolpathSpec f = sd.spec("3d-finish", ToolType::vBit, 6, "Vee");
    const auto g = run(f, sd.d.project);
    ASSERT_EQ(g.error, "");
    ASSERT_FALSE(g.warnings.empty());
    EXPECT_EQ(g.warnings[0], "A ball-nose bit gives a much smoother 3D finish than \u201CVee\u201D.");
    EXPECT_TRUE(std::any_of(g.moves.begin(), g.moves.end(), [](const Move& m) { return m.kind == MoveKind::feed; }));
}

TEST(ReliefFinishing, HopsComeDownToTheRoughingStockOnlyWithinOneFile) {
    // Two low models 5 mm apart on a board the roughing clears: the finishing
    // lifts between them and comes down over the roughing's stock.
    const auto low = [](std::int64_t, std::int64_t) { return 0.4f; };
    for (const bool sameBit : {false, true}) {
        SCOPED_TRACE(sameBit);
        StockDesign sd(6, {}, low);
        const Uuid second = sd.d.addModel(quarn::testing::mapOf(40, 20, low), {35, 10, 50, 20}, 6);
        ToolpathSpec r = sd.spec("3d-rough", ToolType::ballNose, 3);
        // Only the tool is replaced, so both rounds have the same selection and floor and differ
        // in whether the bit changes between the two toolpaths.
        if (!sameBit) r.tool = sd.spec("3d-rough", ToolType::endMill, 3).tool;
        r.pathIDs.push_back(second);
        r.parameters.set("clearAround", "board");
        sd.add(r);
        ToolpathSpec f = sd.spec("3d-finish");
        if (sameBit) f.tool = r.tool;  // the very same bit, so both stay in one file
        f.pathIDs.push_back(second);
        f.parameters.set("clearAround", "off");
        f.parameters.set("rasterDirection", "y");  // the first model's passes end 5 mm from the second's
        sd.add(f);
        const auto g = run(f, sd.d.project);
        ASSERT_EQ(g.error, "");
        double lowest = 1e9;
        // Rapids alone are examined, since feed moves go down to the model in both rounds.
        for (const Move& m : g.moves)
            if (m.kind == MoveKind::rapid) lowest = std::min(lowest, m.to.z);
        if (sameBit) {
            // The models' tops at -3.6, the allowance and the ball's cusp above them.
            EXPECT_LT(lowest, -2);
            // With the tops at -3.6, the default allowance of 0.5 puts the roughing's stock at
            // -3.1 or higher. A rapid below that would run into material.
            EXPECT_GT(lowest, -3.6 + 0.5);
        } else {
            // With different bits the rapids may not count on the roughing's stock and stay at 0.5
            // or more above the material's top.
            EXPECT_GE(lowest, 0.5 - 1e-9);
        }
    }
}

TEST(ReliefFinishing, SameMovesAtAnyWorkerCountAndCancellationLeavesNoResult) {
    StockDesign sd(6);
    sd.add(sd.spec("3d-rough", ToolType::endMill, 6));
    ToolpathSpec f = sd.spec("3d-finish");
    f.parameters.set("rasterDirection", "xy");
    sd.add(f);
    for (const ToolpathSpec& s : {sd.d.project.toolpaths->at(0), f}) {
        std::vector<Move> first;
        // The 0 leaves the budget's own worker count in place. The first run is the reference the
        // others must match move for move.
        for (const int workers : {1, 2, 0}) {
            ComputeBudget budget = ComputeBudget::mac();
            if (workers) budget.parallelWorkers = workers;
            const auto r = ToolpathGenerator::generate(s, sd.d.project, ToolpathRegistry::shared(),
                                                       std::make_shared<GenerationContext>(budget));
            if (first.empty()) first = r.moves.toVector();
            else EXPECT_EQ(r.moves, first) << s.kind.rawValue << " at " << workers;
        }
        auto ctx = std::make_shared<GenerationContext>();
        // Cancelled before generation starts, so the call must end in an exception and cannot hand
        // back a partial toolpath.
        ctx->cancel();
        EXPECT_THROW(ToolpathGenerator::generate(s, sd.d.project, ToolpathRegistry::shared(), ctx), CancellationError);
    }
}

namespace {

// The roughing as a registry might declare it, clearing the whole board unless a
// toolpath says otherwise.
class BoardClearingRoughing : public Relief3DRoughingStrategy {
public:
    // Starts from the base list and changes one default, so the other parameters keep their usual
    // values and a differing result can be traced to this one.
    std::vector<ParameterDescriptor> parameters() const override {
        auto all = Relief3DRoughingStrategy::parameters();
        for (ParameterDescriptor& d : all)
            if (d.key == "clearAround") d.defaultValue = ParameterValue::ofString("board");
        return all;
    }
};

} // namespace

// Values a toolpath does not store come from the registry the generation is
// given: under it the roughing clears the board, so the finishing after it
// feeds its first descent instead of rapiding down onto a floor it cannot see.
TEST(ReliefStock, UnstoredValuesReadTheGivenRegistry) {
    StockDesign sd;
    // Neither spec stores clearAround, so its value comes from the descriptor's default in
    // whichever registry is passed.
    sd.add(sd.spec("3d-rough", ToolType::endMill, 6, "End mill 6"));
    const ToolpathSpec finish = sd.add(sd.spec("3d-finish", ToolType::ballNose, 3, "Ball 3"));
    ToolpathRegistry given;
    // The registry starts out empty, and both kinds used by the project are registered in it
    // before generation.
    given.registerStrategy(std::make_shared<BoardClearingRoughing>());
    given.registerStrategy(std::make_shared<Relief3DFinishingStrategy>());

    // Takes the first move's height as the safe height and returns the kind of the first move that
    // goes below it. The margin of 1e-9 keeps rounding from passing as a descent.
    const auto firstDescent = [&](const ToolpathRegistry& registry) {
        const auto r = ToolpathGenerator::generate(finish, sd.d.project, registry, std::make_shared<GenerationContext>());
        // The move that leaves the safe height first.
        const double safe = r.moves.front().to.z;
        for (const Move& m : r.moves)
            if (m.to.z < safe - 1e-9) return m.kind;
        // ADD_FAILURE records the failure without leaving the lambda, which still has to return a
        // value. The fatal ASSERT macros cannot be used in a function that returns one.
        ADD_FAILURE() << "no descent";
        return MoveKind::rapid;
    };
    // The finishing is the same in both calls, and only the registry differs. This shows that the
    // roughing's default is read from the registry passed in and not from the shared one.
    EXPECT_EQ(firstDescent(given), MoveKind::plunge);
    EXPECT_EQ(firstDescent(ToolpathRegistry::shared()), MoveKind::rapid);
}
