/*
 * Generates flat end mill clearance toolpaths for V-carves, inlays and pockets, then checks their
 * pass depths, messages, distance from the V walls and repeatability. A parent spec is built first
 * and AreaClearanceStrategy::make derives the clearance from it, so the parent has to be complete
 * by then. Most tests call runStrategy directly and hand it the parent in a separate list, because
 * the clearance finds its parent by ID. The ridge test and the last cancellation checks go through
 * ToolpathGenerator with a whole Project instead. Depths are positive in the specs, while Z in the
 * moves and the simulated stock is negative below the top.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Simulation/StockSimulator.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"
#include "CarveCheck.h"
#include "VCarveFixture.h"
#include "ToolpathsTestSupport.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

ToolpathSpec inlayParent(const std::string& part) { return inlaySpec(part, vBit(60, 12, 2.5)); }

// A T as bold lettering: 40 wide, 36 tall, 12 mm strokes.
const Outline tee{{{0, 24}, {0, 36}, {40, 36}, {40, 24}, {26, 24}, {26, 0}, {14, 0}, {14, 24}}};
// Reverses each loop without looking at its winding, so the result is counter-clockwise just for
// clockwise input such as `tee`. The argument is a copy, which leaves `tee` itself as it was.
Outline counterClockwise(Outline o) {
    for (auto& l : o) std::reverse(l.begin(), l.end());
    return o;
}

} // namespace

TEST(AreaClearance, Requirements) {
    const AreaClearanceStrategy s;
    EXPECT_EQ(s.kind().rawValue, "area-clearance");
    EXPECT_EQ(s.label(), "Clearance");
    EXPECT_TRUE(s.isCompanion());
    EXPECT_EQ(s.features().rawValue, 0u);
    EXPECT_TRUE(s.parameters().empty());
    auto c = AreaClearanceStrategy::make(specOf("vcarve", vBit(60, 12)), endMill(6), "Inlay plug");
    EXPECT_EQ(s.exportFile(c), std::optional<std::string>("Inlay plug"));
    c.parameters.set("board", "");
    EXPECT_EQ(s.exportFile(c), std::nullopt);
    // A number under "board" is not a file name, so it must read as no export file instead of
    // being turned into text.
    c.parameters.set("board", 4.0);
    EXPECT_EQ(s.exportFile(c), std::nullopt);
    EXPECT_EQ(s.defaultSpec("c", endMill(6), {}, millimetreJob()).cutDepth, 0);
}

TEST(AreaClearance, PassDepthsFollowTheParent) {
    const Tool mill = endMill(6, 2);
    // The 12 mm bit has a radius of 6 and a half angle of 30 degrees, so its cone reaches full
    // width at 6 / 0.577 = 10.392 mm. A V-carve with cut depth 0 is expected to clear down to that
    // depth.
    const double full = 6 / tan30;
    EXPECT_NEAR(full, 10.392, 1e-3);
    auto pocket = specOf("pocket", endMill(3), 7);
    pocket.startDepth = 1;
    // From 1 to 7 in four passes is 1.5 mm each, giving 2.5, 4, 5.5 and 7. The mill's own 2 mm
    // would need just three passes, so this case shows that the parent's start depth and pass
    // count win.
    pocket.parameters.set("passCount", 4);
    struct Case {
        const char* name;
        ToolpathSpec parent;
        std::vector<double> expected;
    };
    // The plug is cleared to 9, which is the pocket's 5 plus the extra 4. A profile can't have a
    // clearance, and that shows as an empty list here, not as an exception.
    const Case cases[] = {
        {"V-carve to the full depth", specOf("vcarve", vBit(60, 12), 0), ToolpathGenerator::passDepths(0, full, 2)},
        {"V-carve with a flat depth", specOf("vcarve", vBit(60, 12), 3), ToolpathGenerator::passDepths(0, 3, 2)},
        {"inlay pocket", inlayParent("pocket"), ToolpathGenerator::passDepths(0, 5, 2)},
        {"inlay plug, 4 deeper", inlayParent("plug"), ToolpathGenerator::passDepths(0, 9, 2)},
        {"pocket with its start and pass count", pocket, {2.5, 4, 5.5, 7}},
        {"profile", specOf("profile", endMill(3), 6), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = AreaClearanceStrategy::passDepths(c.parent, mill);
        // The sizes have to match before the loop, which indexes `expected` by the length of `got`
        // and would otherwise read past its end.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-9);
    }
}

TEST(AreaClearance, ErrorsAndWarnings) {
    const auto vParent = specOf("vcarve", vBit(60, 12), 3);
    auto ball = endMill(6);
    ball.type = ToolType::ballNose;
    ball.name = "Ball";
    auto badLink = AreaClearanceStrategy::make(vParent, endMill(6), std::nullopt);
    // The parent is still handed over in this case, so the error can come from nothing but the
    // unreadable link.
    badLink.parameters.set("clearFor", "not-a-uuid");
    const auto profile = specOf("profile", endMill(3));
    auto endMillInlay = inlayParent("pocket");
    // Swapping the tool afterwards keeps the parent an inlay, so the run gets past the check for
    // supported kinds and fails on the missing V-bit.
    endMillInlay.tool = endMill(3);
    struct Case {
        const char* name;
        ToolpathSpec clearance;
        std::vector<ToolpathSpec> others;
        Outline loops;
        std::string message;
    };
    const Case cases[] = {
        {"parent deleted", AreaClearanceStrategy::make(vParent, endMill(6), std::nullopt), {}, tee,
         "The toolpath this clearance was for has been deleted."},
        {"link not a UUID", badLink, {vParent}, tee, "The toolpath this clearance was for has been deleted."},
        {"not a flat bit", AreaClearanceStrategy::make(vParent, ball, std::nullopt), {vParent}, tee,
         "Clearing needs a flat end mill; \u201cBall\u201d is a Ball Nose."},
        {"no closed shapes", AreaClearanceStrategy::make(vParent, endMill(6), std::nullopt), {vParent}, {},
         "This toolpath needs closed vectors."},
        {"inlay without a V-bit", AreaClearanceStrategy::make(endMillInlay, endMill(6), std::nullopt), {endMillInlay},
         tee, "The inlay needs a V-bit."},
        {"unsupported parent", AreaClearanceStrategy::make(profile, endMill(6), std::nullopt), {profile}, tee,
         "A clearance bit can't be used with this kind of toolpath."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is compared as well as the type, hence a catch block instead of
        // EXPECT_THROW. A run that returns normally lands on ADD_FAILURE, since otherwise the case
        // would pass unnoticed.
        try {
            runStrategy(AreaClearanceStrategy(), c.clearance, c.loops, {}, c.others);
            ADD_FAILURE() << "no error";
        } catch (const ToolpathError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }

    // Shapes narrower than 2 (r + 0.1): a warning and no moves.
    auto mill = endMill(6);
    // The warning quotes the tool's name, so the expected text below depends on this one.
    mill.name = "Six";
    const auto clearance = AreaClearanceStrategy::make(vParent, mill, std::nullopt);
    // The 6 mm mill needs 2 (3 + 0.1) = 6.2 mm. A width of 6.15 would admit the bare bit but not
    // its 0.1 mm margin on both sides.
    const Carved narrow = runStrategy(AreaClearanceStrategy(), clearance, {box(0, 0, 50, 6.15)}, {}, {vParent});
    EXPECT_TRUE(narrow.moves.empty());
    EXPECT_EQ(narrow.warnings, std::vector<std::string>{"No part of these shapes is wide enough for \u201cSix\u201d to "
                                                        "clear; the V-bit does it all. Try a smaller end mill."});
    // A limit beyond the material warns.
    const Carved deep = runStrategy(AreaClearanceStrategy(), clearance, tee, {}, {vParent}, millimetreJob(2));
    // The parent cuts 3 mm in a job 2 mm thick, which gives the 1.00 mm in the message. The list
    // must hold something before its first entry is read.
    ASSERT_FALSE(deep.warnings.empty());
    EXPECT_TRUE(deep.warnings[0].starts_with("Cut depth 3.00 mm is 1.00 mm deeper"));
}

TEST(AreaClearance, EndMillKeepsClearOfTheVWalls) {
    // `loops` is what the strategy receives and `outline` is what the moves are measured against.
    // They differ for the plug, whose carved shape comes from plugLoops. `gap` is the depth at
    // which the sloping wall starts to push the mill away from the outline.
    struct Case {
        const char* name;
        ToolpathSpec parent;
        Outline outline;  // what the V-bit carves
        double gap;
        Outline loops;    // the design
    };
    const Outline shapes = counterClockwise(tee);
    const Case cases[] = {
        {"V-carve, full depth", specOf("vcarve", vBit(60, 12), 0), shapes, 0, shapes},
        {"V-carve, flat 3", specOf("vcarve", vBit(60, 12), 3), shapes, 0, shapes},
        {"inlay pocket", inlayParent("pocket"), shapes, 0, shapes},
        {"inlay plug", inlayParent("plug"), VCarveInlayStrategy::plugLoops(inlayParent("plug"), shapes), 4, shapes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clearance = AreaClearanceStrategy::make(c.parent, endMill(4, 1.5), std::nullopt);
        const Carved r = runStrategy(AreaClearanceStrategy(), clearance, c.loops, {}, {c.parent});
        ASSERT_FALSE(r.moves.empty());
        // The last argument is the radius of the 4 mm mill. At depth 5 with no gap, its centre
        // must stay 5 * 0.577 + 2 + 0.08 = 4.97 mm inside the outline, which still fits in a
        // stroke with a half width of 6.
        const auto g = endMillGouges(r.moves, c.outline, tan30, c.gap, 2);
        EXPECT_EQ(g.failures, 0) << g.first.x << "," << g.first.y << "," << g.first.z << " worst " << g.worst;
        // Starts at the top of the stock and goes down with the moves, so a run that never cuts
        // leaves 0 and fails the last check.
        double deepest = 0;
        for (const Move& m : r.moves) deepest = std::min(deepest, m.to.z);
        // The deepest pass whose level still fits in the 12 mm strokes.
        EXPECT_LE(-deepest, AreaClearanceStrategy::passDepths(c.parent, endMill(4, 1.5)).back() + 1e-9);
        // Staying shallow would satisfy the gouge check easily, so the mill must also get deeper
        // than its 1.5 mm pass.
        EXPECT_GT(-deepest, 1.5);
    }
}

TEST(AreaClearance, VCarveAndClearanceLeaveNoTallRidges) {
    // The V-carve and its clearance through the generator, cut together in the stock simulator.
    Project project(millimetreJob(12), {}, {});
    project.job.width = 60;
    project.job.height = 50;
    const Outline outline{box(10, 10, 50, 40)};
    const Uuid pathID = Uuid::random();
    project.paths.push_back(VectorPath(pathID, PathCurve::polyline(outline[0], true), true));
    auto vcarve = specOf("vcarve", vBit(60, 12), 3);
    // Set before the clearance is made, because make copies the path IDs from its parent.
    vcarve.pathIDs = {pathID};
    vcarve.vStepover = 0.5;
    auto clearance = AreaClearanceStrategy::make(vcarve, endMill(6, 1.5), std::nullopt);
    project.toolpaths.mutate() = {clearance, vcarve};
    const auto context = contextWith(0);
    StockSimulator sim(project.job, 2'000'000);
    // Both results cut the same stock one after the other, so the heights read below are what the
    // two tools leave together.
    for (const auto& spec : {clearance, vcarve}) {
        const auto result = ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared(), context);
        ASSERT_FALSE(result.moves.empty()) << spec.name;
        sim.apply(result);
    }
    const double cell = sim.cellSize();
    // Neighbouring V passes 0.5 mm apart leave a ridge of 0.25 / tan30 = 0.43 mm between them. The
    // second term allows for the tip passing up to one cell away from a sampled node.
    const double ridge = 0.5 / (2 * tan30) + cell / tan30;
    // At 3 mm deep the wall reaches 3 * tan30 = 1.73 mm in from the outline. Nodes closer than
    // that, plus one cell, lie on the slope and can't be held to the floor height.
    const double edge = 3 * tan30 + cell;
    int floorNodes = 0;
    for (int j = 0; j < sim.ny(); ++j)
        for (int i = 0; i < sim.nx(); ++i) {
            const Vec2 p{i * cell, j * cell};
            if (!insideOutline(p, outline) || outlineDistance(p, outline) <= edge) continue;
            ++floorNodes;
            // The assertion ends the test at the first high node, so one bad area doesn't report
            // thousands of failures.
            ASSERT_LE(sim.height(i, j), -3 + ridge) << p.x << "," << p.y;
        }
    // Guards the filter above: if it skipped nearly every node, the height check would pass
    // without having tested anything.
    EXPECT_GT(floorNodes, 1000);
}

TEST(AreaClearance, SameAtEveryWorkerCountAndCancelledWhole) {
    const Outline shapes = counterClockwise(tee);
    const auto vcarve = specOf("vcarve", vBit(60, 12, 2), 0);
    const auto plug = inlayParent("plug");
    const auto clearance = AreaClearanceStrategy::make(plug, endMill(4, 1.5), std::nullopt);
    // The strategy is held through its base type so that different kinds share one table. `others`
    // carries the parent that the plug clearance has to look up, and is empty for the rest.
    struct Job {
        const char* name;
        std::shared_ptr<ToolpathStrategy> strategy;
        ToolpathSpec spec;
        std::vector<ToolpathSpec> others;
    };
    const Job jobs[] = {
        {"V-carve", std::make_shared<VCarveStrategy>(), vcarve, {}},
        {"inlay plug", std::make_shared<VCarveInlayStrategy>(), plug, {}},
        {"plug clearance", std::make_shared<AreaClearanceStrategy>(), clearance, {plug}},
        // Many ring levels, contoured side by side and merged in level order.
        {"pocket", std::make_shared<PocketStrategy>(), specOf("pocket", endMill(2, 1.5, 0.3), 3), {}},
    };
    for (const Job& j : jobs) {
        SCOPED_TRACE(j.name);
        // The run with one worker is the reference. The later runs must equal it as a whole, so
        // merging partial results in the order in which workers finish would fail here.
        const Carved one = runStrategy(*j.strategy, j.spec, shapes, {}, j.others, millimetreJob(), contextWith(1));
        // Two empty results are equal too, so the comparison means something only once there are
        // moves.
        ASSERT_FALSE(one.moves.empty());
        EXPECT_EQ(runStrategy(*j.strategy, j.spec, shapes, {}, j.others, millimetreJob(), contextWith(2)), one);
        EXPECT_EQ(runStrategy(*j.strategy, j.spec, shapes, {}, j.others, millimetreJob(), contextWith(0)), one);

        const auto cancelled = contextWith(0);
        // Cancelled before the run starts: the strategy must throw, not return an empty or partial
        // result that could pass for a finished one.
        cancelled->cancel();
        EXPECT_THROW(runStrategy(*j.strategy, j.spec, shapes, {}, j.others, millimetreJob(), cancelled),
                     CancellationError);
    }

    // Cancelled while carving, through the generator: an error, no result.
    Project project(millimetreJob(), {}, {});
    const Uuid pathID = Uuid::random();
    project.paths.push_back(VectorPath(pathID, PathCurve::polyline(shapes[0], true), true));
    auto spec = vcarve;
    spec.pathIDs = {pathID};
    project.toolpaths.mutate() = {spec};
    const auto context = contextWith(0);
    // The callback cancels its own context from inside the run, at a point chosen by the progress
    // label. If the strategy stops reporting "carving", nothing is cancelled and the EXPECT_THROW
    // below fails, so the label is part of what is tested.
    context->onProgress([&](double, const std::string& label) {
        if (label == "carving") context->cancel();
    });
    EXPECT_THROW(ToolpathGenerator::generate(spec, project, ToolpathRegistry::shared(), context), CancellationError);

    // Cancelled while the pocket's ring levels are being contoured on several workers.
    auto pocket = specOf("pocket", endMill(2, 1.5, 0.3), 3);
    pocket.pathIDs = {pathID};
    // Replaces the whole list, so the V-carve from the previous check is no longer in the project.
    project.toolpaths.mutate() = {pocket};
    const auto offsetting = contextWith(4);
    offsetting->onProgress([&](double, const std::string& label) {
        if (label == "offsetting") offsetting->cancel();
    });
    EXPECT_THROW(ToolpathGenerator::generate(pocket, project, ToolpathRegistry::shared(), offsetting),
                 CancellationError);
}
