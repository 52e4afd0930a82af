/*
 * Exercises the rules in Project that tie toolpaths to layers: lock, output and visibility, the
 * layer and paths picked for a new toolpath, laser settings copied from a layer, and moves within
 * the cut order. The Layered fixture builds three layers with one path each, and tests change a
 * layer in place before asking the project again. Moving adds named toolpaths on top of it to
 * check order and priority after a drop. Refused or needless operations are compared with a copy
 * of the project or spec to show that nothing else changed.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/Project.h"
#include "StubStrategies.h"

using namespace quarn;

namespace {

using Mode = LayerLaserSettings::Mode;

// Power 0.3 and feed rate 900 differ from the layer settings used below, so a copied value can be
// told from one left alone.
Tool laserTool() {
    Tool t;
    t.id = Uuid::random();
    t.type = ToolType::laser;
    t.laserPower = 0.3;
    t.feedRate = 900;
    return t;
}

// Layers A (first), B and C with one path each (A's without a layer id).
struct Layered : ::testing::Test {
    Project p;
    Uuid a, b, c;
    Uuid onA, onB, onC;

    void SetUp() override {
        a = p.firstLayerID();
        b = p.addLayer(std::string("B"));
        c = p.addLayer(std::string("C"));
        // A path without a layer id counts as lying on the first layer.
        onA = addPath(std::nullopt);
        onB = addPath(b);
        onC = addPath(c);
    }
    Uuid addPath(std::optional<Uuid> layer) {
        VectorPath v(Uuid::random(), std::vector<Vec2>{{0, 0}, {1, 1}}, false);
        v.layerID = layer;
        p.paths.push_back(v);
        return v.id;
    }
    // Gives write access by position: 0 is A, 1 is B, 2 is C. The reference points into the
    // project's own list, so use it at once and don't hold it while layers are added.
    Layer& layerAt(std::size_t i) { return p.layers.mutate()[i]; }
    // Builds a spec without adding it to the project; tests that need it stored push it
    // themselves.
    ToolpathSpec spec(std::optional<Uuid> layer, std::vector<Uuid> pathIDs) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.layerID = layer;
        s.pathIDs = std::move(pathIDs);
        return s;
    }
};

TEST_F(Layered, ToolpathFlagsComeFromItsLayerAndItsOwnTicks) {
    // No layer is stored in the spec, so the project finds B through the path the spec cuts.
    ToolpathSpec s = spec(std::nullopt, {onB});
    layerAt(1).output = false;
    layerAt(1).visible = false;
    layerAt(1).locked = true;
    EXPECT_TRUE(p.isToolpathLocked(s));
    EXPECT_FALSE(p.isToolpathOutput(s));
    EXPECT_FALSE(p.isToolpathShown(s));

    ToolpathSpec onFirst = spec(std::nullopt, {onA});
    EXPECT_FALSE(p.isToolpathLocked(onFirst));
    EXPECT_TRUE(p.isToolpathOutput(onFirst));
    // The layer's flags and the toolpath's own ticks are combined: both must be on for output or
    // display.
    onFirst.exportEnabled = false;
    onFirst.visible = false;
    EXPECT_FALSE(p.isToolpathOutput(onFirst)); // unticked although its layer's output is on
    EXPECT_FALSE(p.isToolpathShown(onFirst));
}

TEST_F(Layered, OnlyExistingToolpathsOnUnlockedLayersCanBeEdited) {
    p.toolpaths.mutate().push_back(spec(c, {}));
    const Uuid id = p.toolpaths->back().id;
    EXPECT_TRUE(p.canEditToolpath(id));
    layerAt(2).locked = true;
    EXPECT_FALSE(p.canEditToolpath(id));
    // An id that isn't in the project is refused rather than treated as unlocked.
    EXPECT_FALSE(p.canEditToolpath(Uuid::random()));
}

TEST_F(Layered, NewToolpathLayerSkipsLockedLayers) {
    // The layer shared by the chosen paths comes before the active layer.
    EXPECT_EQ(p.layerForNewToolpath({onB}, c), b);
    layerAt(1).locked = true;
    EXPECT_EQ(p.layerForNewToolpath({onB}, c), c);              // common layer locked: the active one
    EXPECT_EQ(p.layerForNewToolpath({onB}, Uuid::random()), a); // active names nothing: first unlocked
    layerAt(0).locked = true;
    // The paths share no layer and there is no active one, so the search falls to the first
    // unlocked layer. A and B are locked, which leaves C.
    EXPECT_EQ(p.layerForNewToolpath({onA, onB}, std::nullopt), c);
    layerAt(2).locked = true;
    EXPECT_EQ(p.layerForNewToolpath({onB}, c), a); // all locked: the first layer
}

TEST_F(Layered, NewToolpathPathsAreTheSelectionOnTheLayerOrAllOfIt) {
    const Uuid second = addPath(b);
    // Selected paths on other layers are dropped, so onA doesn't end up in a toolpath on B.
    EXPECT_EQ(p.pathIDsForNewToolpath(b, {second, onA}), (std::vector<Uuid>{second}));
    // Nothing selected lies on B, so the whole layer is taken, in project order. An empty
    // selection below gives the same result.
    EXPECT_EQ(p.pathIDsForNewToolpath(b, {onA, onC}), (std::vector<Uuid>{onB, second}));
    EXPECT_EQ(p.pathIDsForNewToolpath(b, {}), (std::vector<Uuid>{onB, second}));
}

TEST_F(Layered, LayerNoteOnlyForToolpathsMadeFromAStoredLayer) {
    layerAt(1).name = "Pocket 6mm";
    ToolpathSpec router = spec(b, {onB});
    router.fromLayer = true;
    EXPECT_EQ(p.layerNote(router), "Made by Toolpaths from layers for “Pocket 6mm”: running it again updates its "
                                   "vectors and depth from the layer.");
    // The same spec with a laser tool: the tool type decides between the router and laser wording.
    ToolpathSpec laser = router;
    laser.tool = laserTool();
    EXPECT_EQ(p.layerNote(laser), std::nullopt); // the layer has no laser settings
    // Default settings are enough; the note depends on their presence.
    layerAt(1).laser = LayerLaserSettings{};
    EXPECT_EQ(p.layerNote(laser), "Made by Toolpaths from layers for “Pocket 6mm”: running it again updates its "
                                  "vectors, power, speed, passes and Z step from the layer.");
    EXPECT_TRUE(p.layerNote(router)); // a router note whatever the laser settings

    ToolpathSpec orphan = router;
    orphan.layerID = Uuid::random(); // its paths are still on B, but only the stored layer counts
    EXPECT_EQ(p.layerNote(orphan), std::nullopt);
    router.fromLayer = false;
    EXPECT_EQ(p.layerNote(router), std::nullopt);
}

TEST_F(Layered, NewLaserToolpathsTakeTheirLayersSettings) {
    layerAt(0).name = "First";
    // The values are mode, power, speed, passes and Z step. A and B differ in power, speed and
    // passes, so the result shows which layer was used.
    layerAt(0).laser = LayerLaserSettings{Mode::cut, 0.9, 400, 3, -0.5};
    layerAt(1).laser = LayerLaserSettings{Mode::cut, 0.2, 2000, 1, 0};

    ToolpathSpec spanning = spec(std::nullopt, {onB, onC}); // two layers: the first layer's settings
    spanning.kind = ToolpathKind("laser-cut");
    spanning.tool = laserTool();
    // The strategy declares passes but no Z step, so the layer's -0.5 is left out of both the
    // parameters and the note.
    const auto note = p.applyLayerDefaults(spanning, true, stubs::stub("laser-cut", "", MachineKind::laser,
                                                                         {"passes"})->parameters());
    EXPECT_EQ(note, "Power, speed and passes from layer “First”.");
    EXPECT_EQ(spanning.tool.laserPower, 0.9);
    EXPECT_EQ(spanning.tool.feedRate, 400);
    EXPECT_EQ(spanning.parameters.get("passes"), ParameterValue::ofInteger(3));

    // Both mismatches are tried: a laser tool with a router strategy, then a router tool with a
    // laser strategy. Layer B has laser settings, so it is the mismatch that keeps the spec
    // unchanged.
    for (bool isLaser : {false, true}) {
        ToolpathSpec s = spec(b, {onB});
        if (isLaser) s.tool.type = ToolType::endMill; // a router tool under a laser strategy
        else s.tool = laserTool();
        const ToolpathSpec before = s;
        EXPECT_EQ(p.applyLayerDefaults(s, isLaser, {}), std::nullopt);
        EXPECT_EQ(s, before);
    }
}

TEST_F(Layered, CommittedLayerSettingsReachTheLayersOwnLaserToolpath) {
    ToolpathRegistry registry;
    stubs::registerLayerStubs(registry);
    layerAt(1).name = "Photo";
    layerAt(1).laser = LayerLaserSettings{Mode::image, 0.5, 1200, 2, 0};
    // Both toolpaths lie on B and were made from the layer; they differ in kind. The layer's image
    // mode has to select the second one.
    ToolpathSpec fill = spec(b, {onB});
    fill.kind = ToolpathKind("laser-fill");
    fill.tool = laserTool();
    fill.fromLayer = true;
    ToolpathSpec image = fill;
    image.id = Uuid::random();
    image.kind = ToolpathKind("laser-image");
    p.toolpaths = std::vector<ToolpathSpec>{fill, image};

    // Returns the id of the toolpath that changed, and nothing when no toolpath did.
    EXPECT_EQ(p.applyLayerLaserSettings(b, registry), image.id);
    EXPECT_EQ((*p.toolpaths)[0], fill); // the engrave toolpath of the same layer is not the image one
    EXPECT_EQ((*p.toolpaths)[1].tool.laserPower, 0.5);
    EXPECT_EQ((*p.toolpaths)[1].parameters.get("passes"), ParameterValue::ofInteger(2));
    EXPECT_EQ(p.applyLayerLaserSettings(b, registry), std::nullopt); // the same settings again

    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the braced list needs a single one.
    for (auto block : {+[](Layer& l) { l.output = false; }, +[](Layer& l) { l.locked = true; }}) {
        // Each round works on a fresh copy, so the switched-off output of the first round doesn't
        // carry over into the locked round.
        Project q = p;
        block(q.layers.mutate()[1]);
        // The power must differ from the 0.5 already applied. Otherwise the empty result could
        // simply mean there was nothing to update.
        q.layers.mutate()[1].laser->power = 0.9;
        const Project before = q;
        EXPECT_EQ(q.applyLayerLaserSettings(b, registry), std::nullopt);
        EXPECT_EQ(q, before);
    }
    registry.unregisterStrategy(ToolpathKind("laser-image"));
    layerAt(1).laser->power = 0.9;
    // A new power is waiting, but the strategy for the toolpath's kind is no longer registered, so
    // nothing is applied.
    EXPECT_EQ(p.applyLayerLaserSettings(b, registry), std::nullopt);
}

// Moving toolpaths between layers and within the cut order ------------------

struct Moving : Layered {
    // Specs start with fromLayer set so that a test can see a move clear it. The returned
    // reference can dangle after the next add, because the list may reallocate; callers copy the
    // id straight away.
    ToolpathSpec& add(const char* name, std::optional<Uuid> layer, std::optional<std::int64_t> priority = {}) {
        ToolpathSpec s = spec(layer, {});
        s.name = name;
        s.priority = priority;
        s.fromLayer = true;
        p.toolpaths.mutate().push_back(s);
        return p.toolpaths.mutate().back();
    }
    // Stored order of the whole project, while namesOn below gives the cut order of a single
    // layer.
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        for (const ToolpathSpec& s : *p.toolpaths) out.push_back(s.name);
        return out;
    }
    std::vector<std::string> namesOn(const Uuid& layer) const {
        std::vector<std::string> out;
        for (const ToolpathSpec& s : p.toolpathsOnLayer(layer)) out.push_back(s.name);
        return out;
    }
    const ToolpathSpec& named(const std::string& name) const {
        for (const ToolpathSpec& s : *p.toolpaths)
            if (s.name == name) return s;
        // Throws instead of returning a fallback, so a misspelt name fails the test at once.
        throw std::logic_error("no toolpath");
    }
    using Names = std::vector<std::string>;
};

TEST_F(Moving, ALayersToolpathsComeInCutOrder) {
    add("late", b, 3);
    add("early", b, 1);
    add("elsewhere", c);
    add("layer priority", b); // B's priority 0
    // A toolpath without its own priority uses the layer's 0, which sorts before 1 and 3 although
    // it was added last.
    EXPECT_EQ(namesOn(b), (Names{"layer priority", "early", "late"}));
}

TEST_F(Moving, DroppedBetweenNeighboursTheMovedToolpathTakesTheirRange) {
    add("two", b, 2);
    add("five", b, 5);
    const Uuid moved = add("moved", std::nullopt).id; // no paths: on the first layer
    EXPECT_TRUE(p.moveToolpath(moved, b, named("five").id));
    // The toolpath had no priority, which counts as 0. Between neighbours with 2 and 5 it is
    // raised just to the lower end, 2, enough to stay after the first.
    EXPECT_EQ(named("moved").priority, 2);
    EXPECT_EQ(named("moved").layerID, b);
    // Moving to another layer breaks the link to the layer it was made from.
    EXPECT_FALSE(named("moved").fromLayer);
    EXPECT_EQ(order(), (Names{"two", "moved", "five"}));
    EXPECT_EQ(namesOn(b), (Names{"two", "moved", "five"}));
}

TEST_F(Moving, DroppedAtTheEndOfItsOwnLayerOnATieItKeepsNoPriority) {
    const Uuid moved = add("moved", b).id;
    add("last", b);
    add("other", c);
    // No next toolpath means the end of the layer. Both toolpaths on B count as 0, so list order
    // alone puts the moved one last and no priority has to be stored.
    EXPECT_TRUE(p.moveToolpath(moved, b, std::nullopt));
    EXPECT_EQ(named("moved").priority, std::nullopt);
    EXPECT_TRUE(named("moved").fromLayer); // it stayed on its layer
    EXPECT_EQ(order(), (Names{"last", "moved", "other"}));
    // Dropped where it already is, and dropped above itself (the end of the layer): nothing changes.
    EXPECT_FALSE(p.moveToolpath(moved, b, std::nullopt));
    EXPECT_FALSE(p.moveToolpath(moved, b, moved));
}

TEST_F(Moving, LockedLayersAndUnknownIdsRefuseTheMove) {
    const Uuid moved = add("moved", b).id;
    layerAt(2).locked = true;
    const Project before = p;
    EXPECT_FALSE(p.moveToolpath(moved, c, std::nullopt)); // onto a locked layer
    EXPECT_FALSE(p.moveToolpath(Uuid::random(), a, std::nullopt));
    EXPECT_FALSE(p.moveToolpath(moved, Uuid::random(), std::nullopt));
    layerAt(2).locked = false;
    layerAt(1).locked = true;
    // Taken after the locks were switched, so the comparison covers the refused move and not the
    // lock changes.
    const Project lockedSource = p;
    EXPECT_FALSE(p.moveToolpath(moved, c, std::nullopt)); // off a locked layer
    EXPECT_EQ(p, lockedSource);
    (void)before;
}

TEST_F(Moving, APriorityAboveTheNextNeighbourIsLowered) {
    add("one", c, 1);
    const Uuid moved = add("moved", b, 9).id;
    add("four", c, 4);
    EXPECT_TRUE(p.moveToolpath(moved, c, named("four").id));
    // The neighbours have 1 and 4, so 9 is cut down to 4, the highest value that doesn't sort
    // after the next toolpath.
    EXPECT_EQ(named("moved").priority, 4);
    EXPECT_EQ(order(), (Names{"one", "moved", "four"})); // ties with the next: placed before it
    EXPECT_EQ(namesOn(c), (Names{"one", "moved", "four"}));
}

} // namespace
