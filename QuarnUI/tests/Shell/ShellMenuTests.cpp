/*
 * Checks that the main window's menus, toolbar and shortcut keys agree with the document, editing
 * and view models behind them. Each test builds its own ShellHarness, then either triggers an
 * action and reads the model, or changes the model and reads the widgets. Widgets catch up with
 * the model only once events have run, so settle() stands between a change and a check on what is
 * shown, while several model values are read straight after a trigger. FixedCommand and
 * CommandPlugin supply known commands for the last test, which adds them to a menu that is already
 * on screen.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Plugins/QuarnPlugin.h"
#include "QuarnKit/Widgets/CommittingNumberField.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/inspector/CommandSettingsSheet.h"
#include "QuarnUI/inspector/DepthMapSheet.h"
#include "QuarnUI/model/CompiledPlugins.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

QKeySequence keys(int k) { return QKeySequence(k); }

TEST(ShellMenu, EveryRowCarriesItsKeys) {
    ShellHarness h;
    h.show();
    // Held as plain ints so that or-ing them with a key gives an int, which is what keys() takes.
    const int ctrl = Qt::CTRL, shift = Qt::SHIFT, alt = Qt::ALT;
    // An empty sequence is an expectation too: that row must have no shortcut. Cut, copy, paste
    // and select all are compared with the platform's standard binding instead of a fixed key.
    const std::pair<const char*, QKeySequence> expected[] = {
        {"designLibrary", keys(ctrl | Qt::Key_L)},
        {"saveGcode", keys(ctrl | Qt::Key_E)},
        {"laserWindow", keys(ctrl | alt | Qt::Key_L)},
        {"cncWindow", keys(ctrl | alt | Qt::Key_K)},
        {"materialTest", {}},
        {"jobSetup", keys(ctrl | Qt::Key_J)},
        {"toolLibrary", keys(ctrl | shift | Qt::Key_T)},
        {"quit", keys(ctrl | Qt::Key_Q)},
        {"undo", keys(ctrl | Qt::Key_Z)},
        {"redo", keys(ctrl | shift | Qt::Key_Z)},
        {"cut", QKeySequence(QKeySequence::Cut)},
        {"copy", QKeySequence(QKeySequence::Copy)},
        {"paste", QKeySequence(QKeySequence::Paste)},
        {"selectAll", QKeySequence(QKeySequence::SelectAll)},
        {"duplicate", keys(ctrl | Qt::Key_D)},
        {"selectAllVectors", keys(ctrl | shift | Qt::Key_A)},
        {"deleteSelected", keys(ctrl | Qt::Key_Backspace)},
        {"group", keys(ctrl | Qt::Key_G)},
        {"ungroup", keys(ctrl | shift | Qt::Key_G)},
        {"optimize", {}},
        {"barcode", {}},
        {"traceDetail", {}},
        {"settings", keys(ctrl | Qt::Key_Comma)},
        {"imageTrace", keys(ctrl | shift | Qt::Key_I)},
        {"zoomToFit", keys(ctrl | Qt::Key_0)},
        {"design", keys(ctrl | Qt::Key_1)},
        {"preview", keys(ctrl | Qt::Key_2)},
        {"showDimensions", keys(ctrl | alt | Qt::Key_D)},
        {"history", keys(ctrl | Qt::Key_3)},
        {"library", keys(ctrl | Qt::Key_4)},
        {"sidebar", keys(ctrl | alt | Qt::Key_BracketLeft)},
        {"inspector", keys(ctrl | alt | Qt::Key_BracketRight)},
        {"about", {}},
    };
    for (const auto& [id, seq] : expected) {
        // A missing action ends the test, as there is nothing to read from it, while a wrong
        // shortcut is reported and the loop goes on.
        QAction* a = h.window().menus().action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->shortcut(), seq) << id;
    }
    // The Linux homes of the application menu's items.
    EXPECT_TRUE(h.window().menus().menu("Help")->actions().contains(h.window().menus().action("about")));
    // Using last() pins these rows to the end of their menus, so anything added below Settings or
    // Quit fails here. Plug-in commands therefore have to be inserted above Settings.
    EXPECT_EQ(h.window().menus().menu("Edit")->actions().last(), h.window().menus().action("settings"));
    EXPECT_EQ(h.window().menus().menu("File")->actions().last(), h.window().menus().action("quit"));
}

// Each duplicate is placed one step to larger x and smaller y from its source. The step depends on
// the job's units, so the test sets them before it measures.
TEST(ShellMenu, DuplicateMarchesAndNamesTheUndo) {
    ShellHarness h;
    h.show();
    MenuBar& menus = h.window().menus();
    EXPECT_EQ(menus.action("undo")->text(), "Undo");
    EXPECT_FALSE(menus.action("undo")->isEnabled());
    EXPECT_FALSE(menus.action("duplicate")->isEnabled());
    Project mm = h.m().document().project();
    // Millimetre jobs step by 5, and the positions expected below depend on that.
    mm.job.units = Units::millimeters;
    h.m().document().setProject(mm);
    VectorPath box = testing::rectanglePath(10, 20, 30, 30);
    h.m().editing().addPaths({box}, true, "Draw");
    settle();
    ASSERT_TRUE(menus.action("duplicate")->isEnabled());
    menus.action("duplicate")->trigger();
    settle();
    EXPECT_EQ(menus.action("undo")->text(), "Undo Duplicate");
    EXPECT_EQ(menus.action("redo")->text(), "Redo");
    ASSERT_EQ(h.m().editing().selectedPaths().size(), 1u);
    // The box starts at (10, 20), so one step of +5 and -5 puts the copy at (15, 15). The copy has
    // replaced the original in the selection.
    EXPECT_EQ(h.m().editing().selectedPaths()[0].bounds().minPoint(), (Vec2{15, 15}));
    // The second duplicate starts from the selected copy, not from the box, which is why the
    // copies march: (15, 15) becomes (20, 10), and the project holds three paths.
    menus.action("duplicate")->trigger();
    settle();
    ASSERT_EQ(h.m().document().project().paths.size(), 3u);
    EXPECT_EQ(h.m().editing().selectedPaths()[0].bounds().minPoint(), (Vec2{20, 10}));
    menus.action("undo")->trigger();
    settle();
    // Undoing moves the step's name from the Undo row to the Redo row.
    EXPECT_EQ(menus.action("redo")->text(), "Redo Duplicate");
    EXPECT_TRUE(menus.action("redo")->isEnabled());

    // Inch jobs step by a quarter inch.
    Project p = h.m().document().project();
    p.job.units = Units::inches;
    h.m().document().setProject(p);
    // Selecting the first box again restarts the sum from (10, 20). Coordinates stay in
    // millimetres whatever the job's units are, so the switch to inches has not moved it.
    h.m().editing().setSelection({box.id});
    // Called directly, without the menu, so the selection can be read at once with no settle().
    duplicateSelection(h.m().editing());
    const Vec2 moved = h.m().editing().selectedPaths()[0].bounds().minPoint();
    // A quarter inch is 6.35 mm: 10 + 6.35 = 16.35 and 20 - 6.35 = 13.65. The tolerance absorbs
    // floating-point rounding.
    EXPECT_NEAR(moved.x, 16.35, 1e-9);
    EXPECT_NEAR(moved.y, 13.65, 1e-9);
}

// The standard clipboard keys, pressed as a user would in the main window:
// on the canvas they edit the design, in a text field only the text.
TEST(ShellMenu, ClipboardKeysGoToTheCanvasOrTheFocusedTextField) {
    ShellHarness h;
    h.show();
    // An empty project opens Job Setup at launch, which holds the window's keys.
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    settle();
    // The clipboard belongs to the whole application and outlives a harness, so it is emptied to
    // make sure that what is pasted later was copied here.
    QGuiApplication::clipboard()->clear();
    MainWindow& w = h.window();
    w.activateWindow();
    // A widget has keyboard focus only while its window is active, so the focus checks and key
    // presses below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Project mm = h.m().document().project();
    mm.job.units = Units::millimeters;
    h.m().document().setProject(mm);
    const VectorPath box = testing::rectanglePath(100, 100, 80, 60);
    h.m().editing().addPaths({box}, false, "Draw");
    // Fitting the view brings the box inside the canvas, so that the click computed from its
    // coordinates lands on a visible point.
    h.m().view().requestZoomToFit();
    settle();
    auto* canvas = w.workArea()->findChild<CanvasView*>("canvas");
    ASSERT_TRUE(canvas);
    // Every key goes out with Ctrl held and is followed by settle(), so the checks after a call
    // see its finished effect.
    auto keyOn = [](QWidget* target, Qt::Key key) {
        QTest::keyClick(target, key, Qt::ControlModifier);
        settle();
    };
    auto pathCount = [&h] { return h.m().document().project().paths.size(); };

    // A click on the outline selects it and gives the canvas the focus.
    const QPointF edge = canvas->widgetPoint(canvas->toView({100, 130}));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, edge.toPoint());
    settle();
    ASSERT_EQ(h.m().editing().selection(), DesignHost::IDSet{box.id});
    ASSERT_TRUE(canvas->hasFocus());
    MenuBar& menus = w.menus();
    for (const char* id : {"cut", "copy", "selectAll"}) EXPECT_TRUE(menus.action(id)->isEnabled()) << id;

    keyOn(canvas, Qt::Key_C);
    // Nothing but the copy has happened since the clipboard was cleared, so it is the copied path
    // that makes Paste available.
    EXPECT_TRUE(menus.action("paste")->isEnabled());
    keyOn(canvas, Qt::Key_V);
    ASSERT_EQ(pathCount(), 2u);
    EXPECT_EQ(h.m().document().undoLabel(), "Paste");
    // The pasted path has an id of its own. Sharing the original's would make the two impossible
    // to tell apart in a selection.
    EXPECT_NE(*h.m().editing().selection().begin(), box.id) << "the copy is selected";

    // With nothing selected Copy has to go grey, and Select All then has to pick up both paths
    // from an empty selection.
    h.m().editing().setSelection({});
    settle();
    EXPECT_FALSE(menus.action("copy")->isEnabled());
    keyOn(canvas, Qt::Key_A);
    EXPECT_EQ(h.m().editing().selection().size(), 2u);

    // Both paths are selected, so one cut empties the project and one paste brings two paths back.
    keyOn(canvas, Qt::Key_X);
    EXPECT_EQ(pathCount(), 0u);
    EXPECT_EQ(h.m().document().undoLabel(), "Cut");
    keyOn(canvas, Qt::Key_V);
    EXPECT_EQ(pathCount(), 2u) << "what was cut pastes back";

    // In the inspector's X field the same keys edit its text and nothing else.
    const DesignHost::IDSet one{h.m().document().project().paths[0].id};
    h.m().editing().setSelection(one);
    settle();
    // The row is looked up by object name, and only after the selection has settled, because the
    // inspector shows the values of what is selected.
    QWidget* row = w.inspector()->findChild<QWidget*>("selection.x");
    ASSERT_TRUE(row);
    auto* x = row->findChild<CommittingNumberField*>();
    ASSERT_TRUE(x);
    // The field's own text serves as the expected value, so the test does not depend on how the
    // number is formatted.
    const QString shown = x->text();
    x->setFocus();
    settle();
    // The undo depth is noted before any key reaches the field. Finding it unchanged at the end
    // shows that cutting and pasting the text recorded no design edit.
    const std::size_t steps = h.m().document().undoStack().size();
    keyOn(x, Qt::Key_A);
    EXPECT_EQ(x->selectedText(), shown);
    EXPECT_EQ(h.m().editing().selection(), one) << "Select All stays in the field";
    keyOn(x, Qt::Key_C);
    // The field's text has now replaced the design paths on the clipboard, so the paste below can
    // only bring back text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    keyOn(x, Qt::Key_X);
    EXPECT_EQ(x->text(), "");
    keyOn(x, Qt::Key_V);
    EXPECT_EQ(x->text(), shown);
    EXPECT_EQ(pathCount(), 2u);
    EXPECT_EQ(h.m().document().undoStack().size(), steps);

    // From the menu, with the field focused, the item goes to the field too.
    keyOn(x, Qt::Key_A);
    menus.action("cut")->trigger();
    settle();
    EXPECT_EQ(x->text(), "");
    // The path is still selected in the design, so a Cut sent to the canvas would lower this
    // count.
    EXPECT_EQ(pathCount(), 2u);
    menus.action("paste")->trigger();
    settle();
    EXPECT_EQ(x->text(), shown);
}

// Follows one project from empty, to holding a path, to holding a selected model, and checks which
// rows become usable at each stage.
TEST(ShellMenu, EnablingFollowsTheProject) {
    ShellHarness h;
    h.show();
    MenuBar& menus = h.window().menus();
    // Both rows need content: Optimize needs paths and Save G-code needs toolpaths, and an empty
    // project has neither.
    EXPECT_FALSE(menus.action("optimize")->isEnabled());
    EXPECT_FALSE(menus.action("saveGcode")->isEnabled());
    for (const char* id : {"barcode", "materialTest", "jobSetup", "toolLibrary"})
        EXPECT_TRUE(menus.action(id)->isEnabled()) << id;
    EXPECT_FALSE(menus.action("traceDetail")->isEnabled()) << "no placed model is selected";
    h.m().editing().addPaths({testing::rectanglePath(0, 0, 5, 5)}, false, "Draw");
    settle();
    EXPECT_TRUE(menus.action("optimize")->isEnabled());
    // The model is placed in a copy of the project, which reaches the document only through
    // install().
    Project p = h.m().document().project();
    const PlacedModel model =
        testing::placeModel(p, 10, 10, 20, 20, HeightMap(4, 4, std::vector<float>(16, 0.5f)), 3);
    h.m().document().install(p);
    // A placed model is selected through its frame's id. The trace must then report the model's
    // own id, so the action has to map one to the other.
    h.m().editing().setSelection({model.frameID});
    settle();
    ASSERT_TRUE(menus.action("traceDetail")->isEnabled());
    menus.action("traceDetail")->trigger();
    EXPECT_TRUE(h.m().view().showTraceDetail());
    EXPECT_EQ(h.m().toolpaths().traceDetailModelID(), model.id);
    // A path and a model are still not enough for G-code, in the menu or on the toolbar, because
    // there is no toolpath yet.
    EXPECT_FALSE(menus.action("saveGcode")->isEnabled());
    EXPECT_FALSE(h.window().toolbarAction("saveGcode")->isEnabled());
}

// The toolbar's Undo, Redo and Save G-code are usable exactly when the menu's are.
TEST(ShellMenu, ToolbarEnablingFollowsTheStacksAndTheToolpaths) {
    ShellHarness h;
    h.show();
    MainWindow& w = h.window();
    // What the toolbar's own buttons show; menu items carry the same names.
    auto* bar = w.findChild<QToolBar*>("toolbar");
    ASSERT_TRUE(bar);
    // Returns the widget that the bar shows for the action, not the action, so the test sees what
    // a user would. The result is null when the bar has no such action, which the loop below rules
    // out before states() dereferences it.
    auto button = [bar](const char* name) -> QWidget* {
        for (QAction* a : bar->actions())
            if (a->objectName() == name) return bar->widgetForAction(a);
        return nullptr;
    };
    for (const char* name : {"undo", "redo", "saveGcode"}) ASSERT_TRUE(button(name)) << name;
    // The order is undo, redo, save G-code, here and in menuStates(), so {true, false, true} means
    // undo and save are usable and redo is not.
    auto states = [&button] {
        return std::vector<bool>{button("undo")->isEnabled(), button("redo")->isEnabled(),
                                 button("saveGcode")->isEnabled()};
    };
    auto menuStates = [&w] {
        return std::vector<bool>{w.menus().action("undo")->isEnabled(), w.menus().action("redo")->isEnabled(),
                                 w.menus().action("saveGcode")->isEnabled()};
    };
    using V = std::vector<bool>;
    // The braces are wrapped in parentheses because the macro would otherwise split its arguments
    // at their commas.
    EXPECT_EQ(states(), (V{false, false, false}));
    const VectorPath box = testing::rectanglePath(0, 0, 20, 20);
    h.m().editing().addPaths({box}, false, "Draw");
    settle();
    EXPECT_EQ(states(), (V{true, false, false}));
    h.m().document().undo();
    settle();
    // The only step has moved from the undo stack to the redo stack, so the two buttons swap.
    EXPECT_EQ(states(), (V{false, true, false}));
    // Redo puts the box back before a toolpath is made that refers to it by id.
    h.m().document().redo();
    const auto strategy = ToolpathRegistry::shared().strategy("profile");
    const ToolpathSpec spec = strategy->defaultSpec("Profile 1", Tool::defaults().front(), {box.id}, h.m().document().project().job);
    // Going through mutate() records a named undo step, so Undo stays usable while the new
    // toolpath turns Save G-code on.
    h.m().document().mutate("Create toolpath", [&](Project& p) { p.toolpaths.mutate().push_back(spec); });
    settle();
    EXPECT_EQ(states(), (V{true, false, true}));
    h.m().document().mutate("Delete toolpath", [](Project& p) { p.toolpaths.mutate().clear(); });
    settle();
    // Deleting the toolpath is itself a step: saving goes off, but there is still something to
    // undo.
    EXPECT_EQ(states(), (V{true, false, false}));
    EXPECT_EQ(states(), menuStates());
    // A design opened with toolpaths and no history.
    Project opened = h.m().document().project();
    opened.toolpaths.mutate().push_back(spec);
    // Unlike mutate(), install() starts the document without history. Undo is therefore off
    // although earlier steps existed, and Save G-code follows the toolpath alone.
    h.m().document().install(opened);
    settle();
    EXPECT_EQ(states(), (V{false, false, true}));
    EXPECT_EQ(states(), menuStates());
}

// The menu row, the toolbar button and the view model must hold one value. Each side is flipped in
// turn and the others are read back.
TEST(ShellMenu, ShowDimensionsIsOnePropertyThreeWays) {
    ShellHarness h;
    h.show();
    QAction* menu = h.window().menus().action("showDimensions");
    QAction* toolbar = h.window().toolbarAction("dimensions");
    // The starting value is read, not assumed, so the test holds whichever way the option is set
    // at launch.
    const bool start = h.m().view().showDimensions();
    EXPECT_EQ(menu->isChecked(), start);
    EXPECT_EQ(toolbar->isChecked(), start);
    menu->trigger();
    settle();
    EXPECT_EQ(h.m().view().showDimensions(), !start);
    EXPECT_EQ(toolbar->isChecked(), !start);
    // The second flip comes from the toolbar, which covers the other direction and returns the
    // option to its starting value.
    toolbar->trigger();
    settle();
    EXPECT_EQ(h.m().view().showDimensions(), start);
    EXPECT_EQ(menu->isChecked(), start);
    // The option is also written to the settings, so the stored value has to match the one in the
    // view model.
    EXPECT_EQ(h.m().settings().boolean("preview.dimensions"), start);
}

TEST(ShellMenu, ViewItemsWriteTheModel) {
    ShellHarness h;
    h.show();
    MenuBar& menus = h.window().menus();
    menus.action("preview")->trigger();
    // No settle() is needed here, because the trigger writes the view model directly.
    EXPECT_EQ(h.m().view().viewMode(), ViewMode::preview);
    menus.action("history")->trigger();
    EXPECT_EQ(h.m().view().sidebarTab(), SidebarTab::history);
    // The request is a counter, not a flag, so asking twice in a row still registers as two
    // requests. Only the increase by one is checked, as the launch may already have raised it.
    const int zoom = h.m().view().zoomToFitRequest();
    menus.action("zoomToFit")->trigger();
    EXPECT_EQ(h.m().view().zoomToFitRequest(), zoom + 1);
    const bool shown = h.m().layersPanelState().layersPanel().shown;
    menus.action("showLayers")->trigger();
    EXPECT_EQ(h.m().layersPanelState().layersPanel().shown, !shown);
    // The panel's state changes at once, but the row's check mark follows the model and needs the
    // event loop to run first.
    settle();
    EXPECT_EQ(menus.action("showLayers")->isChecked(), !shown);
}

// A command with a fixed id and title whose only variation is whether it declares a parameter, so
// that the flag alone accounts for any difference in how the menu treats two of them.
class FixedCommand : public VectorCommand {
public:
    FixedCommand(std::string id, std::string title, bool params) : id_(std::move(id)), title_(std::move(title)), params_(params) {}
    std::string id() const override { return id_; }
    std::string title() const override { return title_; }
    std::string symbol() const override { return "star"; }
    std::vector<ParameterDescriptor> parameters() const override {
        // An empty list means there is nothing to ask for, and the command's menu title then gets
        // no ellipsis.
        if (!params_) return {};
        return {ParameterDescriptor::boolean("both", "Both sides", false)};
    }

private:
    std::string id_, title_;
    bool params_;
};

// Registers one command without parameters and one with, giving the test both cases from a single
// plug-in.
class CommandPlugin : public QuarnPlugin {
public:
    std::string id() const override { return "com.quarn.test.commands"; }
    std::string name() const override { return "Commands"; }
    void activate(PluginHost& host) override {
        host.vectorCommands().registerCommand(std::make_shared<FixedCommand>("test.flip", "Flip", false));
        host.vectorCommands().registerCommand(std::make_shared<FixedCommand>("test.inset", "Inset", true));
    }
};

// Checks the built-in vector commands in both places they appear: the titles must match, and the
// menu must keep the order of the table.
TEST(ShellMenu, TheVectorToolsCommandsAreListedInTheMenuAndTheInspector) {
    ShellHarness h;
    // Loaded before the window is shown, whereas the next test loads its plug-in afterwards.
    h.m().plugins().load(CompiledPlugins::all());
    h.show();
    // The rectangles cover 0 to 10 and 5 to 15 on both axes, so they overlap in a 5 by 5 square.
    // Both are selected, which gives the commands that combine shapes two paths to work on.
    h.m().editing().addPaths({testing::rectanglePath(0, 0, 10, 10), testing::rectanglePath(5, 5, 10, 10)}, true, "Draw");
    settle();
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"com.quarn.vector.weld", "Weld"},
        {"com.quarn.vector.subtract", "Subtract"},
        {"com.quarn.vector.intersect", "Intersect"},
        {"com.quarn.vector.offset", "Offset\u2026"},
        {"com.quarn.vector.grid-array", "Grid Array\u2026"},
        {"com.quarn.vector.circular-array", "Circular Array\u2026"},
        {"com.quarn.vector.nest", "Nest Parts\u2026"},
    };
    QMenu* edit = h.window().menus().menu("Edit");
    // Starting at -1 lets the first row sit at any index. Later rows must come after the one
    // before but need not be adjacent, and an action missing from the Edit menu has index -1 and
    // fails.
    int last = -1;
    for (const auto& [id, title] : rows) {
        QAction* a = h.window().menus().action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->text(), QString::fromUtf8(title));
        EXPECT_TRUE(a->isEnabled()) << id;
        EXPECT_GT(edit->actions().indexOf(a), last) << id;
        last = int(edit->actions().indexOf(a));
        // The inspector names each button with "command." followed by the command's id, so the
        // menu and the inspector can be checked from the same table.
        auto* b = h.window().inspector()->findChild<QToolButton*>(QString("command.") + id);
        ASSERT_NE(b, nullptr) << id;
        EXPECT_EQ(b->text(), QString::fromUtf8(title));
    }
    // The smoothing commands come first, from the plug-in before the booleans.
    QAction* smooth = h.window().menus().action("com.quarn.vector.smooth");
    QAction* unsmooth = h.window().menus().action("com.quarn.vector.unsmooth");
    ASSERT_NE(smooth, nullptr);
    ASSERT_NE(unsmooth, nullptr);
    EXPECT_EQ(smooth->text(), QString::fromUtf8("Smooth\u2026"));
    EXPECT_EQ(unsmooth->text(), "Remove Smoothing");
    EXPECT_LT(edit->actions().indexOf(smooth), edit->actions().indexOf(unsmooth));
    EXPECT_LT(edit->actions().indexOf(unsmooth), edit->actions().indexOf(h.window().menus().action("com.quarn.vector.weld")));
}

TEST(ShellMenu, PluginCommandsGetAnEllipsisOnlyWithParameters) {
    ShellHarness h;
    h.show();
    // The empty project's launch sheet would hold the settings sheet back.
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    QMenu* edit = h.window().menus().menu("Edit");
    // Counted before the plug-in loads, so the later check covers only what the plug-in adds and
    // not how many rows the menu has to begin with.
    const auto before = edit->actions().size();
    CommandPlugin plugin;
    // The window is already on screen, so the menu has to pick up the new commands while running.
    h.m().plugins().load(plugin);
    settle();
    QAction* flip = h.window().menus().action("test.flip");
    QAction* inset = h.window().menus().action("test.inset");
    ASSERT_NE(flip, nullptr);
    ASSERT_NE(inset, nullptr);
    EXPECT_EQ(flip->text(), "Flip");
    EXPECT_EQ(inset->text(), QString::fromUtf8("Inset\u2026"));
    // Shown disabled with nothing selected, not hidden.
    EXPECT_FALSE(flip->isEnabled());
    // Exactly two more entries means one row for each command, with no duplicates and no extra
    // separator.
    EXPECT_EQ(edit->actions().size(), before + 2);
    // They sit before the Settings block.
    EXPECT_LT(edit->actions().indexOf(inset), edit->actions().indexOf(h.window().menus().action("settings")));

    // Choosing a command with parameters asks for them before anything changes.
    h.m().editing().addPaths({testing::rectanglePath(0, 0, 10, 10)}, true, "Draw");
    settle();
    ASSERT_TRUE(inset->isEnabled());
    // The drawing above is already on the stack, so any later growth would come from the command
    // itself.
    const std::size_t steps = h.m().document().undoStack().size();
    inset->trigger();
    // The request is on the editing model as soon as the trigger returns. The sheet that answers
    // it appears only after settle().
    ASSERT_TRUE(h.m().editing().commandSettings().has_value());
    EXPECT_EQ(h.m().editing().commandSettings()->command->id(), "test.inset");
    EXPECT_EQ(h.m().document().undoStack().size(), steps);
    // The request shows the command's settings sheet; closing it drops the request.
    settle();
    // The cast gives null both for no sheet and for a sheet of another kind, so the next check
    // covers both.
    auto* sheet = qobject_cast<CommandSettingsSheet*>(h.window().presentations().currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // Cancelling must clear the request as well as the sheet, and leave the undo stack as it was.
    sheet->reject();
    settle();
    EXPECT_FALSE(h.m().editing().commandSettings().has_value());
    EXPECT_EQ(h.window().presentations().currentSheet(), nullptr);
    EXPECT_EQ(h.m().document().undoStack().size(), steps);

    // So does a depth-map export request.
    h.m().imports().setShowDepthMapExport(true);
    settle();
    auto* depthMap = qobject_cast<DepthMapSheet*>(h.window().presentations().currentSheet());
    ASSERT_NE(depthMap, nullptr);
    // This sheet is closed from the model's side: clearing the flag has to take it down without a
    // button being pressed.
    h.m().imports().setShowDepthMapExport(false);
    settle();
    EXPECT_EQ(h.window().presentations().currentSheet(), nullptr);
}

} // namespace
} // namespace quarn
