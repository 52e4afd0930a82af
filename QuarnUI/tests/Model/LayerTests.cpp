/*
 * Drives layer edits through a model built by ModelHarness and reads the results back from its
 * project, undo stack and settings store. Layer actions change the document, so those tests
 * compare undo labels and step counts as well as layer data, while panel placement goes to the
 * settings store and is checked by loading it again. The lookup and depth tests call static
 * functions on Layers directly. Adding a layer also makes it active, and several tests depend on
 * that to decide where new paths land.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::ModelHarness;
using testing::rectanglePath;

// Returns the names in document order, so a reorder can be checked by comparing two vectors.
std::vector<std::string> layerNames(const Project& p) {
    std::vector<std::string> out;
    for (const Layer& l : *p.layers) out.push_back(l.name);
    return out;
}

// Members initialise in declaration order, so h must come before m and first, which both read from
// it. The id in first is taken before a test adds layers and stays fixed after a reorder, unlike
// firstLayerID().
struct LayerActions : ::testing::Test {
    ModelHarness h;
    AppModel& m = h.m();
    Uuid first = m.document().project().firstLayerID();
};

TEST_F(LayerActions, AddRenameDeleteReorderWithTheirLabels) {
    m.layers().addLayer();
    m.layers().addLayer();
    ASSERT_EQ(m.document().project().layers->size(), 3u);
    // Ids are copied out here because the positions shift with the reorder and the deletes below.
    const Uuid second = (*m.document().project().layers)[1].id;
    const Uuid third = (*m.document().project().layers)[2].id;
    EXPECT_EQ(m.layers().activeLayerID(), third);
    EXPECT_EQ(m.document().undoLabel(), "Add layer");

    // A blank name and an unchanged name must both leave the undo stack as it was. The next rename
    // shows that a real name is trimmed of spaces and tabs before it is stored.
    const std::size_t steps = m.document().undoStack().size();
    m.layers().renameLayer(second, "  \t");
    m.layers().renameLayer(second, (*m.document().project().layers)[1].name);
    EXPECT_EQ(m.document().undoStack().size(), steps);
    m.layers().renameLayer(second, "  Pockets\t");
    EXPECT_EQ((*m.document().project().layers)[1].name, "Pockets");
    EXPECT_EQ(m.document().undoLabel(), "Rename layer");

    // The target index 99 lies past the end of the three layers. The move is still accepted and
    // the layer lands last, giving second, third, first.
    m.layers().moveLayer(0, 99);
    EXPECT_EQ(m.document().undoLabel(), "Reorder layers");
    EXPECT_EQ(m.document().project().layers->back().id, first);

    // The name is copied before the delete, since the undo label has to be compared with it once
    // the layer has gone.
    const std::string thirdName = m.document().project().layer(third)->name;
    m.layers().deleteLayer(third);
    EXPECT_EQ(m.document().undoLabel(), "Delete layer " + thirdName);
    // Deleting the active layer leaves no stored active id, yet activeLayer() still returns one by
    // falling back to the document's first layer.
    EXPECT_FALSE(m.layers().activeLayerID());
    EXPECT_EQ(m.layers().activeLayer()->id, m.document().project().firstLayerID());

    m.layers().deleteLayer(second);
    // Counted after the second delete, so an unchanged count shows that the refused delete added
    // no step of its own.
    const std::size_t left = m.document().undoStack().size();
    m.layers().deleteLayer(first); // the last layer stays
    EXPECT_EQ(m.document().project().layers->size(), 1u);
    EXPECT_EQ(m.document().undoStack().size(), left);
}

TEST_F(LayerActions, ADepthInTheNewNameReachesToolpathsMadeFromTheLayer) {
    m.layers().addLayer();
    const Uuid second = (*m.document().project().layers)[1].id;
    const VectorPath rect = rectanglePath(0, 0, 40, 40);
    m.editing().addPaths({rect}, false, "Draw");
    // The spec is tied to the second layer and marked fromLayer, with a depth of 3 that differs
    // from the 6 in the coming name. The new depth can then be traced to the rename.
    ToolpathSpec s = ToolpathRegistry::shared().strategy("profile")->defaultSpec(
        "Layer 2 profile", Tool::defaults().front(), {rect.id}, m.document().project().job);
    s.layerID = second;
    s.fromLayer = true;
    s.cutDepth = 3;
    m.document().mutate("Toolpaths from layers", [&](Project& p) { p.toolpaths.mutate().push_back(s); });
    const std::size_t steps = m.document().undoStack().size();
    m.layers().renameLayer(second, "Cut 6mm");
    EXPECT_DOUBLE_EQ(m.document().project().toolpaths->front().cutDepth, 6);
    // The rename and the toolpath change it causes share one undo step, so a single undo brings
    // the depth back from 6 to 3.
    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    m.document().undo();
    EXPECT_DOUBLE_EQ(m.document().project().toolpaths->front().cutDepth, 3);
}

TEST_F(LayerActions, HidingDropsSelectedVectorsWithoutAnUndoStep) {
    m.layers().addLayer();
    const Uuid second = (*m.document().project().layers)[1].id;
    const VectorPath a = rectanglePath(0, 0, 10, 10);
    const VectorPath b = rectanglePath(20, 0, 10, 10);
    m.editing().addPaths({a}, false, "Draw"); // on the active second layer
    m.layers().setActiveLayerID(first);
    m.editing().addPaths({b}, false, "Draw");
    m.editing().setSelection({a.id, b.id});
    // Clearing the flag after the setup edits means that the dirty check below can pass through
    // the hide alone.
    m.document().setDirty(false);
    const std::size_t steps = m.document().undoStack().size();
    const std::size_t logged = m.document().project().changeLog->size();

    // The second argument is visibility and the third is the lock; nullopt leaves that flag out of
    // the change. Hiding the layer drops a from the selection and marks the document dirty, but
    // adds neither an undo step nor a change log entry.
    m.layers().setLayerFlag(second, false, std::nullopt);
    EXPECT_EQ(m.editing().selection(), (DesignHost::IDSet{b.id}));
    EXPECT_TRUE(m.document().dirty());
    EXPECT_EQ(m.document().undoStack().size(), steps);
    EXPECT_EQ(m.document().project().changeLog->size(), logged);

    m.layers().setLayerFlag(second, true, std::nullopt);
    // The first layer is now locked and the second is visible again, so selecting everything picks
    // a and skips b.
    m.layers().setLayerFlag(first, std::nullopt, true);
    m.editing().selectAll();
    EXPECT_EQ(m.editing().selection(), (DesignHost::IDSet{a.id}));
    // Choosing a locked layer replaces the old selection with an empty one, but still makes that
    // layer active.
    m.layers().selectLayer(first); // a locked layer selects nothing
    EXPECT_TRUE(m.editing().selection().empty());
    EXPECT_EQ(m.layers().activeLayerID(), first);
}

TEST_F(LayerActions, OutputMoveAndColorByLayer) {
    // Without a stored choice the setting follows the layer count: off with one layer, on once a
    // second is added.
    EXPECT_FALSE(m.layers().colorByLayer());
    m.layers().addLayer();
    EXPECT_TRUE(m.layers().colorByLayer());
    // A copy, not a reference, so its id and name stay usable while the project changes below.
    const Layer second = (*m.document().project().layers)[1];
    m.layers().setLayerOutput(second.id, false);
    EXPECT_EQ(m.document().undoLabel(), "Layer output off");
    const std::size_t steps = m.document().undoStack().size();
    // Repeating the current value must not add an undo step.
    m.layers().setLayerOutput(second.id, false);
    EXPECT_EQ(m.document().undoStack().size(), steps);
    m.layers().setLayerOutput(second.id, true);
    EXPECT_EQ(m.document().undoLabel(), "Layer output on");

    m.layers().setActiveLayerID(first);
    const VectorPath a = rectanglePath(0, 0, 10, 10);
    m.editing().addPaths({a}, true, "Draw");
    // The true passed to addPaths leaves a selected, and that selection is what moves. Its layerID
    // changes from the first layer to the second.
    m.layers().moveSelectionToLayer(second.id);
    EXPECT_EQ(m.document().undoLabel(), "Move to layer " + second.name);
    EXPECT_EQ(m.document().project().path(a.id)->layerID, second.id);

    // The menu's toggle stores the opposite of the current state, for good.
    auto menu = m.layers().layersPanelMenu();
    // Items are reached by position, so this stops the test before it could run the action of a
    // different item.
    ASSERT_EQ(menu[5].id, "colorByLayer");
    EXPECT_EQ(menu[5].checked, true);
    menu[5].action();
    EXPECT_FALSE(m.layers().colorByLayer());
    // A further layer would turn colouring on if the count still decided. The stored false now
    // wins.
    m.layers().addLayer();
    EXPECT_FALSE(m.layers().colorByLayer());
}

TEST_F(LayerActions, DropsMoveLayersOnly) {
    m.layers().addLayer();
    m.layers().addLayer();
    const auto names = layerNames(m.document().project());
    const Uuid a = (*m.document().project().layers)[0].id;
    const Uuid c = (*m.document().project().layers)[2].id;
    // The refused drops are an empty list, a layer dropped on itself, text that is no id, and a
    // well-formed id that names no layer.
    EXPECT_FALSE(m.layers().dropInLayers({}, c, std::nullopt));
    EXPECT_FALSE(m.layers().dropInLayers({"layer:" + a.string()}, a, std::nullopt));
    EXPECT_FALSE(m.layers().dropInLayers({"layer:nonsense"}, c, std::nullopt));
    EXPECT_FALSE(m.layers().dropInLayers({"layer:" + Uuid::random().string()}, c, std::nullopt));
    EXPECT_TRUE(m.layers().dropInLayers({"layer:" + a.string()}, c, std::nullopt));
    // The first layer dropped on the third lands after it, so positions 0, 1, 2 become 1, 2, 0.
    EXPECT_EQ(layerNames(m.document().project()), (std::vector<std::string>{names[1], names[2], names[0]}));
}

TEST(LayerLookup, NameThenNumberThenContains) {
    Layer a(Uuid::random(), "Outline", "#000000");
    Layer b(Uuid::random(), "2", "#000000");
    Layer c(Uuid::random(), "Deep pocket", "#000000");
    const std::vector<Layer> layers{a, b, c};
    struct Row {
        std::string query;
        std::optional<Uuid> expected;
    };
    // Numbers count from one, so "3" picks index 2, and "+1" is read as 1. "POCK" reaches the last
    // stage, where part of a name is enough and case is ignored.
    const std::vector<Row> rows{
        {" outline\t", a.id},   // ignoring case and trimmed
        {"2", b.id},            // a layer named 2 wins over the number
        {"3", c.id},            // the third layer
        {"+1", a.id},
        {"0", std::nullopt},    // falls through to names: none contains "0"
        {"-1", std::nullopt},
        {"POCK", c.id},
        {"nothing", std::nullopt},
    };
    for (const Row& r : rows) {
        const auto found = Layers::layerMatching(r.query, layers);
        // Comparing optional ids lets one check cover both hits and misses, and the streamed query
        // tells which row failed.
        EXPECT_EQ(found ? std::optional<Uuid>(found->id) : std::nullopt, r.expected) << r.query;
    }
    EXPECT_EQ(Layers::depthLabel(3.2, Units::millimeters), "3.2 mm");
    // The depth is passed in millimetres whatever the display unit: 6.35 / 25.4 = 0.25.
    EXPECT_EQ(Layers::depthLabel(6.35, Units::inches), "0.25 in");
}

TEST(LayersPanelPlacement, SavedReloadedAndNeverSavedUnderTheHook) {
    ModelHarness h;
    EXPECT_EQ(h.m().layersPanelState().layersPanel(), FloatingPanelPlacement{});
    FloatingPanelPlacement p;
    p.corner = FloatingPanelPlacement::Corner::topLeft;
    p.dx = 30;
    p.collapsed = true;
    h.m().layersPanelState().setLayersPanel(p);
    const auto stored = nlohmann::json::parse(*h.settings.string("layersPanel"));
    // The test sets corner, dx and collapsed; docked, shown and dy come from the defaults. The
    // whole placement is written, not just the changed fields.
    EXPECT_EQ(stored, (nlohmann::json{{"docked", false}, {"collapsed", true}, {"shown", true},
                                      {"corner", "topLeft"}, {"dx", 30.0}, {"dy", 16.0}}));
    // The collapsed state is also kept under a key of its own, which loading uses when the JSON
    // can't be read.
    EXPECT_EQ(h.settings.boolean("floating.layers.collapsed"), true);
    // A new model on the same settings store has to read the placement back, which shows that it
    // doesn't live in the old model alone.
    h.build({});
    EXPECT_EQ(h.m().layersPanelState().layersPanel(), p);

    // While this static flag is set, a new placement reaches the model but not the store. It has
    // to be reset afterwards because it outlives this harness and would affect later tests.
    LayersPanelState::layersPanelHookActive = true;
    FloatingPanelPlacement forced = p;
    forced.corner = FloatingPanelPlacement::Corner::bottomLeft;
    h.m().layersPanelState().setLayersPanel(forced);
    LayersPanelState::layersPanelHookActive = false;
    EXPECT_EQ(h.m().layersPanelState().layersPanel(), forced);
    // The store still holds topLeft although the model now says bottomLeft.
    EXPECT_EQ(LayersPanelState::loadLayersPanel(h.settings), p);
}

TEST(LayersPanelPlacement, ReadingIsLenientWhereItShouldBe) {
    MemorySettingsStore s;
    s.setValue("layersPanel", std::string("{\"corner\": \"middle\", \"dx\": 4}"));
    FloatingPanelPlacement expected;
    expected.dx = 4;
    // An unknown corner name costs only that field: the corner falls back to its default and dx =
    // 4 is kept.
    EXPECT_EQ(LayersPanelState::loadLayersPanel(s), expected);
    s.setValue("layersPanel", std::string("not json"));
    s.setValue("floating.layers.collapsed", true);
    expected = FloatingPanelPlacement{};
    expected.collapsed = true;
    // With unreadable JSON the placement is the default one, except that collapsed comes from the
    // separate boolean key.
    EXPECT_EQ(LayersPanelState::loadLayersPanel(s), expected);
    s.setValue("layersPanel", std::string("{\"dx\": \"4\"}")); // a wrong type fails the whole read
    EXPECT_EQ(LayersPanelState::loadLayersPanel(s), expected);
}

TEST(LayersPanelPlacement, MenuDockHideAndMargins) {
    ModelHarness h;
    AppModel& m = h.m();
    m.view().setPanels({true, false});
    auto menu = m.layers().layersPanelMenu();
    std::vector<std::string> ids;
    for (const auto& item : menu) ids.push_back(item.id);
    // The checks below reach items by position, so this order also fixes what those indexes mean.
    EXPECT_EQ(ids, (std::vector<std::string>{"newLayer", "collapse", "dock", "hide", "d1", "colorByLayer",
                                             "moveSelection"}));
    EXPECT_EQ(menu[1].title, "Collapse Panel");
    EXPECT_FALSE(menu[6].enabled);
    // Docking also switches to the design tab and opens the collapsed sidebar, or the docked panel
    // would be out of sight. The change is saved at once.
    menu[2].action(); // dock
    EXPECT_TRUE(m.layersPanelState().layersPanel().docked);
    EXPECT_EQ(m.view().sidebarTab(), SidebarTab::design);
    EXPECT_FALSE(m.view().panels().sidebarCollapsed);
    EXPECT_EQ(LayersPanelState::loadLayersPanel(h.settings).docked, true);

    // The menu is fetched again for each check because its titles and help text are built from the
    // state at that moment.
    m.layers().layersPanelMenu()[1].action();
    EXPECT_EQ(m.layers().layersPanelMenu()[1].title, "Expand Panel");
    EXPECT_EQ(m.layers().layersPanelMenu()[1].help, "Open the Layers panel");
    m.layers().layersPanelMenu()[3].action(); // hide: everything else stays
    FloatingPanelPlacement hidden = m.layersPanelState().layersPanel();
    EXPECT_FALSE(hidden.shown);
    EXPECT_TRUE(hidden.collapsed);

    m.layers().addLayer();
    m.layers().setLayerFlag((*m.document().project().layers)[1].id, std::nullopt, true);
    m.editing().addPaths({rectanglePath(0, 0, 1, 1)}, true, "Draw");
    m.layers().setActiveLayerID(m.document().project().firstLayerID());
    const auto move = m.layers().layersPanelMenu()[6];
    ASSERT_EQ(move.children.size(), 2u);
    std::string upper = (*m.document().project().layers)[1].id.string();
    // The menu id carries the uuid in upper case. The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(move.children[1].id, "moveSelection:" + upper);
    EXPECT_FALSE(move.children[1].enabled);

    // Dimensions on, design view, sidebar collapsed, inspector hidden.
    m.view().setPanels({true, false});
    EXPECT_EQ(m.layersPanelState().layersPanelMargins(true, false), (PanelMargins{94, 22, 56, 0}));
    m.view().setPanels({false, false});
    m.view().setViewMode(ViewMode::preview);
    // The first argument, the panels and the view mode all differ from the case above, so a
    // mismatch here may come from any of the three.
    EXPECT_EQ(m.layersPanelState().layersPanelMargins(false, false), (PanelMargins{0, 0, 0, 44}));
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(LayerSettings, CommittedDepthFollowsTheNameUnlessTyped) {
    Layers::LayerSettingsEdit e;
    e.name = "Cut 3mm";
    e.cutDepth = 7;
    e.depthText = "anything";
    // Until depthEdited is set the text is ignored, so "anything" is not parsed and the stored 7
    // comes back.
    EXPECT_EQ(Layers::committedCutDepth(e, Units::millimeters), 7); // not edited: as stored
    e.depthEdited = true;
    // The name "Cut 3mm" already supplies 3. Typing 3 therefore stores nothing, while typing 4
    // stores an override.
    const std::vector<std::pair<std::string, std::optional<double>>> rows{
        {"", 0.0},           // an explicit "no depth" beside a named depth
        {"3", std::nullopt}, // the name's own depth: the name keeps governing
        {"4", 4.0},
        {"abc", 7.0},        // unreadable: kept
    };
    for (const auto& [text, expected] : rows) {
        e.depthText = text;
        EXPECT_EQ(Layers::committedCutDepth(e, Units::millimeters), expected) << text;
    }
    e.name = "Pocket";
    e.depthText = "";
    // The same empty text gives no value here instead of 0, since "Pocket" names no depth that
    // would need overriding.
    EXPECT_EQ(Layers::committedCutDepth(e, Units::millimeters), std::nullopt);
}

TEST(LayerSettings, EditOpensWithDefaultsAndCommitAppliesInOneStep) {
    testing::ModelHarness h;
    AppModel& m = h.m();
    const Uuid id = m.document().project().firstLayerID();
    m.layers().editLayerSettings(id);
    ASSERT_TRUE(m.layers().layerSettingsEdit());
    // Copied because committing clears the open edit, and changes to the copy do not reach the
    // model before the commit.
    Layers::LayerSettingsEdit e = *m.layers().layerSettingsEdit();
    EXPECT_FALSE(e.hasLaser);
    // Laser values are filled in even though the layer has no laser, so switching it on starts
    // from usable numbers. They are not stored on the layer while hasLaser is false.
    EXPECT_EQ(e.values.doubleValue("power", 0), 0.6);
    EXPECT_EQ(e.values.doubleValue("speed", 0), 1500);
    e.name = "  Outline ";
    // Short and out-of-range input is normalised on commit: "abc" doubles its digits to #AABBCC,
    // and a priority of 5000 is limited to 1000.
    e.color = "abc";
    e.output.set("priority", std::int64_t{5000});
    m.layers().commitLayerSettings(e);
    EXPECT_FALSE(m.layers().layerSettingsEdit());
    const Layer& layer = m.document().project().layers->front();
    EXPECT_EQ(layer.name, "Outline");
    EXPECT_EQ(layer.color, "#AABBCC");
    EXPECT_EQ(layer.priority, 1000);
    EXPECT_FALSE(layer.laser);
    EXPECT_EQ(m.document().undoLabel(), "Layer settings");

    m.layers().editLayerSettings(id);
    e = *m.layers().layerSettingsEdit();
    // An unreadable colour keeps the previous one without rejecting the rest of the edit, so the
    // laser is still added.
    e.color = "zz";
    e.hasLaser = true;
    m.layers().commitLayerSettings(e);
    EXPECT_EQ(m.document().project().layers->front().color, "#AABBCC");
    EXPECT_TRUE(m.document().project().layers->front().laser);
}

} // namespace
} // namespace quarn
