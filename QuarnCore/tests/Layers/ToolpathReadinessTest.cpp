/*
 * Checks how ToolpathReadiness sorts a project's toolpaths into ready, computing, stale, failed,
 * unticked and layer-off lists, and which notices and button labels follow. The Job fixture holds
 * the project and the id sets describing calculation state; tests fill these and call classify.
 * The result is a snapshot, so it has to be made again after a set changes. Further tests cover
 * the wording for one or several toolpaths, for router or laser, and for cuts deeper than the
 * material.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

using R = ToolpathReadiness;
using Notice = R::Notice;

// Toolpaths are router unless their kind starts with "laser".
MachineKind machineOf(const ToolpathSpec& s) {
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test.
    return s.kind.rawValue.rfind("laser", 0) == 0 ? MachineKind::laser : MachineKind::router;
}

// The id sets stand in for the calculation results. A toolpath in none of them counts as stale
// once it is ticked and its layer's output is on.
struct Job : ::testing::Test {
    Project p;
    Uuid offLayer;
    R::IDSet calculated, computing, failed, noVectors;

    void SetUp() override {
        offLayer = p.addLayer(std::string("Engrave"));
        // The layer just added is the last one, so this switches off Engrave and leaves the first
        // layer on.
        p.layers.mutate().back().output = false;
    }
    // Without a layer argument the toolpath has neither layer nor paths and belongs to the first
    // layer, whose output is on.
    Uuid add(const char* name, const char* kind = "profile", bool ticked = true, std::optional<Uuid> layer = {}) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = name;
        s.kind = ToolpathKind(kind);
        s.exportEnabled = ticked;
        s.layerID = layer;
        p.toolpaths.mutate().push_back(s);
        return s.id;
    }
    // Passing no machine turns the filter off; the default looks at router toolpaths.
    R classify(std::optional<MachineKind> machine = MachineKind::router) const {
        return R::classify(p, machine, machineOf, calculated, computing, failed, noVectors);
    }
};

TEST_F(Job, NoToolpathsAtAll) {
    const R r = classify();
    EXPECT_EQ(r.notices(), std::vector<Notice>{Notice::noToolpaths()});
    EXPECT_EQ(r.total(), 0);
    // With no toolpaths nothing is out of date, yet there is nothing to run either, so the two
    // answers differ.
    EXPECT_TRUE(r.isUpToDate());
    EXPECT_FALSE(r.canRun());
    EXPECT_EQ(r.text(Notice::noToolpaths(), R::Place::save), "No calculated router toolpaths are ticked for export.");
    EXPECT_EQ(r.text(Notice::noToolpaths(), R::Place::control),
              "No router toolpaths are calculated and ticked for export. Add a toolpath, or run a G-code file.");
    const R laser = classify(MachineKind::laser);
    EXPECT_EQ(laser.text(Notice::noToolpaths(), R::Place::save), "No calculated laser toolpaths are ticked for export.");
    EXPECT_EQ(laser.text(Notice::noToolpaths(), R::Place::control),
              "No laser toolpaths are calculated and ticked for export. Add a Laser Cut or Laser Engrave toolpath, "
              "or run a G-code file.");
}

TEST_F(Job, SortingByMachineTickLayerAndState) {
    const Uuid cut = add("Cut", "laser-cut");
    const Uuid both = add("Both"); // computing with an older result: computing
    const Uuid done = add("Done");
    const Uuid broke = add("Broke");
    const Uuid recovered = add("Recovered"); // failed before, has a result now: ready
    const Uuid waiting = add("Waiting");
    const Uuid unticked = add("Unticked", "profile", false);
    const Uuid off = add("Off", "profile", true, offLayer);
    // The sets overlap on purpose to test precedence: computing beats an older result, a result
    // beats an earlier failure, and a toolpath without any entry is stale.
    computing = {both};
    calculated = {both, done, recovered, off};
    failed = {broke, recovered};
    noVectors = {broke};

    const R r = classify();
    EXPECT_EQ(r.ready, (std::vector<Uuid>{done, recovered}));
    EXPECT_EQ(r.computing, std::vector<Uuid>{both});
    EXPECT_EQ(r.stale, std::vector<Uuid>{waiting});
    EXPECT_EQ(r.failed, std::vector<Uuid>{broke});
    EXPECT_EQ(r.failedNoVectors, std::vector<Uuid>{broke});
    EXPECT_EQ(r.unticked, std::vector<Uuid>{unticked});
    EXPECT_EQ(r.layerOff, std::vector<Uuid>{off}); // not stale, although it has a result
    EXPECT_EQ(r.offLayerNames, std::vector<std::string>{"Engrave"});
    // Ticked counts 2 ready, 1 computing, 1 stale and 1 failed, making 5. The unticked and
    // layer-off toolpaths bring the total to 7, and 3 of the ticked ones aren't ready.
    EXPECT_EQ(r.ticked(), 5);
    EXPECT_EQ(r.total(), 7);
    EXPECT_EQ(r.notReady(), 3);
    EXPECT_FALSE(r.isUpToDate());

    const R laser = classify(MachineKind::laser);
    EXPECT_EQ(laser.stale, std::vector<Uuid>{cut});
    EXPECT_EQ(laser.total(), 1); // router toolpaths are in no list
    // Without a machine filter the laser toolpath joins the 7 router ones.
    EXPECT_EQ(classify(std::nullopt).total(), 8);
}

TEST_F(Job, ALoneToolpathOnAnOffLayerNamesTheLayer) {
    calculated = {add("Off", "profile", true, offLayer)};
    const R r = classify();
    // Asserted rather than expected, since the next line indexes the first notice.
    ASSERT_EQ(r.notices(), std::vector<Notice>{Notice::layerOutputOff({"Engrave"})});
    EXPECT_EQ(r.text(r.notices()[0], R::Place::save), "Layer “Engrave”'s output is switched off.");
    EXPECT_EQ(R::layerOutputOff({"A", "B"}), "Some layers' output is switched off.");
}

TEST_F(Job, UntickedAndOffLayerToolpathsCountTogetherWithoutANumber) {
    add("Unticked", "profile", false);
    add("Off 1", "profile", true, offLayer);
    add("Off 2", "profile", true, offLayer);
    const R r = classify();
    // One unticked and two layer-off toolpaths give 3. The layer is named when its toolpaths are
    // the whole reason; in a mix the general wording is used, without showing the number.
    ASSERT_EQ(r.notices(), std::vector<Notice>{Notice::notTicked(3)});
    EXPECT_EQ(r.text(r.notices()[0], R::Place::save),
              "The router toolpaths aren't ticked for export. Tick them in the Toolpaths list.");
    EXPECT_EQ(R::notTicked(1, true), "The laser toolpath isn't ticked for export. Tick it in the Toolpaths list.");
}

TEST_F(Job, ComputingAndStaleNotices) {
    calculated = {add("a"), add("b")};
    computing = {add("c")};
    add("d");
    const R r = classify();
    // Two of the four ticked toolpaths have results. The one being calculated and the stale one
    // each get a notice, with calculating first.
    ASSERT_EQ(r.notices(), (std::vector<Notice>{Notice::calculating(2, 4), Notice::needRecalculating(1)}));
    EXPECT_EQ(r.text(r.notices()[0], R::Place::save), "Calculating toolpaths… 2 of 4");
    EXPECT_EQ(r.text(r.notices()[1], R::Place::save), "1 toolpath needs recalculating.");
    // The label says 1 although two toolpaths aren't ready: the stale one and the one being
    // calculated aren't added up.
    EXPECT_EQ(r.buttonLabel("Start"), "Waiting for 1 toolpath…");
    EXPECT_EQ(R::calculating(0, 1, true), "Calculating laser toolpaths… 0 of 1");
    EXPECT_EQ(R::needRecalculating(2, true), "2 laser toolpaths need recalculating.");
    EXPECT_EQ(R::waiting(3), "Waiting for 3 toolpaths…");
}

TEST_F(Job, AllReadyMeansNoNotices) {
    calculated = {add("a"), add("b")};
    const R r = classify();
    EXPECT_TRUE(r.notices().empty());
    // Ticked toolpaths that all have results allow a run, and the button shows the caller's own
    // title.
    EXPECT_TRUE(r.canRun());
    EXPECT_EQ(r.buttonLabel("Start"), "Start");
}

TEST_F(Job, FailedWordingDependsOnWhetherAllLostTheirVectors) {
    const Uuid a = add("a"), b = add("b");
    failed = {a, b};
    noVectors = {a, b};
    R r = classify();
    ASSERT_EQ(r.notices(), std::vector<Notice>{Notice::failed(2)});
    EXPECT_EQ(r.text(r.notices()[0], R::Place::save), "2 toolpaths have nothing to cut; their shapes were deleted.");
    // One toolpath failed for another reason, so the claim that the shapes were deleted no longer
    // fits both, and the general text is used.
    noVectors = {a};
    r = classify();
    EXPECT_EQ(r.text(r.notices()[0], R::Place::save),
              "2 toolpaths couldn't be calculated. Fix them or untick them in the Toolpaths list.");
    EXPECT_EQ(R::failedText(1, true, false),
              "1 laser toolpath couldn't be calculated. Fix it or untick it in the Toolpaths list.");
    EXPECT_EQ(R::nothingToCut(1, true), "1 laser toolpath has nothing to cut; its shapes were deleted.");
}

TEST_F(Job, TooDeepNamesAndMessage) {
    const Uuid deep = add("Deep"), shallow = add("Shallow"), alsoDeep = add("Also deep");
    // Left out of the calculated set, so this one is stale. Its warning matches the phrase, but
    // the name must not be listed.
    const Uuid notReady = add("Not ready");
    calculated = {deep, shallow, alsoDeep};
    const R r = classify();
    const auto warnings = [&](const Uuid& id) -> std::vector<std::string> {
        // Both warnings hold the phrase, yet the toolpath is named once.
        if (id == deep || id == notReady) return {"Cuts 2 mm deeper than the material.", "deeper than the material"};
        // The match may come in any warning, not just the first, and anywhere in its text.
        if (id == alsoDeep) return {"x", "goes deeper than the material"};
        return {"Deeper than the material"}; // the phrase is matched case-sensitively
    };
    // Names follow the project's order, with Shallow skipped between the two.
    EXPECT_EQ(r.tooDeepNames(p, warnings), (std::vector<std::string>{"Deep", "Also deep"}));

    EXPECT_EQ(R::tooDeepMessage({}), std::nullopt);
    EXPECT_EQ(R::tooDeepMessage({"A"}),
              "“A” cuts past the bottom of the material, into the spoilboard. Check the depth before you start.");
    EXPECT_EQ(R::tooDeepMessage({"A", "B"}),
              "“A”, “B” cut past the bottom of the material, into the spoilboard. Check the depth before you start.");
    // At most three names are quoted and the rest are counted: four names leave 1 more.
    EXPECT_EQ(R::tooDeepMessage({"A", "B", "C", "D"}),
              "“A”, “B”, “C” and 1 more cut past the bottom of the material, into the spoilboard. Check the depth "
              "before you start.");
}

TEST(ToolpathReadinessTexts, DeleteFailed) {
    // The number is shown for one toolpath too; the noun alone changes to the plural.
    EXPECT_EQ(R::deleteFailedButton(1), "Delete 1 Toolpath");
    EXPECT_EQ(R::deleteFailedButton(3), "Delete 3 Toolpaths");
    EXPECT_EQ(R::deleteFailedTitle(1), "Delete 1 toolpath that couldn't be calculated?");
    EXPECT_EQ(R::deleteFailedTitle(2), "Delete 2 toolpaths that couldn't be calculated?");
    EXPECT_EQ(R::deleteFailedMessage, "Their settings go too. Edit › Undo brings them back.");
}

} // namespace
