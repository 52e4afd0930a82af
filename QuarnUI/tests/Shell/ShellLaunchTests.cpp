/*
 * Starts the application with chosen environment values and files, then checks what the launch has
 * changed. Tests of the real window use a ShellHarness, whose launch steps run on show(); the
 * table tests hand an environment straight to runLaunchHooks() on a bare model and check both its
 * result and the model. Delayed steps run on a clock that moves when a test advances it, and
 * results from workers also need the event loop to turn. Each hook row gets a fresh harness, so no
 * row sees what an earlier one left in the model. The splash tests at the end drive the controller
 * with the same kind of clock.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <QScreen>

#include <QImage>

#include <fstream>

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include "QuarnCRVPlugin/CRVPlugin.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/shell/DocumentActions.h"
#include "QuarnUI/shell/LaunchHooks.h"
#include "QuarnUI/shell/SplashController.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/tests/fixtures/ToolFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

// A stored design whose job name is "Coaster". The tests that open it recognise it by that name,
// so the file and the checks have to change together.
std::string coasterFixture() { return std::string(QUARN_FIXTURES_DIR) + "/ui/Coaster.quarn"; }

TEST(ShellLaunch, EmptyProjectWithoutHooksOpensJobSetupOnce) {
    ShellHarness h;
    EXPECT_FALSE(h.app->launched());
    h.show();
    EXPECT_TRUE(h.app->launched());
    EXPECT_TRUE(h.m().view().sheetShown(ViewRequests::Sheet::jobSetup));
    // Closed by hand first, so that a second run of the launch steps would show itself by opening
    // the sheet again.
    h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    // Showing the window again does not run the launch steps again.
    h.window().hide();
    h.window().show();
    settle();
    // Reports the window as shown once more, directly, in case hiding and showing it did not pass
    // through this call.
    h.app->mainWindowShown();
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::jobSetup));
}

TEST(ShellLaunch, OpenHookOpensTheFileAndSkipsJobSetup) {
    ShellHarness h(Environment{{"QUARN_OPEN", coasterFixture()}});
    // Job Setup is offered for an empty project at launch. Opening a file through the hook must
    // take that away, or the sheet would cover the design just opened.
    h.show();
    EXPECT_EQ(h.m().document().project().job.name, "Coaster");
    EXPECT_FALSE(h.m().view().sheetShown(ViewRequests::Sheet::jobSetup));
    EXPECT_EQ(h.window().windowTitle(), "Coaster");
}

TEST(ShellLaunch, FilesHandedOverBeforeTheWindowOpenOnceWhenShown) {
    ShellHarness h({}, {coasterFixture()});
    int opens = 0;
    // A copy of the real function is kept and called by the counting one, so files still open. The
    // wrapper must be in place before show(), which is when the waiting files are opened.
    auto open = h.app->documents().openFile;
    h.app->documents().openFile = [&opens, open](const std::string& path) {
        ++opens;
        open(path);
    };
    EXPECT_EQ(opens, 0);
    // Building the harness only queues the file. The document is not touched until the window is
    // there to show it.
    EXPECT_EQ(h.delegate.pendingOpen().size(), 1u);
    h.show();
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(h.delegate.pendingOpen().empty());
    EXPECT_EQ(h.m().document().project().job.name, "Coaster");
    // A second report of the window must find the queue empty. If the queue were not cleared, the
    // same file would open again over the user's work.
    h.app->mainWindowShown();
    EXPECT_EQ(opens, 1);
    // Later files go straight to the model.
    h.delegate.openFiles({coasterFixture()});
    EXPECT_EQ(opens, 2);
}

TEST(ShellLaunch, WindowSizeHookParsesExactlyTwoNumbers) {
    struct Case {
        const char* text;
        std::optional<QSizeF> size;
    };
    // The results fit a split at either "x" or "X" with empty pieces dropped: "x1280xx800x" leaves
    // 1280 and 800, while "1280x" leaves one piece and "1280x800x600" three. Exactly two pieces
    // are needed and both must be numbers, so "wide x tall" fails as well.
    const Case cases[] = {{"1280x800", QSizeF(1280, 800)}, {"1280X800", QSizeF(1280, 800)},
                          {"x1280xx800x", QSizeF(1280, 800)}, {"1200.5x700", QSizeF(1200.5, 700)},
                          {"1280x", std::nullopt},            {"1280x800x600", std::nullopt},
                          {"wide x tall", std::nullopt},      {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(AppDelegate::parseWindowSize(c.text), c.size) << c.text;
}

TEST(ShellLaunch, WindowSizeHookResizesHalfASecondLater) {
    ShellHarness h(Environment{{"QUARN_WINDOW_SIZE", "1280X800"}});
    // Starts from a size other than the one asked for, so that both the wait and the change can be
    // seen.
    h.window().resize(1100, 700);
    h.show();
    const QSize shown = h.window().size();
    // At 0.4 the window must still have its shown size; the next 0.1 reaches the half second.
    h.services.clock.advance(0.4);
    EXPECT_EQ(h.window().size(), shown);
    h.services.clock.advance(0.1);
    // The asked size, frame and all inside the screen's free area, never below the window's minimum.
    const QRect free = h.window().screen()->availableGeometry();
    // The space taken by title bar and borders, which is zero where the platform draws no frame.
    // It is subtracted because the size asked for covers only the window's contents.
    const QSize chrome = h.window().frameGeometry().size() - h.window().size();
    // The order of the two limits matters. The size is first cut to the free area, then raised to
    // the minimum, so the minimum wins on a very small screen. With 1024 free and no frame, 1280
    // becomes 1024.
    const QSize expected(std::max(h.window().minimumWidth(), std::min(1280, free.width() - chrome.width())),
                         std::max(h.window().minimumHeight(), std::min(800, free.height() - chrome.height())));
    EXPECT_EQ(h.window().size(), expected) << free.width() << "x" << free.height();
    // The frame is held to the free area only when the full size was granted and a frame exists.
    // In the other cases an earlier term is already true.
    EXPECT_TRUE(expected.width() < 1280 || expected.height() < 800 || chrome.isNull() ||
                free.contains(h.window().frameGeometry()));

    // A malformed value must leave the window alone. The clock runs to twice the usual delay, so a
    // late resize would be caught.
    ShellHarness bad(Environment{{"QUARN_WINDOW_SIZE", "1280x"}});
    bad.window().resize(1100, 700);
    bad.show();
    const QSize badShown = bad.window().size();
    bad.services.clock.advance(1);
    EXPECT_EQ(bad.window().size(), badShown);
}

TEST(ShellLaunch, UndoKeysAskForUndoOrRedo) {
    using A = UndoKeyFilter::Action;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<A> action;
    };
    // Ctrl is required for both keys. Shift turns Z from undo into redo and makes no difference to
    // Y, while Alt or Meta on top of Ctrl rules the shortcut out and leaves the key to others.
    const Case cases[] = {
        {Qt::Key_Z, Qt::ControlModifier, A::undo},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, A::redo},
        {Qt::Key_Y, Qt::ControlModifier, A::redo},
        {Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier, A::redo},
        {Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, std::nullopt},
        {Qt::Key_Z, Qt::ControlModifier | Qt::MetaModifier, std::nullopt},
        {Qt::Key_Z, Qt::NoModifier, std::nullopt},
        {Qt::Key_X, Qt::ControlModifier, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(UndoKeyFilter::actionFor(c.key, c.mods), c.action) << c.key;
}

TEST(ShellLaunch, CtrlZUndoesInAnyWindowButNotInATextField) {
    ShellHarness h;
    h.show();
    // Goes through mutate() so that the change becomes one undo step. The path list is copied,
    // extended and assigned back whole.
    h.m().document().mutate("Draw", [](Project& p) {
        auto list = p.paths.vector();
        list.push_back(testing::rectanglePath(0, 0, 10, 10));
        p.paths = list;
    });
    // A window without the menu bar: the filter does the undo.
    QWidget other;
    other.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    // sendEvent() delivers at once, so the undo must be done when it returns. The plain widget has
    // no use for the key itself, which leaves the filter as the one to act.
    QApplication::sendEvent(&other, &press);
    EXPECT_TRUE(h.m().document().undoStack().empty());
    QKeyEvent redo(QEvent::KeyPress, Qt::Key_Y, Qt::ControlModifier);
    QApplication::sendEvent(&other, &redo);
    // Redo puts the one step back. The text field check below needs that step, since an undo with
    // an empty stack would go unnoticed.
    EXPECT_EQ(h.m().document().undoStack().size(), 1u);

    QLineEdit field;
    field.show();
    field.setFocus();
    // The field has nothing to undo, yet the key must still not reach the document. Typing and
    // undoing in a field would otherwise take away drawing steps behind it.
    QKeyEvent inField(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(&field, &inField);
    EXPECT_EQ(h.m().document().undoStack().size(), 1u);
}

TEST(ShellLaunch, LaunchHooksSetTheirTriggers) {
    using S = ViewRequests::Sheet;
    // `handled` is the value runLaunchHooks() must return, and `check` inspects the model
    // afterwards. The two are separate because a hook may change the model and still not count as
    // having taken over the launch.
    struct Case {
        Environment env;
        bool handled;
        std::function<bool(AppModel&)> check;
    };
    // Values are matched by case, so "Preview" is refused where "preview" works. A refused value
    // must leave the default in place, which is why those rows check for design view, the top view
    // or the generic species. The "done:" count is more lenient: "x" gives 0, and -2 is kept as it
    // is.
    const Case cases[] = {
        {{{"QUARN_SHEET", "job"}}, true, [](AppModel& m) { return m.view().sheetShown(S::jobSetup); }},
        {{{"QUARN_SHEET", "about"}}, true, [](AppModel& m) { return m.view().aboutWindowRequest() == 1; }},
        {{{"QUARN_SHEET", "barcode"}}, true, [](AppModel& m) { return m.view().sheetShown(S::barcode); }},
        {{{"QUARN_SHEET", "export:laser"}},
         true,
         [](AppModel& m) {
             // The part after the colon picks the machine, so both the sheet and the requested
             // machine have to be set.
             return m.view().sheetShown(S::exportGcode) &&
                    m.view().exportMachineRequest() == MachineKind::laser;
         }},
        {{{"QUARN_SHEET", "nothing-like-this"}}, false, [](AppModel&) { return true; }},
        {{{"QUARN_VIEW", "preview"}},
         true,
         [](AppModel& m) { return m.view().viewMode() == ViewMode::preview; }},
        {{{"QUARN_VIEW", "Preview"}},
         false,
         [](AppModel& m) { return m.view().viewMode() == ViewMode::design; }},
        {{{"QUARN_SIDEBAR", "toolpaths"}},
         true,
         [](AppModel& m) { return m.view().sidebarTab() == SidebarTab::toolpaths; }},
        {{{"QUARN_CNC", "done:x"}},
         true,
         [](AppModel& m) { return m.view().cncWindowRequest() == 1 && m.cncRunsDoneHook == 0; }},
        {{{"QUARN_CNC", "done:-2"}},
         true,
         [](AppModel& m) { return m.view().cncWindowRequest() == 1 && m.cncRunsDoneHook == -2; }},
        {{{"QUARN_CNC", "done:3"}}, true, [](AppModel& m) { return m.cncRunsDoneHook == 3; }},
        {{{"QUARN_LAYERS_PANEL", "Docked"}},
         true,
         [](AppModel& m) {
             // "Docked" with a capital is not taken as "docked", yet the hook still counts as
             // handled: the panel is shown, but floating.
             return !m.layersPanelState().layersPanel().docked && m.layersPanelState().layersPanel().shown;
         }},
        {{{"QUARN_LAYERS_PANEL", "hidden"}},
         true,
         [](AppModel& m) { return !m.layersPanelState().layersPanel().shown; }},
        {{{"QUARN_SIMULATE", "0.5"}},
         true,
         [](AppModel& m) {
             // A position also switches to the preview, where it can be seen. Numbers outside 0 to
             // 1 are pulled to the nearer end, so 7 gives 1 and -2 gives 0; text that is no number
             // changes nothing.
             return m.view().simulateAt() == 0.5 && m.view().viewMode() == ViewMode::preview;
         }},
        {{{"QUARN_SIMULATE", "7"}}, true, [](AppModel& m) { return m.view().simulateAt() == 1.0; }},
        {{{"QUARN_SIMULATE", "-2"}}, true, [](AppModel& m) { return m.view().simulateAt() == 0.0; }},
        {{{"QUARN_SIMULATE", "half"}},
         false,
         [](AppModel& m) { return !m.view().simulateAt() && m.view().viewMode() == ViewMode::design; }},
        // Read by the preview when it starts the animation; alone it takes nothing over.
        {{{"QUARN_SIMULATE_PLAY", "1"}}, false, [](AppModel& m) { return !m.view().simulateAt(); }},
        {{{"QUARN_JOB_MATERIAL", "whiteOak:flat"}},
         true,
         [](AppModel& m) {
             // "flat" leaves the cut unset and the grain along x, while the species is still
             // applied. Compare the walnut row below, where the whole value is refused and the
             // species stays generic.
             return m.document().project().job.species == WoodSpecies::whiteOak && !m.document().project().job.cut &&
                    m.document().project().job.grainDirection == GrainDirection::x;
         }},
        {{{"QUARN_JOB_MATERIAL", "walnut:rift:y"}},
         false,
         [](AppModel& m) { return m.document().project().job.species == WoodSpecies::generic; }},
        // The STEP hooks prepare what a later import or export uses and handle nothing.
        {{{"QUARN_STEP_VIEW", "front"}},
         false,
         [](AppModel& m) { return m.imports().stepHookView == STEPOutlines::View::front && !m.imports().stepHookRun; }},
        {{{"QUARN_STEP_VIEW", "Front"}},
         false,
         [](AppModel& m) { return m.imports().stepHookView == STEPOutlines::View::top; }},
        {{{"QUARN_STEP_CLOUD", "1"}}, false, [](AppModel& m) { return m.imports().stepHookRun == true; }},
        {{{"QUARN_STEP_CLOUD", "yes"}}, false, [](AppModel& m) { return m.imports().stepHookRun == false; }},
        {{{"QUARN_CONVERT_STUB", std::string(QUARN_FIXTURES_DIR) + "/step/plate.step"}},
         false,
         [](AppModel& m) { return m.imports().stepExporter() != nullptr; }},
        {{{"QUARN_CONVERT_STUB", "/nowhere/answer.step"}},
         false,
         [](AppModel& m) { return !m.imports().stepExporter(); }},
        {{{"QUARN_JOB_MATERIAL", "cherry:rift:y"}},
         true,
         [](AppModel& m) {
             // All three parts take effect here. The cut is optional, so it is tested for a value
             // before it is read.
             return m.document().project().job.cut && *m.document().project().job.cut == SawCut::rift &&
                    m.document().project().job.grainDirection == GrainDirection::y;
         }},
    };
    for (const Case& c : cases) {
        testing::ModelHarness mh;
        // This flag is static and outlives the harness. It is put back after each row, or a layers
        // panel row would change how later rows and tests start.
        const bool wasHooked = LayersPanelState::layersPanelHookActive;
        const DocumentActions none;
        // The message shows the first hook's value to identify the row, so every row needs at
        // least one entry in its environment.
        EXPECT_EQ(runLaunchHooks(mh.m(), c.env, none), c.handled) << c.env.begin()->second;
        EXPECT_TRUE(c.check(mh.m())) << c.env.begin()->second;
        LayersPanelState::layersPanelHookActive = wasHooked;
    }
}

// A tool database named at launch is merged into the library; one that does not
// read leaves the library alone and does not count as acted on.
TEST(ShellLaunch, ImportToolsHookMergesAToolDatabase) {
    QTemporaryDir dir;
    const std::string database = dir.filePath("shop.vtdb").toStdString();
    const std::string broken = dir.filePath("broken.vtdb").toStdString();
    const std::string library = dir.filePath("tools.json").toStdString();
    // One tool with a diameter of 6 is enough to recognise after the merge. Six is exact in
    // binary, so the count below may compare it with ==.
    const std::string sql =
        std::string(testing::vtdbTables()) +
        "insert into tool_geometry (id, name_format, tool_type, units, diameter) values ('g1', 'Launch Bit', 1, 0, 6);";
    // Needs the sqlite3 command on the path. The SQL stands in double quotes for the shell, so it
    // may contain single quotes but no double ones.
    ASSERT_EQ(std::system(("sqlite3 '" + database + "' \"" + sql + "\"").c_str()), 0);
    { std::ofstream(broken) << "not a database"; }

    testing::ModelHarness mh({}, std::vector<std::shared_ptr<QuarnPlugin>>{std::make_shared<CRVPlugin>()});
    const DocumentActions none;
    // Reads the library anew at each call, so the same helper serves before and after the merge.
    // It counts and does not just search, which would also expose a tool added twice.
    const auto launchBits = [&] {
        return std::count_if(mh.m().stores().toolLibrary().tools().begin(),
                             mh.m().stores().toolLibrary().tools().end(),
                             [](const Tool& t) { return t.name == "Launch Bit" && t.diameter == 6; });
    };
    // The broken file comes first on the same model, so a failed read must leave the library fit
    // for the good one after it. The library path points into the temporary folder.
    EXPECT_FALSE(runLaunchHooks(mh.m(), {{"QUARN_IMPORT_TOOLS", broken}, {"QUARN_TOOL_LIBRARY", library}}, none));
    EXPECT_EQ(launchBits(), 0);
    EXPECT_TRUE(runLaunchHooks(mh.m(), {{"QUARN_IMPORT_TOOLS", database}, {"QUARN_TOOL_LIBRARY", library}}, none));
    EXPECT_EQ(launchBits(), 1);
}

// Hooks that work on what the document holds: a rectangle, a toolpath
// "Outline" over it and, where asked, a placed model with a raised square.
TEST(ShellLaunch, LaunchHooksActOnTheOpenDocument) {
    // The fields are filled by position: environment, inches, model, expected result, check. The
    // check is given the rectangle's id because a new id is made for every row.
    struct Case {
        Environment env;
        bool inches = false;
        bool withModel = false;
        bool handled;
        std::function<bool(AppModel&, const Uuid& rectangle)> check;
    };
    // Looks only for the rectangle, which is the document's one path when no model is placed, so
    // finding it means that everything is selected.
    const auto selectedAll = [](AppModel& m, const Uuid& r) { return m.editing().selection().contains(r); };
    // Toolpath names are matched without regard to case or surrounding spaces: " outline " finds
    // "Outline". A name that is not there starts no draft and is not handled.
    const Case cases[] = {
        {{{"QUARN_TOOL", "rectangle"}},
         false,
         false,
         true,
         [&](AppModel& m, const Uuid& r) { return m.editing().activeToolID() == "rectangle" && selectedAll(m, r); }},
        {{{"QUARN_TOOL", "no-such-tool"}},
         false,
         false,
         false,
         [&](AppModel& m, const Uuid& r) {
             // An unknown tool must not select the vectors either, as a half-applied hook would
             // leave a selection nobody asked for.
             return m.editing().activeToolID() != "no-such-tool" && !selectedAll(m, r);
         }},
        {{{"QUARN_COMMAND", "no.such.command"}, {"QUARN_COMMAND_APPLY", "1"}},
         false,
         false,
         false,
         [&](AppModel& m, const Uuid& r) { return !selectedAll(m, r); }},
        {{{"QUARN_TILING", "600x400"}},
         true,
         false,
         true,
         [](AppModel& m, const Uuid&) {
             // The numbers are read in the job's units and stored in millimetres: 600 in becomes
             // 600 × 25.4 = 15240 and 400 in becomes 10160. The tolerance allows for rounding in
             // the product.
             const auto& t = m.document().project().job.tiling;
             return t.enabled && std::abs(t.tileWidth - 15240) < 1e-9 && std::abs(t.tileHeight - 10160) < 1e-9;
         }},
        {{{"QUARN_TILING", "600X400:10:pins"}},
         false,
         false,
         true,
         [](AppModel& m, const Uuid&) {
             // In a millimetre job 600 is stored unchanged. The third part is the overlap, and
             // "pins" adds registration with an inset of 12.7.
             const auto& t = m.document().project().job.tiling;
             return t.tileWidth == 600 && t.overlap == 10 && t.registration && t.registration->inset == 12.7;
         }},
        {{{"QUARN_TILING", "600x400x10"}},
         false,
         false,
         false,
         [](AppModel& m, const Uuid&) { return !m.document().project().job.tiling.enabled; }},
        {{{"QUARN_EDIT_TOOLPATH", " outline "}},
         false,
         false,
         true,
         [](AppModel& m, const Uuid&) { return m.generation().toolpathDraft().has_value(); }},
        {{{"QUARN_EDIT_TOOLPATH", "Nothing"}},
         false,
         false,
         false,
         [](AppModel& m, const Uuid&) { return !m.generation().toolpathDraft(); }},
        // An unknown detail still scrolls the inspector to the detail section.
        {{{"QUARN_DETAIL", "wood"}},
         false,
         false,
         true,
         [](AppModel& m, const Uuid&) {
             return m.view().inspectorScrollTarget() &&
                    m.view().inspectorScrollTarget()->section == InspectorSection::detail;
         }},
        {{{"QUARN_TRACE_LEVEL", "2:sunk"}},
         false,
         true,
         true,
         [](AppModel& m, const Uuid&) { return m.document().project().paths->size() > 2; }},
        {{{"QUARN_TRACE_LEVEL", "x"}},
         false,
         true,
         false,
         [](AppModel& m, const Uuid&) { return m.document().project().paths->size() == 2; }},
        // Without a model the trace hooks do nothing.
        {{{"QUARN_TRACE_DETAIL", "1"}},
         false,
         false,
         false,
         [](AppModel& m, const Uuid&) { return m.document().project().paths->size() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.begin()->first + "=" + c.env.begin()->second);
        testing::ModelHarness mh;
        // The project is built up as a copy and set in one go, so the model never sees a toolpath
        // whose path is missing.
        Project p = mh.m().document().project();
        p.job.units = c.inches ? Units::inches : Units::millimeters;
        const VectorPath rectangle = testing::rectanglePath(10, 10, 50, 30);
        p.paths.push_back(rectangle);
        ToolpathSpec outline;
        outline.id = Uuid::random();
        outline.name = "Outline";
        outline.kind = ToolpathKind::profile;
        outline.tool = Tool::defaults().front();
        // The toolpath refers to its vector by id, so it stays tied to the copy that was put into
        // the path list.
        outline.pathIDs = {rectangle.id};
        p.toolpaths.mutate().push_back(outline);
        // Placing a model also adds its frame as a path. The trace rows with a model therefore
        // start from two paths and the others from one, which is what their checks compare
        // against.
        if (c.withModel) {
            // Heights are stored row by row, 40 cells to a row. Cells 10 to 29 both ways are
            // raised, a square of 20 by 20 cells in the middle; on the frame of 80 mm a cell is 2
            // mm, so the square measures 40 mm.
            std::vector<float> heights(40 * 40, 0.f);
            for (int j = 10; j < 30; ++j)
                for (int i = 10; i < 30; ++i) heights[static_cast<std::size_t>(j) * 40 + i] = 1.f;
            testing::placeModel(p, 100, 10, 80, 80, HeightMap(40, 40, heights), 5);
        }
        mh.m().document().setProject(p);
        // Counted after the project is set, so it does not matter whether setProject() itself
        // leaves an undo step.
        const std::size_t undoBefore = mh.m().document().undoStack().size();
        const DocumentActions none;
        EXPECT_EQ(runLaunchHooks(mh.m(), c.env, none), c.handled);
        EXPECT_TRUE(c.check(mh.m(), rectangle.id));
        // A hook that reports nothing done must not leave a step to undo. Handled rows are free to
        // add one, so they are not checked.
        if (!c.handled) {
            EXPECT_EQ(mh.m().document().undoStack().size(), undoBefore);
        }
    }
}

// A raised square on a model placed in a frame of `w` × `h` mm at (100, 10).
Project launchProjectWithModel(AppModel& m, double w, double h) {
    // Works on a copy and returns it; the document changes only when the caller sets the result.
    Project p = m.document().project();
    p.job.units = Units::millimeters;
    std::vector<float> heights(40 * 40, 0.f);
    for (int j = 10; j < 30; ++j)
        for (int i = 10; i < 30; ++i) heights[static_cast<std::size_t>(j) * 40 + i] = 1.f;
    testing::placeModel(p, 100, 10, w, h, HeightMap(40, 40, heights), 5);
    return p;
}

TEST(ShellLaunch, DetailTextIsCentredInTheModelsFrame) {
    struct Case {
        double w, h, cap;
    };
    // One frame is narrow and tall, the other tiny. The letter height follows the frame but not in
    // fixed proportion: 7 in a frame 10 wide, and 1 in a frame of 3 by 3.
    for (const Case& c : {Case{10, 100, 7}, Case{3, 3, 1}}) {
        testing::ModelHarness mh;
        mh.m().document().setProject(launchProjectWithModel(mh.m(), c.w, c.h));
        const std::size_t undo = mh.m().document().undoStack().size();
        const DocumentActions none;
        EXPECT_TRUE(runLaunchHooks(mh.m(), {{"QUARN_DETAIL_TEXT", "A"}}, none));
        ASSERT_EQ(mh.m().document().project().textBlocks->size(), 1u);
        const TextBlock& block = mh.m().document().project().textBlocks->front();
        EXPECT_DOUBLE_EQ(block.capHeight, c.cap);
        EXPECT_TRUE(block.bold);
        EXPECT_EQ(mh.m().document().undoStack().size(), undo + 1);
        EXPECT_EQ(mh.m().document().undoStack().back().label, "Add text");
        // Starts from the empty rectangle and grows by the bounds of each path grouped under the
        // text block. The frame has a different group and stays out, and the assertion after the
        // loop stops the test if no letter was found.
        Rect2 letters = Rect2::empty;
        for (const VectorPath& path : *mh.m().document().project().paths)
            if (path.groupID == block.id) letters = letters.unionWith(path.bounds());
        ASSERT_FALSE(letters.isEmpty());
        // The frame starts at (100, 10), so the middle is half its size further on: (105, 60) for
        // the frame of 10 by 100 and (101.5, 11.5) for the one of 3 by 3.
        EXPECT_NEAR(letters.center().x, 100 + c.w / 2, 1e-6);
        EXPECT_NEAR(letters.center().y, 10 + c.h / 2, 1e-6);
        // The frame stays selected with the letters, so a detail given next applies to both.
        EXPECT_TRUE(mh.m().editing().selection().contains(mh.m().document().project().models->front().frameID));
    }
}

TEST(ShellLaunch, DepthMapIsSavedWholeOrReportedAsNotSaved) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("d.png").toStdString();
    testing::ModelHarness mh;
    mh.m().document().setProject(launchProjectWithModel(mh.m(), 80, 80));
    const DocumentActions none;

    ::testing::internal::CaptureStderr();
    // stderr is captured just around the call, and the text is compared whole, so any extra
    // message fails the test. Each capture has to be collected before the next one starts.
    EXPECT_TRUE(runLaunchHooks(mh.m(), {{"QUARN_SAVE_DEPTH_MAP", path}, {"QUARN_DEPTH_MAP_OPTIONS", "16"}}, none));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Saved depth map " + path + "\n");
    // Loads the file back, because a success message alone does not prove that a readable picture
    // was written.
    const QImage picture(QString::fromStdString(path));
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 0);

    ::testing::internal::CaptureStderr();
    // The folder does not exist, so the save fails. The hook still counts as handled, since it
    // acted on the request, and the failure is told on stderr.
    EXPECT_TRUE(runLaunchHooks(mh.m(), {{"QUARN_SAVE_DEPTH_MAP", dir.filePath("no/such/d.png").toStdString()}}, none));
    const std::string failed = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed.starts_with("Depth map not saved: ")) << failed;
    // One line end means one line of report, which a script reading line by line can rely on.
    EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1);

    // Without a model nothing is written and nothing takes the launch over.
    testing::ModelHarness empty;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(runLaunchHooks(empty.m(), {{"QUARN_SAVE_DEPTH_MAP", path + "2"}}, none));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A toolpath no strategy can make stays stale however often it is recomputed:
// the run sheet still opens, after at most three more tries.
TEST(ShellLaunch, RunSheetStopsWaitingAfterThreeRecomputations) {
    testing::ModelHarness mh;
    Project p = mh.m().document().project();
    const VectorPath rectangle = testing::rectanglePath(10, 10, 50, 30);
    p.paths.push_back(rectangle);
    ToolpathSpec spec;
    spec.id = Uuid::random();
    spec.name = "Unmakeable";
    // The kind is a plain string that no strategy answers to, so the toolpath can be neither made
    // nor cleared of its stale mark.
    spec.kind = ToolpathKind("no-such-strategy");
    spec.tool = Tool::defaults().front();
    spec.pathIDs = {rectangle.id};
    p.toolpaths.mutate().push_back(spec);
    mh.m().document().setProject(p);
    const DocumentActions none;
    // Returns at once with the toolpaths tab chosen and the sheet still closed. Opening it is left
    // to a poll on the clock.
    EXPECT_TRUE(runLaunchHooks(mh.m(), {{"QUARN_SHEET", "runsheet"}}, none));
    EXPECT_EQ(mh.m().view().sidebarTab(), SidebarTab::toolpaths);
    EXPECT_FALSE(mh.m().view().sheetShown(ViewRequests::Sheet::runSheet));
    int ticks = 0;
    // The order in a round matters: workers finish, the event loop delivers their results, then
    // the clock lets the next poll see them. The limit of 600 ends the loop if the sheet never
    // opens; 600 × 0.1 is 60 seconds of clock time.
    for (; ticks < 600 && !mh.m().view().sheetShown(ViewRequests::Sheet::runSheet); ++ticks) {
        mh.m().generation().scheduler().waitForWorkers();
        QCoreApplication::processEvents();
        mh.clock.advance(0.1);
    }
    // Each poll is a tick, so the sheet opens within a handful of them.
    EXPECT_LT(ticks, 20);
    EXPECT_TRUE(mh.m().view().sheetShown(ViewRequests::Sheet::runSheet));
    // Still stale, so the sheet opened because the waiting was given up and not because the
    // toolpath was made after all.
    EXPECT_TRUE(mh.m().generation().hasStaleToolpaths());
}

TEST(ShellLaunch, ToolpathHookStartsADraftOfTheKindWithItsSeeds) {
    struct Case {
        Environment env;
        const char* kind;
        bool browse;
        std::optional<std::string> search;
    };
    // Browsing is switched on by the variable being present, so an empty value counts as well.
    // Without a search variable the seed stays unset, which differs from an empty search.
    const Case cases[] = {
        {{{"QUARN_SHEET", "toolpath:pocket"}, {"QUARN_BROWSE", "1"}, {"QUARN_TOOL_SEARCH", "6 mm"}}, "pocket", true,
         "6 mm"},
        {{{"QUARN_SHEET", "toolpath:profile"}, {"QUARN_BROWSE", ""}}, "profile", true, std::nullopt},
        {{{"QUARN_SHEET", "toolpath:laser-cut"}}, "laser-cut", false, std::nullopt},
    };
    for (const Case& c : cases) {
        testing::ModelHarness mh({}, std::nullopt);
        const VectorPath square = testing::rectanglePath(10, 10, 20, 20);
        mh.m().editing().addPaths({square}, false, "Draw");
        const DocumentActions none;
        EXPECT_TRUE(runLaunchHooks(mh.m(), c.env, none)) << c.kind;
        ASSERT_TRUE(mh.m().generation().toolpathDraft()) << c.kind;
        EXPECT_EQ(mh.m().generation().toolpathDraft()->spec.kind.rawValue, c.kind);
        EXPECT_EQ(mh.m().generation().toolpathDraft()->spec.pathIDs, std::vector<Uuid>{square.id}) << "every vector is selected";
        EXPECT_EQ(mh.m().stores().openToolBrowserOnAppear(), c.browse) << c.kind;
        EXPECT_EQ(mh.m().stores().toolSearchSeed(), c.search) << c.kind;
    }
}

struct SplashTest : ::testing::Test {
    // The comma expression runs shellApp() for its effect while the fixture is being built.
    // Widgets cannot be created without an application object, and these tests have no harness to
    // provide one.
    bool ready = (testing::shellApp(), true);
    // Declared in the fixture so that it outlives every controller a test creates on it.
    ManualTaskQueue clock{"splash", 0, 0};
};

TEST_F(SplashTest, ShowModeFadesNoEarlierThanTheMinimum) {
    SplashController splash(clock);
    splash.start(SplashPolicy::Mode::show);
    ASSERT_NE(splash.panel(), nullptr);
    EXPECT_TRUE(splash.panel()->isVisible());
    // The times add up from the start: ready at 0.3, still visible at 0.3 + 0.89 = 1.19, gone at
    // 1.21. The minimum display thus ends at about 1.2, however early the window is ready.
    clock.advance(0.3);
    splash.windowReady();
    EXPECT_TRUE(splash.fading());
    clock.advance(0.89);
    ASSERT_NE(splash.panel(), nullptr);
    EXPECT_TRUE(splash.panel()->isVisible());
    clock.advance(0.02);
    settle();
    EXPECT_EQ(splash.panel(), nullptr);
}

TEST_F(SplashTest, ReadyBeforeShownStillWaitsTheMinimum) {
    SplashController splash(clock);
    // The ready signal comes before there is a card. It must be remembered, or the card would stay
    // for ever, and it must not shorten the minimum: present at 1.1, gone by 1.2.
    splash.windowReady();
    splash.start(SplashPolicy::Mode::show);
    clock.advance(1.1);
    EXPECT_NE(splash.panel(), nullptr);
    clock.advance(0.1);
    settle();
    EXPECT_EQ(splash.panel(), nullptr);
}

TEST_F(SplashTest, HoldKeepsItAndSkipShowsNothing) {
    SplashController held(clock);
    held.start(SplashPolicy::Mode::hold);
    // The window is ready and far more than the minimum passes, yet a held card stays.
    held.windowReady();
    clock.advance(60);
    ASSERT_NE(held.panel(), nullptr);
    EXPECT_EQ(held.panel()->windowTitle(), "Tavren splash");

    SplashController skipped(clock);
    skipped.start(SplashPolicy::Mode::skip);
    // Only the first start counts.
    skipped.start(SplashPolicy::Mode::show);
    EXPECT_EQ(skipped.panel(), nullptr);
    EXPECT_EQ(skipped.mode(), SplashPolicy::Mode::skip);
}

// Where nothing composes translucent windows the card must cover its whole
// window; composed, it leaves its corners clear for the shadow.
TEST_F(SplashTest, OpaqueWithoutACompositor) {
    for (const bool composited : {false, true}) {
        // The answer about compositing is passed in as a function, so both cases can be tested on
        // any desktop.
        SplashController splash(clock, [composited] { return composited; });
        splash.start(SplashPolicy::Mode::hold);
        ASSERT_NE(splash.panel(), nullptr);
        QWidget* card = splash.panel();
        EXPECT_EQ(card->testAttribute(Qt::WA_TranslucentBackground), composited);
        QImage shot(card->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Clearing it first means that whatever the card does
        // not paint reads as alpha 0.
        shot.fill(Qt::transparent);
        // Only the children flag is given, so render() does not add a window background. An opaque
        // corner must then come from the card's own painting.
        card->render(&shot, {}, {}, QWidget::DrawChildren);
        const QColor corner = shot.pixelColor(0, 0);
        if (composited) {
            // The limit is 40 and not 0, which leaves room for a faint edge of the shadow in the
            // corner pixel.
            EXPECT_LT(corner.alpha(), 40);
        } else {
            EXPECT_EQ(corner.alpha(), 255);
            // The card's own colour, not black.
            EXPECT_EQ(corner, shot.pixelColor(card->width() / 2, card->height() - 2));
            // Two black pixels would pass the comparison above. Lightness runs from 0 to 255, so
            // more than 20 rules black out.
            EXPECT_GT(corner.lightness(), 20);
        }
    }
}

} // namespace
} // namespace quarn
