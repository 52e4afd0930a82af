/*
 * Drives the complete application window through ShellHarness to check how cloud files reach the
 * user: the toolbar mark, the cloud sheet, and the way on to the ordinary file dialog. Launch
 * settings go in through the harness's Environment, time moves when a test advances the harness's
 * clock, and settle() lets queued work finish, so a typical step is act, advance, settle, then
 * look. The process environment and the static file picker of the machine windows outlive a
 * harness, so the tests that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "QuarnCore/Platform/VectorPainter.h"
#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnUI/cloud/CloudFileTile.h"
#include "QuarnUI/cloud/CloudFilesSheet.h"
#include "QuarnUI/cloud/CloudPickPresenter.h"
#include "QuarnUI/cloud/CloudStatusMark.h"
#include "QuarnUI/cloud/CloudStatusViews.h"
#include "QuarnUI/machine/windows/MachineWindows.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Cloud/CloudRig.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

CloudStatusMark* markOf(ShellHarness& h) { return h.window().findChild<CloudStatusMark*>("cloudStatusMark"); }

// A widget placed in a QToolBar is shown and hidden through the QAction that wraps it, so
// visibility is read from that action and not from the mark. It is found by asking the bar for the
// widget behind its actions, one after another; null means the mark is not in the toolbar.
QAction* markAction(ShellHarness& h) {
    auto* bar = h.window().findChild<QToolBar*>("toolbar");
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == markOf(h)) return a;
    return nullptr;
}

// The painter is shared by the whole process, so one that is already installed is kept. Callers do
// this before they build a harness, which puts the painter in place before a sheet opens.
void paintsThumbnails() {
    if (!VectorPainter::current()) VectorPainter::install(std::make_shared<QtVectorPainter>());
}

TEST(CloudShell, TheMarkLeadsThePrimaryActionsOnlyWhileThereIsSomethingToShow) {
    ShellHarness h;
    h.show();
    ASSERT_NE(markOf(h), nullptr);
    QAction* action = markAction(h);
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isVisible()) << "signed out: no mark";
    // It comes just before Snap to Grid.
    auto* bar = h.window().findChild<QToolBar*>("toolbar");
    const QList<QAction*> actions = bar->actions();
    // The mark's action is known to be in the bar by now, so its index plus one being Snap to
    // Grid's index proves that they are direct neighbours. The order is checked while the mark is
    // still hidden.
    EXPECT_EQ(actions.indexOf(action) + 1, actions.indexOf(h.window().toolbarAction("snapToGrid")));
    // Switching the running model to a demonstration is enough to bring the mark up; it takes no
    // sign-in and no restart.
    h.m().imports().cloudFiles().showDemo("conflict");
    settle();
    EXPECT_TRUE(action->isVisible());
    EXPECT_EQ(markOf(h)->toolTip(), "Up to date \u00b7 2 min. ago");
}

TEST(CloudShell, LaunchRowsOpenThePopoverAndTheBrowser) {
    paintsThumbnails();
    {
        ShellHarness h(Environment{{"QUARN_CLOUD_DEMO", "offline"}, {"QUARN_CLOUD_POPOVER", ""}});
        h.show();
        CloudStatusMark* mark = markOf(h);
        EXPECT_FALSE(mark->showing());
        // This goes 0.01 s past the one-second wait, and settle() then delivers what the timer
        // started.
        h.services.clock.advance(1.01);
        settle();
        ASSERT_TRUE(mark->showing()) << "the popover opens a second after the mark appears";
        EXPECT_EQ(mark->popover()->summaryLabel()->text(), "Your work is safe on this computer.");
        testing::settle();
        std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
        mark->popover()->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/cloud-popover.png");
    }
    // The filter name is matched exactly: "deleted" selects the deleted files, one tile, while
    // "Deleted" with a capital is not recognised and falls back to all files, nine tiles.
    for (const char* filter : {"deleted", "Deleted"}) {
        // Unlike the other settings, this one goes through the real process environment, and it is
        // set before the harness is built so that the launch can see it.
        qputenv("QUARN_CLOUD_FILTER", filter);
        ShellHarness h(Environment{{"QUARN_SHEET", "cloud:browse"}});
        h.show();
        EXPECT_FALSE(h.window().cloudPicks().sheet()) << "the browser waits for the demonstration";
        h.services.clock.advance(0.61);
        settle();
        CloudFilesSheet* sheet = h.window().cloudPicks().sheet();
        ASSERT_NE(sheet, nullptr) << filter;
        const bool deleted = std::string(filter) == "deleted";
        EXPECT_EQ(sheet->filter(), deleted ? CloudFilesBrowse::Filter::deleted() : CloudFilesBrowse::Filter::all());
        EXPECT_EQ(sheet->tiles().size(), deleted ? 1u : 9u) << filter;
        if (!deleted) {
            h.window().resize(1280, 800);
            settle();
            std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
            sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/cloud-browser.png");
        }
        // Cancelling has to clear the pick in the model too, which is why the check below looks
        // there and not at the sheet.
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        settle();
        EXPECT_FALSE(h.m().imports().cloudPick().has_value());
    }
    // Left in place, the setting would carry over into tests that run later in the same process.
    qunsetenv("QUARN_CLOUD_FILTER");
}

// QUARN_SHEET alone has to start the synced demonstration, with no QUARN_CLOUD_DEMO beside it. The
// part after the colon chooses the pick: "cloud:gcode" leads to "Run a G-code File", and plain
// "cloud" to "Open".
TEST(CloudShell, TheCloudSheetAloneShowsTheSyncedDemonstrationThenOpen) {
    paintsThumbnails();
    struct Row {
        const char* sheet;
        const char* title; // of the pick shown after 0.6 s
    };
    for (const Row& row : {Row{"cloud", "Open"}, Row{"cloud:gcode", "Run a G-code File"},
                           Row{"cloud:image", "Import Image"}, Row{"cloud:model", "Import 3D Model"}}) {
        ShellHarness h(Environment{{"QUARN_SHEET", row.sheet}});
        h.show();
        EXPECT_TRUE(h.m().imports().cloudFiles().demo()) << row.sheet;
        EXPECT_EQ(h.m().imports().cloudFiles().status(), CloudFilesStatus::synced());
        // The two steps stand on either side of the 0.6 s delay: at 0.59 s there must be no pick
        // yet, and at 0.61 s the sheet must be there.
        h.services.clock.advance(0.59);
        settle();
        EXPECT_FALSE(h.m().imports().cloudPick().has_value()) << row.sheet;
        h.services.clock.advance(0.02);
        settle();
        ASSERT_NE(h.window().cloudPicks().sheet(), nullptr) << row.sheet;
        EXPECT_EQ(h.window().cloudPicks().sheet()->pick().title, row.title);
        QTest::mouseClick(h.window().cloudPicks().sheet()->cancelButton(), Qt::LeftButton);
        settle();
    }
}

TEST(CloudShell, WithNoAccountOpenGoesStraightToTheFileDialog) {
    ShellHarness h;
    h.show();
    h.m().document().openProject();
    settle();
    EXPECT_FALSE(h.m().imports().cloudPick().has_value());
    EXPECT_EQ(h.window().cloudPicks().sheet(), nullptr);
    // The harness's dialog service records the panels it is asked for, so the last entry tells
    // which dialog the user would have seen.
    ASSERT_FALSE(h.services.dialogs.panels.empty());
    EXPECT_EQ(h.services.dialogs.panels.back().title, "Open");
}

TEST(CloudShell, OpenFromTheCloudThenChooseFromThisComputer) {
    paintsThumbnails();
    ShellHarness h(Environment{{"QUARN_CLOUD_DEMO", "synced"}});
    h.show();
    h.m().document().openProject();
    settle();
    CloudFilesSheet* sheet = h.window().cloudPicks().sheet();
    ASSERT_NE(sheet, nullptr) << "the demonstration offers designs";
    EXPECT_NE(sheet->findChild<QWidget*>("cloudSheetBrand"), nullptr) << "\"Open\" is not the general browser";
    // Counting around the click shows the order of events: with n panels before it, there must
    // still be n right after the click and n + 1 once settle() has let the sheet close.
    const std::size_t panelsBefore = h.services.dialogs.panels.size();
    QTest::mouseClick(sheet->localButton(), Qt::LeftButton);
    EXPECT_EQ(h.services.dialogs.panels.size(), panelsBefore) << "the file dialog waits for the sheet to go";
    // The sheet goes away during this call, so the pointer taken above must not be used after it.
    settle();
    EXPECT_EQ(h.window().cloudPicks().sheet(), nullptr);
    ASSERT_EQ(h.services.dialogs.panels.size(), panelsBefore + 1);
    EXPECT_EQ(h.services.dialogs.panels.back().title, "Open");
}

TEST(CloudShell, TheMachineWindowsRunAGcodeFileFromTheCloudOrThisComputer) {
    for (const bool demo : {false, true}) {
        ShellHarness h(demo ? Environment{{"QUARN_CLOUD_DEMO", "synced"}} : Environment{});
        h.show();
        int panels = 0;
        MachineWindowBase::FilePicker saved = MachineWindowBase::filePicker();
        // filePicker() returns a reference to the picker itself, so assigning to it replaces it.
        // This one counts its calls and answers nullopt, as if the user had cancelled, so no file
        // is run.
        MachineWindowBase::filePicker() = [&](QWidget*) -> std::optional<QString> {
            ++panels;
            return std::nullopt;
        };
        h.m().view().requestCncWindow();
        settle();
        auto* cnc = qobject_cast<MachineWindowBase*>(h.app->windows().window("cnc"));
        ASSERT_NE(cnc, nullptr);
        cnc->chooseAndRunFile();
        settle();
        if (!demo) {
            EXPECT_EQ(panels, 1) << "nothing in the cloud: the open panel at once";
            EXPECT_FALSE(cnc->cloudPick().has_value());
        } else {
            EXPECT_EQ(panels, 0);
            // This pick and its sheet belong to the machine window, not to the main window's
            // imports model as in the tests above.
            ASSERT_NE(cnc->cloudPicks()->sheet(), nullptr);
            CloudFilesSheet* sheet = cnc->cloudPicks()->sheet();
            EXPECT_EQ(sheet->verbButton()->text(), "Run");
            // The sheet is narrowed to G-code, which leaves a single file of the demonstration.
            ASSERT_EQ(sheet->tiles().size(), 1u);
            EXPECT_EQ(sheet->tiles().front()->file().name(), "shark-arc-test.tap");
            EXPECT_EQ(sheet->chipButtons().front()->text(), "G-code");
            QTest::mouseClick(sheet->localButton(), Qt::LeftButton);
            settle();
            EXPECT_EQ(panels, 1) << "Choose from This Computer… opens the panel once the sheet has gone";
            EXPECT_FALSE(cnc->cloudPick().has_value());
        }
        // Put back within the same pass, because the replacement holds a reference to the local
        // panels.
        MachineWindowBase::filePicker() = saved;
        h.app->windows().closeAll();
    }
}

// A G-code file run from this computer joins the account's files whatever
// the machine made of it; a file without G-code is never run, so never sent.
TEST(CloudShell, AGcodeFileRunFromThisComputerJoinsTheAccountsFiles) {
    ShellHarness h;
    h.show();
    CloudFilesModel& files = h.m().imports().cloudFiles();
    cloudtest::ScriptedEngine* engine = nullptr;
    // The model owns the engine it is handed; the raw pointer is kept just to read the recorded
    // calls. The hook has to be set before use() below, which leads the model to open an engine.
    files.openEngine = [&](const CloudFilesModel::EngineSpec&) {
        auto made = std::make_unique<cloudtest::ScriptedEngine>();
        engine = made.get();
        return made;
    };
    // Renders and reports within the call, so no thumbnail work is left running in the background.
    files.renderThumbnail = [](auto render, auto done) { done(render()); };
    // After the launch's own account state, which is signed out.
    h.services.clock.runPending();
    files.use(CloudAccountState::live("account-1"));
    h.services.clock.runPending();
    ASSERT_NE(engine, nullptr);

    QTemporaryDir dir;
    // The QFile closes as the lambda returns, so the text is on disk before a run reads it.
    const auto write = [&](const char* name, const char* text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString job = write("job.nc", "G0 X1\nG1 X2 F100\n");
    const QString notes = write("notes.nc", "(only a comment)\n");
    h.m().view().requestCncWindow();
    settle();
    auto* cnc = qobject_cast<MachineWindowBase*>(h.app->windows().window("cnc"));
    ASSERT_NE(cnc, nullptr);
    cnc->runFile(job); // no machine is connected: the run is refused
    cnc->runFile(notes);
    settle();
    h.services.clock.runPending();
    // Checked before the raw pointer is followed: if the model had replaced its engine, the
    // pointer would no longer be valid.
    ASSERT_EQ(files.engine(), engine);
    // The complete list is compared, so this proves one import for job.nc and none for notes.nc,
    // even though the run itself was refused.
    EXPECT_EQ(engine->calls, std::vector<std::string>{"import job.nc gcode"});
    h.app->windows().closeAll();
}

} // namespace
} // namespace quarn
