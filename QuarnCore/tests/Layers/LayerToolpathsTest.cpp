/*
 * Checks how layers turn into toolpaths, first for router bits and then for lasers. A test adds
 * layers whose names or settings state what to cut, runs the generator and inspects both its
 * report (created, updated, notes) and the toolpaths stored in the project. Later runs must find
 * the toolpaths of earlier ones through their layer and kind, so many tests run twice and expect
 * an update, or an empty report when nothing has changed. The laser fixture builds on the router
 * one and shares its project, registry and helpers.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/LaserDepthOptions.h"
#include "QuarnCore/Project/Project.h"
#include "StubStrategies.h"
#include "QuarnCore/Project/ToolNaming.h"

using namespace quarn;

namespace {

using Mode = LayerLaserSettings::Mode;

// Each call gives a fresh id, so two bits never share one, even under the same name.
Tool bit(const char* name = "1/4 end mill") {
    Tool t;
    t.id = Uuid::random();
    t.name = name;
    t.diameter = 6.35;
    return t;
}

// For a laser, feedRate holds the speed that layer settings are compared with or filled from.
Tool laser(double power = 0.8, double speed = 1000) {
    Tool t;
    t.id = Uuid::random();
    t.name = "Diode";
    t.type = ToolType::laser;
    t.laserPower = power;
    t.feedRate = speed;
    return t;
}

// A millimetre job on 18 mm material whose first layer states no depth.
struct FromLayers : ::testing::Test {
    Project p;
    ToolpathRegistry registry;
    // The bit that run() passes on; a test assigns another to act as if the user had picked a
    // different one.
    Tool tool = bit();

    void SetUp() override {
        p.job.units = Units::millimeters;
        p.job.thickness = 18;
        // A kind can be made only while its strategy is registered, so the runs depend on these
        // stubs.
        stubs::registerLayerStubs(registry);
    }
    // Adds a layer behind the existing ones with the given number of closed paths. With 0 paths
    // the layer states a depth but has nothing to cut.
    Uuid layer(const std::string& name, int paths = 1) {
        const Uuid id = p.addLayer(name);
        for (int i = 0; i < paths; ++i) {
            VectorPath v(Uuid::random(), std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}}, true);
            v.layerID = id;
            p.paths.push_back(v);
        }
        return id;
    }
    // The reference points into the layer list, so use it before adding another layer. An unknown
    // id throws, which ends the test at once.
    Layer& layerRef(const Uuid& id) {
        for (Layer& l : p.layers.mutate())
            if (l.id == id) return l;
        throw std::logic_error("no layer");
    }
    std::set<Uuid> allLayers() const {
        std::set<Uuid> ids;
        for (const Layer& l : *p.layers) ids.insert(l.id);
        return ids;
    }
    // Offers every layer of the project, including the first one without a depth. allowTooDeep
    // names the layers that may go past the material.
    LayerToolpathsReport run(const char* kind = "pocket", std::set<Uuid> allowTooDeep = {}) {
        return p.routerToolpathsFromLayers(ToolpathKind(kind), tool, allLayers(), allowTooDeep, registry);
    }
    // The reference points into the project's toolpaths and is meant for reading before the next
    // run or edit.
    const ToolpathSpec& spec(const Uuid& id) const {
        for (const ToolpathSpec& s : *p.toolpaths)
            if (s.id == id) return s;
        throw std::logic_error("no toolpath");
    }
    // Leaves fromLayer unset, which is what tells this toolpath from those the generator made.
    Uuid addHandMade(const std::string& name, std::optional<Uuid> layerID = std::nullopt, const char* kind = "pocket") {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = name;
        s.kind = ToolpathKind(kind);
        s.layerID = layerID;
        p.toolpaths.mutate().push_back(s);
        return s.id;
    }
};

TEST_F(FromLayers, FirstRunMakesOneToolpathPerLayerShallowFirstAndASecondRunChangesNothing) {
    // The deeper layer is added first on purpose, so that list order and depth order disagree.
    const Uuid deep = layer("Pocket 8mm"), shallow = layer("Pocket 6mm");
    const LayerToolpathsReport first = run();

    ASSERT_EQ(first.created.size(), 2u); // the first layer states no depth: silently left out
    const ToolpathSpec& a = spec(first.created[0]);
    const ToolpathSpec& b = spec(first.created[1]);
    EXPECT_EQ(a.name, "Pocket 6mm");
    EXPECT_EQ(a.cutDepth, 6);
    EXPECT_EQ(a.layerID, shallow);
    EXPECT_TRUE(a.fromLayer);
    EXPECT_EQ(a.pathIDs, p.pathIDsOnLayer(shallow));
    EXPECT_EQ(a.tool, tool);
    EXPECT_EQ(b.name, "Pocket 8mm");
    EXPECT_EQ(b.cutDepth, 8);
    EXPECT_EQ(b.layerID, deep);
    EXPECT_TRUE(first.updated.empty());
    // The deeper layer stands earlier in the list, so a priority puts it after the shallow one.
    EXPECT_EQ(first.notes, std::vector<std::string>{"The cut order now goes shallow to deep. Cut Order… shows it."});
    EXPECT_EQ(p.cutOrder().front().id, a.id);

    const Project before = p;
    const LayerToolpathsReport second = run();
    // Toolpaths that already match their layer are listed neither as created nor as updated, and
    // the cut order note appears only when the order had to change.
    EXPECT_EQ(second, LayerToolpathsReport{});
    EXPECT_EQ(p, before);
}

TEST_F(FromLayers, RenamingTheLayerUpdatesTheSameToolpath) {
    const Uuid l = layer("Pocket 6mm");
    const Uuid id = run().created.at(0);
    layerRef(l).name = "Pocket 8mm";
    const LayerToolpathsReport r = run();
    EXPECT_TRUE(r.created.empty());
    // The toolpath is found again by its layer and kind, so a new layer name updates it and
    // doesn't make a second one.
    EXPECT_EQ(r.updated, std::vector<Uuid>{id});
    EXPECT_EQ(spec(id).name, "Pocket 8mm");
    EXPECT_EQ(spec(id).cutDepth, 8);

    // A name taken by another toolpath (ignoring case) is not taken over; the depth still follows.
    addHandMade("pocket 10mm");
    layerRef(l).name = "Pocket 10mm";
    EXPECT_EQ(run().updated, std::vector<Uuid>{id});
    EXPECT_EQ(spec(id).name, "Pocket 8mm");
    EXPECT_EQ(spec(id).cutDepth, 10);
}

TEST_F(FromLayers, UpdatingKeepsASensibleStartDepthAndTheSameBitsEdits) {
    const Uuid l = layer("Pocket 8mm");
    const Uuid id = run().created.at(0);
    // A start depth is kept only while it lies above the new cut depth of 6: 8 falls back to 0,
    // and 2 stays.
    for (auto [start, expected] : {std::pair{8.0, 0.0}, std::pair{2.0, 2.0}}) {
        ToolpathSpec& s = p.toolpaths.mutate()[0];
        s.cutDepth = 8;
        s.startDepth = start;
        layerRef(l).cutDepth = 6;
        run();
        EXPECT_EQ(spec(id).startDepth, expected) << start;
        // Clears the stored depth, so the 8 mm in the name counts again.
        layerRef(l).cutDepth.reset();
    }
    p.toolpaths.mutate()[0].tool.stepdown = 1.5; // an edit of the same bit stays
    run();
    EXPECT_EQ(spec(id).tool.stepdown, 1.5);
    // A different bit replaces the toolpath's tool as a whole, so the stepdown edited above goes
    // with the old one.
    tool = bit("1/8 end mill");
    EXPECT_EQ(run().updated, std::vector<Uuid>{id});
    EXPECT_EQ(spec(id).tool, tool);
}

TEST_F(FromLayers, ProfilesCutOnTheLineAndKeepTabsOnlyWhenCuttingThrough) {
    layer("Outline 18mm");
    layer("Outline 17.9mm");
    const LayerToolpathsReport r = run("profile");
    ASSERT_EQ(r.created.size(), 2u);
    // The created ids run from shallow to deep, so 17.9 mm comes first although its layer was
    // added second.
    const ToolpathSpec& shallow = spec(r.created[0]);
    const ToolpathSpec& through = spec(r.created[1]);
    EXPECT_EQ(shallow.side, ProfileSide::on);
    // 17.9 in 18 mm material leaves a 0.1 mm skin that still holds the part, so no tabs are
    // needed; 18 goes right through.
    EXPECT_FALSE(shallow.tabs.enabled);
    EXPECT_EQ(through.side, ProfileSide::on);
    EXPECT_TRUE(through.tabs.enabled);
    EXPECT_EQ(r.notes.front(), "“Outline 18mm” cuts through: tabs left on.");
}

TEST_F(FromLayers, LayersThatCannotGiveAToolpathSayWhy) {
    const Uuid tooDeep = layer("Pocket 20mm");
    layer("Pocket 1mm", 0);
    layerRef(layer("Pocket 2mm")).output = false;
    layerRef(layer("Pocket 3mm")).locked = true;
    const LayerToolpathsReport r = run();
    EXPECT_TRUE(r.created.empty());
    // The notes follow the depths 1, 2, 3 and 20, not the order in which the layers were added.
    // The first layer states no depth and gets no note.
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "“Pocket 1mm” has no vectors.",
                           "“Pocket 2mm” has its output off.",
                           "“Pocket 3mm” is locked: no toolpath was made.",
                           "“Pocket 20mm” goes deeper than the material (20 mm in 18 mm), so it wasn't made.",
                       }));
    // The permission lifts the depth limit for this one layer. The other three still give nothing,
    // and the cut keeps its full 20 mm instead of being held at 18.
    const LayerToolpathsReport allowed = run("pocket", {tooDeep});
    ASSERT_EQ(allowed.created.size(), 1u);
    EXPECT_EQ(spec(allowed.created[0]).cutDepth, 20);
}

TEST_F(FromLayers, InchJobsWordTheTooDeepNoteInInches) {
    p.job.units = Units::inches;
    // Thickness is in millimetres even in an inch job: 19.05 / 25.4 = 0.75 in, and the layer's 1
    // in is deeper than that.
    p.job.thickness = 19.05;
    layer("Pocket 1in");
    EXPECT_EQ(run().notes, std::vector<std::string>{
                               "“Pocket 1in” goes deeper than the material (1 in in 0.75 in), so it wasn't made."});
}

TEST_F(FromLayers, ALockedLayerKeepsItsToolpath) {
    const Uuid l = layer("Pocket 6mm");
    run();
    layerRef(l).locked = true;
    layerRef(l).name = "Pocket 7mm";
    const Project before = p;
    EXPECT_EQ(run().notes, std::vector<std::string>{"“Pocket 7mm” is locked: its toolpath wasn't updated."});
    // Neither the new name nor the 7 mm may reach the toolpath while the layer is locked.
    EXPECT_EQ(*p.toolpaths, *before.toolpaths);
}

TEST_F(FromLayers, NamesAreMadeUniqueAndAnotherKindMakesASecondToolpath) {
    addHandMade("Pocket 6mm");
    layer("Pocket 6mm");
    const Uuid pocket = run().created.at(0);
    // The hand-made toolpath already has the plain name, and numbering starts at 2.
    EXPECT_EQ(spec(pocket).name, "Pocket 6mm 2");

    // The match includes the kind, so a profile run doesn't turn the pocket into a profile. It
    // makes its own toolpath, with 3 as the next free number.
    const LayerToolpathsReport r = run("profile");
    ASSERT_EQ(r.created.size(), 1u);
    EXPECT_EQ(spec(r.created[0]).name, "Pocket 6mm 3");
    EXPECT_EQ(r.notes.back(), "Made a new Profile for “Pocket 6mm”. “Pocket 6mm 2” stays as it was; delete it if you "
                              "no longer need it.");
}

TEST_F(FromLayers, HandMadeToolpathsOnTheLayerAreNeverAdopted) {
    const Uuid l = layer("Pocket 6mm");
    // Layer, name and kind all match, yet without the fromLayer mark a router run leaves the
    // toolpath alone. Laser runs do adopt such a toolpath.
    const Uuid hand = addHandMade("Pocket 6mm", l);
    const LayerToolpathsReport r = run();
    ASSERT_EQ(r.created.size(), 1u);
    EXPECT_NE(r.created[0], hand);
}

TEST_F(FromLayers, AKindWithoutAStrategyChangesNothing) {
    layer("Pocket 6mm");
    const Project before = p;
    // The strategy belongs to the whole run here, so one note covers it and no layer is processed.
    EXPECT_EQ(run("engrave").notes, std::vector<std::string>{"No engrave toolpath is installed."});
    EXPECT_EQ(p, before);
}

TEST_F(FromLayers, ApplyLayerDepthFollowsARenameOfUnlockedLayersWithinTheMaterial) {
    const Uuid l = layer("Pocket 6mm");
    const Uuid id = run().created.at(0);
    // 7 will lie below the new cut depth of 4, so the start depth has to fall back to 0.
    p.toolpaths.mutate()[0].startDepth = 7;
    layerRef(l).name = "Pocket 4mm";
    EXPECT_EQ(p.applyLayerDepth(l), std::vector<Uuid>{id});
    EXPECT_EQ(spec(id).cutDepth, 4);
    EXPECT_EQ(spec(id).startDepth, 0);
    EXPECT_EQ(spec(id).name, "Pocket 6mm"); // names are not touched here
    // The depth is already 4, so a repeated call has nothing to change and returns no ids.
    EXPECT_TRUE(p.applyLayerDepth(l).empty());

    // The unary plus turns each lambda into a plain function pointer; two lambdas have different
    // types and couldn't share one list otherwise. The first change locks the layer, the second
    // asks for 30 mm in 18 mm material, and both must leave the project untouched.
    for (auto change : {+[](Layer& x) { x.locked = true; }, +[](Layer& x) { x.name = "Pocket 30mm"; }}) {
        Project copy = p;
        for (Layer& x : copy.layers.mutate())
            if (x.id == l) change(x);
        const Project before = copy;
        EXPECT_TRUE(copy.applyLayerDepth(l).empty());
        EXPECT_EQ(copy, before);
    }
    // A toolpath with a laser tool has its depth left alone, even though the layer now says 5 mm.
    p.toolpaths.mutate()[0].tool.type = ToolType::laser;
    layerRef(l).name = "Pocket 5mm";
    EXPECT_TRUE(p.applyLayerDepth(l).empty());
}

TEST_F(FromLayers, ApplyLayerDepthOnlyMovesKindsThatFollowLayerDepths) {
    EXPECT_EQ(Project::routerLayerKinds()[2], ToolpathKind("vcarve"));
    const Uuid l = layer("Carve 3mm");
    // The two toolpaths differ in kind and name alone. The vcarve one goes from 1 to the layer's 3
    // mm, while the drill one isn't among the changed ids.
    for (const char* kind : {"vcarve", "drill"}) {
        ToolpathSpec s;
        s.id = Uuid::random();
        s.name = kind;
        s.kind = ToolpathKind(kind);
        s.layerID = l;
        s.fromLayer = true;
        s.cutDepth = 1;
        p.toolpaths.mutate().push_back(s);
    }
    const std::vector<Uuid> changed = p.applyLayerDepth(l);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(spec(changed[0]).kind, ToolpathKind("vcarve"));
    EXPECT_EQ(spec(changed[0]).cutDepth, 3);
}

// Laser layers --------------------------------------------------------------

struct LaserLayers : FromLayers {
    // The laser handed to each run. The layer's own power and speed replace the ones it brings.
    Tool beam = laser();
    // The brace lists in the tests give mode, power, speed, passes and z step, in that order.
    Uuid laserLayer(const std::string& name, LayerLaserSettings settings, int paths = 1) {
        const Uuid id = layer(name, paths);
        layerRef(id).laser = settings;
        return id;
    }
    // Without depth options, layers need laser settings of their own to give a toolpath. With
    // them, settings are first derived from the layers' depths and then used in the same run.
    LayerToolpathsReport runLaser(std::optional<LaserDepthOptions> depths = std::nullopt) {
        return p.toolpathsFromLayers(beam, depths, registry);
    }
    // Use it only for a layer that has laser settings, since it dereferences the optional without
    // a check.
    const LayerLaserSettings& settingsOf(const Uuid& id) { return *layerRef(id).laser; }
};

TEST_F(LaserLayers, AFillLayerGivesOneEngraveToolpathWithItsSettings) {
    laserLayer("Engrave", {Mode::fill, 0.45, 2500, 2, -0.2});
    layer("Router only");
    const LayerToolpathsReport r = runLaser();
    ASSERT_EQ(r.created.size(), 1u);
    const ToolpathSpec& s = spec(r.created[0]);
    EXPECT_EQ(s.kind, ToolpathKind("laser-fill"));
    EXPECT_EQ(s.name, "Engrave");
    EXPECT_TRUE(s.fromLayer);
    EXPECT_EQ(s.tool.laserPower, 0.45);
    EXPECT_EQ(s.tool.feedRate, 2500);
    EXPECT_EQ(s.parameters.get("passes"), ParameterValue::ofInteger(2));
    EXPECT_EQ(s.parameters.get("mode"), ParameterValue::ofString("fill"));

    const Project before = p;
    // The empty report also shows that layers without laser settings are passed over without a
    // note.
    EXPECT_EQ(runLaser(), LayerToolpathsReport{});
    EXPECT_EQ(p, before);
}

TEST_F(LaserLayers, AHandMadeToolpathNamedLikeTheLayerIsAdopted) {
    const Uuid l = laserLayer("Engrave", {Mode::fill, 0.45, 2500, 1, 0});
    const Uuid hand = addHandMade("ENGRAVE", l, "laser-fill");
    p.toolpaths.mutate()[0].tool = beam;
    const LayerToolpathsReport r = runLaser();
    EXPECT_TRUE(r.created.empty());
    // Unlike a router run, a laser run takes over a hand-made toolpath of the same layer, kind and
    // name, ignoring case. It then counts as made from the layer and takes on the layer's
    // spelling, settings and paths.
    EXPECT_EQ(r.updated, std::vector<Uuid>{hand});
    EXPECT_TRUE(spec(hand).fromLayer);
    EXPECT_EQ(spec(hand).name, "Engrave");
    EXPECT_EQ(spec(hand).tool.laserPower, 0.45);
    EXPECT_EQ(spec(hand).pathIDs, p.pathIDsOnLayer(l));
}

TEST_F(LaserLayers, SwitchingToAnotherKindMakesANewToolpathAndSaysSo) {
    const Uuid l = laserLayer("Engrave", {Mode::fill, 0.45, 2500, 1, 0});
    const Uuid fill = runLaser().created.at(0);
    // Fill and cut belong to different strategies, so the existing toolpath can't simply change
    // its mode.
    layerRef(l).laser->mode = Mode::cut;
    const LayerToolpathsReport r = runLaser();
    ASSERT_EQ(r.created.size(), 1u);
    EXPECT_EQ(spec(r.created[0]).kind, ToolpathKind("laser-cut"));
    EXPECT_EQ(spec(r.created[0]).name, "Engrave 2");
    EXPECT_EQ(r.notes, std::vector<std::string>{"“Engrave” is now Cut: made a new toolpath for it. “Engrave” keeps its "
                                                "type; delete it if you no longer need it."});
    EXPECT_EQ(spec(fill).kind, ToolpathKind("laser-fill"));

    layerRef(l).laser->mode = Mode::line; // between engrave modes: the same toolpath
    // The first toolpath kept its kind and its layer, so line mode finds it again next to the
    // laser-cut one.
    EXPECT_EQ(runLaser().updated, std::vector<Uuid>{fill});
    EXPECT_EQ(spec(fill).parameters.get("mode"), ParameterValue::ofString("line"));
}

// The layer's power and speed replace the given laser's, so its name would tell
// what the library laser is for, not what the toolpath does: the toolpath's copy
// is named for its strategy. A laser the user picked for an adopted toolpath
// keeps its name.
TEST_F(LaserLayers, TheGivenLaserIsNamedForWhatEachLayerMakes) {
    beam.name = "Laser Engrave";
    struct Row {
        const char* layer;
        Mode mode;
        const char* tool;
    } rows[] = {
        {"Cut", Mode::cut, "Laser Cut"},
        {"Fill", Mode::fill, "Laser Engrave"},
        {"Score", Mode::line, "Laser Engrave"},
    };
    for (const Row& r : rows) laserLayer(r.layer, {r.mode, 0.6, 1500, 1, 0});
    const LayerToolpathsReport made = runLaser();
    ASSERT_EQ(made.created.size(), std::size(rows));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.layer);
        // Looks the toolpath up by name, so the check doesn't depend on the order of creation.
        const auto it = std::find_if(p.toolpaths->begin(), p.toolpaths->end(),
                                     [&](const ToolpathSpec& t) { return t.name == r.layer; });
        ASSERT_NE(it, p.toolpaths->end());
        EXPECT_EQ(ToolNaming::shortName(it->tool), r.tool);
        EXPECT_EQ(it->tool.id, beam.id) << "still the library's laser";
        EXPECT_EQ(it->tool.laserPower, 0.6);
    }
    const Project before = p;
    EXPECT_EQ(runLaser(), LayerToolpathsReport{}) << "a second run changes nothing";
    EXPECT_EQ(p, before);

    // This laser has an id other than the beam's, which marks it as the user's choice for the
    // toolpath adopted below.
    Tool own = laser();
    own.name = "Plywood 3 mm";
    const Uuid l = laserLayer("Outline", {Mode::cut, 0.9, 300, 1, 0});
    const Uuid hand = addHandMade("Outline", l, "laser-cut");
    for (ToolpathSpec& t : p.toolpaths.mutate())
        if (t.id == hand) t.tool = own;
    EXPECT_EQ(runLaser().updated, std::vector<Uuid>{hand});
    EXPECT_EQ(spec(hand).tool.name, "Plywood 3 mm");
}

TEST_F(LaserLayers, PictureLayersNeedFramesAndTheirStrategy) {
    const Uuid l = laserLayer("Photo", {Mode::image, 0.5, 1000, 1, 0});
    // The layer does have a path, but no placed image uses it as its frame, so there is nothing to
    // engrave.
    EXPECT_EQ(runLaser().notes, std::vector<std::string>{"“Photo” has no picture frames."});
    PlacedImage image;
    image.id = Uuid::random();
    // An image is tied to a layer only through the path that frames it.
    image.frameID = p.pathIDsOnLayer(l).front();
    p.images.mutate().push_back(image);
    layer("Other"); // a path elsewhere is no frame of this layer
    // In a laser run each layer's mode picks its strategy, so a missing one is reported for that
    // layer and doesn't stop the run.
    registry.unregisterStrategy(ToolpathKind("laser-image"));
    EXPECT_EQ(runLaser().notes, std::vector<std::string>{"“Photo”: no Image toolpath is installed."});
    stubs::registerLayerStubs(registry);
    const LayerToolpathsReport r = runLaser();
    ASSERT_EQ(r.created.size(), 1u);
    EXPECT_EQ(spec(r.created[0]).pathIDs, std::vector<Uuid>{image.frameID});
}

TEST_F(LaserLayers, LockedAndSwitchedOffLayers) {
    const Uuid locked = laserLayer("Locked", {Mode::cut, 0.5, 1000, 1, 0});
    layerRef(locked).locked = true;
    layerRef(laserLayer("Off", {Mode::cut, 0.5, 1000, 1, 0})).output = false;
    laserLayer("Empty", {Mode::cut, 0.5, 1000, 1, 0}, 0);
    const LayerToolpathsReport r = runLaser();
    EXPECT_TRUE(r.created.empty());
    // The layer that is switched off gets no note here, whereas a router run does report it.
    EXPECT_EQ(r.notes, (std::vector<std::string>{"“Locked” is locked: no toolpath was made.", "“Empty” has no vectors."}));
}

TEST_F(LaserLayers, DarkerMakesDeeperLayersBurnHarder) {
    // The settings start with values that differ from the expected ones, to show which fields are
    // overwritten and which are kept.
    const Uuid one = laserLayer("1mm", {Mode::cut, 1, 1, 5, -0.1});
    const Uuid two = layer("2mm"), four = layer("4mm"), fifth = layer("0.2mm");
    // Power is the laser's 0.8 times the depth's share of the deepest layer, 4 mm: 1 mm gives 0.8
    // × 1/4 = 0.2. The 0.2 mm layer would get a share of 0.05, which is raised to 0.1 and gives
    // 0.08.
    const std::vector<Uuid> written = p.applyLayerDepthsToLaser(beam, {LaserDepthMode::darker, 3});
    // The ids come back from shallow to deep, not in layer order.
    EXPECT_EQ(written, (std::vector<Uuid>{fifth, one, two, four}));
    EXPECT_NEAR(settingsOf(fifth).power, 0.08, 1e-12); // a share held at a tenth
    EXPECT_NEAR(settingsOf(one).power, 0.2, 1e-12);
    EXPECT_NEAR(settingsOf(two).power, 0.4, 1e-12);
    EXPECT_NEAR(settingsOf(four).power, 0.8, 1e-12);
    EXPECT_EQ(settingsOf(one).passes, 1);
    EXPECT_EQ(settingsOf(one).mode, Mode::cut);   // kept
    EXPECT_EQ(settingsOf(one).zStep, -0.1);       // kept
    EXPECT_EQ(settingsOf(one).speed, 1000);       // the tool's
    EXPECT_EQ(settingsOf(two).mode, Mode::fill);  // new settings engrave
    EXPECT_EQ(settingsOf(two).zStep, 0);
}

TEST_F(LaserLayers, MorePassesKeepsThePowerAndScalesThePasses) {
    const Uuid half = layer("0.5mm"), one = layer("1mm"), two = layer("2mm"), four = layer("4mm");
    // Zero power and zero speed count as not given, so the defaults checked below take their
    // place.
    beam = laser(0, 0);
    p.applyLayerDepthsToLaser(beam, {LaserDepthMode::morePasses, 4});
    // The deepest layer, 4 mm, gets all 4 passes and the others their share: 2 mm gets 2 and 1 mm
    // gets 1. The 0.5 mm layer would get half a pass and is held at 1.
    for (auto [id, passes] : {std::pair{half, 1}, std::pair{one, 1}, std::pair{two, 2}, std::pair{four, 4}}) {
        EXPECT_EQ(settingsOf(id).passes, passes);
        EXPECT_EQ(settingsOf(id).power, 0.6); // a tool without power: the default
        EXPECT_EQ(settingsOf(id).speed, 1500);
    }
}

TEST_F(LaserLayers, DepthsBecomeSettingsOnlyOnOpenLayers) {
    const Uuid locked = laserLayer("Locked 2mm", {Mode::cut, 0.3, 700, 1, 0});
    layerRef(locked).locked = true;
    const Uuid off = layer("Off 3mm");
    layerRef(off).output = false;
    const Uuid open = layer("Open 4mm");
    const LayerToolpathsReport r = runLaser(LaserDepthOptions{LaserDepthMode::darker, 3});
    // A layer with its output off gets no settings at all, and the locked one keeps the power it
    // had.
    EXPECT_FALSE(layerRef(off).laser);
    EXPECT_EQ(settingsOf(locked).power, 0.3);
    ASSERT_EQ(r.created.size(), 1u); // the open layer got settings and its toolpath in the same run
    EXPECT_EQ(spec(r.created[0]).layerID, open);
    EXPECT_EQ(spec(r.created[0]).kind, ToolpathKind("laser-fill"));
    EXPECT_EQ(r.notes.front(), "“Locked 2mm” is locked: no toolpath was made.");
}

TEST_F(LaserLayers, DepthRunsOrderTheToolpathsShallowToDeep) {
    // The deep layer stands first in the list, so without priorities it would be cut before the
    // shallow one.
    const Uuid deep = layer("Deep 4mm"), shallow = layer("Shallow 1mm");
    const LayerToolpathsReport r = runLaser(LaserDepthOptions{LaserDepthMode::morePasses, 4});
    ASSERT_EQ(r.created.size(), 2u);
    EXPECT_EQ(r.notes.back(), "The cut order now goes shallow to deep. Cut Order… shows it.");
    const auto order = p.cutOrder();
    EXPECT_EQ(order.front().layerID, shallow);
    EXPECT_EQ(order.back().layerID, deep);

    // Layers swapped by hand: the same run now changes a priority and reports that toolpath as updated.
    for (ToolpathSpec& s : p.toolpaths.mutate()) s.priority.reset();
    const LayerToolpathsReport again = runLaser(LaserDepthOptions{LaserDepthMode::morePasses, 4});
    EXPECT_TRUE(again.created.empty());
    // One priority is enough to put the deep toolpath after the shallow one, so the shallow one
    // isn't reported as updated.
    ASSERT_EQ(again.updated.size(), 1u);
    EXPECT_EQ(spec(again.updated[0]).layerID, deep);
}

} // namespace
