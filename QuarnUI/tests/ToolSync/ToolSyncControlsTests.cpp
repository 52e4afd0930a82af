/*
 * Draws the tool sync controls over a model whose service lookup returns null, and reads back the
 * labels, cards, buttons and menus. The tests write the model's fields by hand, call redraw() to
 * fire its change callback, and look the widgets up again by object name or text. The clock is a
 * manual queue shared by model and controls, so a shown age moves when a test advances it. The
 * controls refer to the model and the model to the library, so they are torn down in reverse
 * order.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolsync/ToolSyncControls.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

constexpr double controlsNewYearNoon = 757425600;

// The controls over a model whose published values the test sets by hand.
struct ControlsRig : ::testing::Test {
    // Members are initialised in declaration order, so this first one sets up the application
    // before any widget exists; Qt cannot build widgets without it.
    bool ready = (quarn::testing::shellApp(), true);
    fs::path dir = scratchFolder("toolsynccontrols");
    ManualTaskQueue main{"com.quarn.main", 0, controlsNewYearNoon};
    MemorySettingsStore settings;
    std::unique_ptr<ToolLibrary> library;
    std::unique_ptr<ToolSyncModel> model;
    int signIns = 0;
    std::unique_ptr<ToolSyncControls> controls;

    ControlsRig() {
        fs::create_directories(dir);
        library = std::make_unique<ToolLibrary>(dir / "tools.json", settings,
                                                [] { return std::chrono::system_clock::now(); }, "UTC");
        model = std::make_unique<ToolSyncModel>(*library, [] { return nullptr; }, main,
                                                [] { return std::string("Shop PC"); }, "UTC");
    }
    ~ControlsRig() override {
        controls.reset();
        model.reset();
        library.reset();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir, ec);
    }
    void show(bool withAccount = true) {
        controls = std::make_unique<ToolSyncControls>(*model, main,
                                                      withAccount ? std::function<void()>([this] { ++signIns; })
                                                                  : std::function<void()>(), nullptr);
        controls->resize(420, 200);
        controls->show();
    }
    void redraw() {
        if (model->didChange) model->didChange();
    }
    // findChildren searches nested widgets too and ignores visibility, so a text listed here
    // exists in the tree but may be hidden.
    QStringList texts() const {
        QStringList all;
        for (auto* l : controls->findChildren<QLabel*>())
            if (!l->text().isEmpty()) all << l->text();
        return all;
    }
    bool showsText(const QString& t) const { return texts().contains(t); }
    QPushButton* button(const QString& name) const { return controls->findChild<QPushButton*>(name); }
    static CloudUser user() {
        CloudUser u;
        u.id = "acct-a";
        u.handle = "ana";
        u.displayName = "Ana";
        return u;
    }
    static Tool held(int n) {
        Tool t;
        t.id = Uuid::random();
        t.name = "Held " + std::to_string(n);
        t.diameter = 6;
        return t;
    }
};

// The error stays set to the end, so the row has to choose: a run in progress hides it, it comes
// back as a card when the run ends, and a pause replaces the card again.
TEST_F(ControlsRig, TheStatusRowTakesOneOfFourFormsInOrder) {
    show();
    // Not signed in.
    EXPECT_TRUE(showsText("Your tools are kept on this computer. Sign in to your Tavren account to have them on all "
                          "your devices."));
    ASSERT_TRUE(button("toolSyncSignIn"));
    button("toolSyncSignIn")->click();
    EXPECT_EQ(signIns, 1);

    // Signed out with an error still set: the card, with "Sign In…".
    model->error = "Sign in to your Tavren account to keep your tools on all your devices.";
    redraw();
    auto* card = controls->findChild<AdviceCard*>("toolSyncProblem");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->headlineLabel()->text(), "Tool sync needs a look");
    EXPECT_EQ(card->tone(), AdviceTone::warning);
    EXPECT_TRUE(button("toolSyncSignIn"));

    // An error during a run shows the spinner row; after it, the card.
    model->account = user();
    model->offline = true;
    model->error = ToolSyncModel::offlineSentence;
    model->syncing = true;
    redraw();
    EXPECT_FALSE(controls->findChild<AdviceCard*>("toolSyncProblem"));
    EXPECT_TRUE(showsText(QString::fromUtf8("Syncing your tools\u2026")));
    model->syncing = false;
    redraw();
    // Looked up again because the card was gone during the run; a pointer from before a redraw
    // must not be reused.
    card = controls->findChild<AdviceCard*>("toolSyncProblem");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->headlineLabel()->text(), "Offline");
    EXPECT_EQ(card->tone(), AdviceTone::tip);
    EXPECT_EQ(card->symbolName(), "wifi.slash");
    EXPECT_FALSE(button("toolSyncSignIn")) << "signed in: nothing to sign in to";

    // Paused wins over everything.
    model->paused = true;
    model->pausedForEmail = true;
    redraw();
    EXPECT_FALSE(controls->findChild<AdviceCard*>("toolSyncProblem"));
    EXPECT_TRUE(showsText("Tool sync is paused until you confirm your email address. Your tools are safe on this "
                          "computer."));
}

// The sync time lies 29 s before the clock's start, so two steps of 30 s give ages of 59 s and 89
// s, one on each side of the full minute.
TEST_F(ControlsRig, TheSyncedLineAgesEveryThirtySeconds) {
    model->account = user();
    show();
    EXPECT_TRUE(showsText("Syncing with your Tavren account"));
    model->lastSynced = controlsNewYearNoon - 29;
    model->lastResult = "2 sent";
    redraw();
    const QString justNow = QString::fromUtf8("Synced with your Tavren account \u00b7 just now");
    EXPECT_TRUE(showsText(justNow));
    main.advance(30); // 59 s after the sync
    EXPECT_TRUE(showsText(justNow));
    // There is no redraw() here: the new wording has to come from work the controls queued on
    // main.
    main.advance(30); // 89 s
    EXPECT_TRUE(showsText(QString::fromUtf8("Synced with your Tavren account \u00b7 1 min. ago"))) << texts().join("|").toStdString();
    auto* row = controls->findChild<QWidget*>("toolSyncStatus");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->toolTip(), "Ana\nLast sync: 2 sent");
}

// Covers the wording for one and for several held tools, then the question before deletion. Cancel
// must leave the held tools in place and write no backup.
TEST_F(ControlsRig, HeldDeletionsAskBeforeDeletingEverywhere) {
    model->account = user();
    model->heldDeletes = {held(1)};
    show();
    EXPECT_TRUE(showsText("1 tool is missing from this computer"));
    EXPECT_TRUE(showsText("It wasn't deleted in Tavren, so it is still in your Tavren account."));

    model->heldDeletes = {held(1), held(2), held(3)};
    redraw();
    EXPECT_TRUE(showsText("3 tools are missing from this computer"));
    // A widget added to a parent already on screen stays hidden until it is shown, so finding the
    // card would not prove that the user sees it.
    EXPECT_TRUE(controls->findChild<AdviceCard*>("toolSyncHeld")->isVisible()) << "drawn again while shown";
    EXPECT_TRUE(showsText("They weren't deleted in Tavren, so they are still in your Tavren account."));
#ifdef QUARN_SCREENSHOT_DIR
    model->lastSynced = controlsNewYearNoon - 200;
    redraw();
    controls->resize(460, controls->sizeHint().height());
    std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
    EXPECT_TRUE(controls->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/tool-sync-controls.png"));
#endif
    button("toolSyncDeleteEverywhere")->click();
    // The click has returned while the question is still open, so the test can answer it. QPointer
    // turns null if the box is deleted, where a plain pointer would dangle.
    QPointer<QMessageBox> box = controls->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Delete 3 tools from your Tavren account and your other devices?");
    EXPECT_EQ(box->informativeText(), "A backup with these tools is saved next to your tool library first.");
    box->button(QMessageBox::Cancel)->click();
    main.runPending();
    EXPECT_EQ(model->heldDeletes.size(), 3u);
    EXPECT_TRUE(model->runner().files().backups().empty());
}

// With no sign-in callback the button stays away in the paused and the error form alike. The menu
// is empty without an account; with one it has a single action, greyed while a run is under way.
TEST_F(ControlsRig, SyncNowOnlyForASignedInAccount) {
    show(false);
    std::unique_ptr<QMenu> menu(controls->makeContextMenu(nullptr));
    EXPECT_TRUE(menu->actions().isEmpty());
    model->paused = true;
    redraw();
    EXPECT_FALSE(button("toolSyncSignIn"));
    model->paused = false;
    model->error = "x";
    redraw();
    EXPECT_FALSE(button("toolSyncSignIn"));

    model->account = user();
    model->error.reset();
    model->syncing = true;
    redraw();
    menu.reset(controls->makeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Sync Now");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

} // namespace
