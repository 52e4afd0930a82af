/*
 * Tests the update card and chip inside the main window: where they sit, when each shows, and how
 * the card moves. WindowWithOffer builds a saved design whose cloud file is one revision ahead but
 * leaves check() to the test, so the state before an offer can be seen too. The engine answers
 * state questions at once and keeps a download's callback, which lets a test look at the window in
 * the middle of a load. The first test lets events run through settle(), the second steps the
 * animation by hand.
 */
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolBar>

#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/OpenDesignUpdateOverlay.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::settle;
using testing::ShellHarness;

// Offers rev 8 of the open design, linked at 7; a download waits until the test answers it.
struct HeldDownloadEngine : DesignUpdatesEngine {
    OpenDesignCloudState state;
    int downloads = 0;
    // Holds the last download's callback; empty until one starts. Whoever calls it must clear it
    // afterwards, as the destructor of WindowWithOffer calls what is still here.
    CloudDone<CloudFiles::Downloaded> waiting;
    void openDesignState(std::string, std::function<void(OpenDesignCloudState)> done) override { done(state); }
    void downloadCurrentRevision(std::string, CloudDone<CloudFiles::Downloaded> done) override {
        ++downloads;
        waiting = std::move(done);
    }
    void adopt(CloudFile, std::string, std::function<void()> done) override { done(); }
};

// Member order matters: updates reads the engine through a pointer, so it is declared after it and
// destroyed before it.
struct WindowWithOffer {
    ShellHarness h;
    QTemporaryDir docs;
    HeldDownloadEngine engine;
    std::unique_ptr<OpenDesignUpdates> updates;

    WindowWithOffer() {
        h.show();
        h.m().view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
        // EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(h.m().document().writeProject(docs.path().toStdString() + "/Table.quarn", false));
        engine.state.link = CloudFileLink{"f", "Designs/Table.quarn", 7, "a"};
        engine.state.file = CloudFile::make("f", "Designs/Table.quarn", std::nullopt, 1, "b",
                                            h.services.clock.wallClock() - 60, std::string("Studio iMac"), 8);
        updates = std::make_unique<OpenDesignUpdates>(h.m(), [this] { return &engine; }, OpenDesignUpdates::Sync{});
        h.window().showDesignUpdates(*updates);
        settle();
    }
    ~WindowWithOffer() {
        // Ends a load still in flight while the model and the window exist, since members are
        // destroyed only after this body.
        if (engine.waiting) engine.waiting({std::nullopt, std::make_exception_ptr(Error("Gone."))});
    }
    MainWindow& w() { return h.window(); }
    OpenDesignUpdateOverlay& card() { return *w().updateCard(); }
    QToolBar* toolbar() { return w().findChild<QToolBar*>("toolbar"); }
    // A toolbar wraps a plain widget in an action, and it is the action's visibility that decides
    // whether the widget shows there. The tests therefore ask the action, found by comparing
    // widgets; null means the chip is not in the toolbar.
    QAction* chipAction() {
        for (QAction* a : toolbar()->actions())
            if (toolbar()->widgetForAction(a) == w().updateChip()) return a;
        return nullptr;
    }
    qsizetype indexOf(QAction* action) { return toolbar()->actions().indexOf(action); }
};

void shoot(QWidget& widget, const char* name) {
    if (!qEnvironmentVariableIsEmpty("QUARN_SHOTS")) {
        EXPECT_TRUE(widget.grab().save(qEnvironmentVariable("QUARN_SHOTS") + "/" + name));
    }
}

TEST(UpdateCardInWindow, TheWindowPlacesTheCardAtTheTopAndTheChipFirstOnTheRight) {
    WindowWithOffer t;
    ASSERT_TRUE(t.w().updateCard());
    ASSERT_TRUE(t.w().updateChip());
    QAction* chip = t.chipAction();
    ASSERT_TRUE(chip);
    // Nothing is offered yet: neither view shows.
    EXPECT_FALSE(t.card().isVisibleTo(&t.w()));
    EXPECT_FALSE(chip->isVisible());
    // The chip leads the right-hand actions: after the view mode picker's stretch, before the view toggles.
    QAction* picker = nullptr;
    for (QAction* a : t.toolbar()->actions())
        if (dynamic_cast<ViewModePicker*>(t.toolbar()->widgetForAction(a))) picker = a;
    ASSERT_TRUE(picker);
    // One action, the stretch, lies between the two: with the picker at 3 the chip has to be at 5.
    EXPECT_EQ(t.indexOf(chip), t.indexOf(picker) + 2);
    EXPECT_LT(t.indexOf(chip), t.indexOf(t.w().toolbarAction("snapToGrid")));

    t.updates->check();
    settle();
    ASSERT_TRUE(t.card().isVisibleTo(&t.w()));
    EXPECT_FALSE(chip->isVisible());
    EXPECT_EQ(t.card().parentWidget(), t.w().workArea());
    const QRect material = t.card().materialRect();
    const int room = t.w().workArea()->width();
    EXPECT_EQ(material.top(), OpenDesignUpdateOverlay::insetTop);
    EXPECT_EQ(material.width(), std::min(OpenDesignUpdateOverlay::maxWidth, room - 2 * OpenDesignUpdateOverlay::insetSide));
    // One pixel of slack for whole-number rounding: 400 wide at x 100 in a room of 600 ends at
    // 499, so its centre comes out as 299, not 300.
    EXPECT_LE(std::abs(material.center().x() - room / 2), 1);
    EXPECT_TRUE(t.card().card()->headlineLabel()->text().startsWith("Updated on Studio iMac at "));
    EXPECT_EQ(t.card().secondary()->text(), "Not Now");
    EXPECT_FALSE(t.card().primarySubtitle());
    EXPECT_TRUE(t.card().accessibleName().startsWith("Updated on Studio iMac at "));
    // The card lies over the canvas: what the window has at the card's middle is the card's.
    QWidget* top = t.w().childAt(t.card().mapTo(&t.w(), t.card().rect().center()));
    // childAt gives the deepest widget, which may be a label inside the card, so both are
    // accepted.
    EXPECT_TRUE(top == &t.card() || t.card().isAncestorOf(top));
    shoot(t.w(), "update-card-window.png");

    // An edit while the card is up turns it into the unsaved form at once.
    t.h.m().document().setDirty(true);
    settle();
    ASSERT_TRUE(t.card().primarySubtitle());
    EXPECT_EQ(t.card().primarySubtitle()->text(), "Yours stays in History");
    EXPECT_EQ(t.card().card()->messageLabel()->text(), "You have unsaved changes too.");
    EXPECT_EQ(t.card().secondary()->text(), "Keep Editing");
    shoot(t.w(), "update-card-window-unsaved.png");

    // Put aside, the chip takes the card's place; pressed, the card comes back.
    t.card().secondary()->click();
    settle();
    EXPECT_FALSE(t.card().isVisibleTo(&t.w()));
    EXPECT_TRUE(chip->isVisible());
    EXPECT_TRUE(t.w().updateChip()->isVisible());
    EXPECT_TRUE(t.w().updateChip()->toolTip().startsWith("Updated on Studio iMac at "));
    EXPECT_FALSE(t.w().updateChip()->toolTip().contains("unsaved"));
    shoot(*t.toolbar(), "update-chip-toolbar.png");
    t.w().updateChip()->click();
    settle();
    EXPECT_TRUE(t.card().isVisibleTo(&t.w()));
    EXPECT_FALSE(chip->isVisible());

    // While a load runs both buttons are off and a small indicator shows; a second press starts nothing.
    t.card().primary()->click();
    settle();
    EXPECT_EQ(t.engine.downloads, 1);
    ASSERT_TRUE(t.card().progress());
    EXPECT_TRUE(t.card().progress()->isVisibleTo(&t.w()));
    EXPECT_FALSE(t.card().primary()->isEnabled());
    EXPECT_FALSE(t.card().secondary()->isEnabled());
    // A click on a disabled button is ignored by Qt, so the count has to stay at 1.
    t.card().primary()->click();
    settle();
    EXPECT_EQ(t.engine.downloads, 1);
    t.engine.waiting({std::nullopt, std::make_exception_ptr(Error("The file couldn't be downloaded (403)."))});
    // Cleared so that the destructor does not answer the same download twice.
    t.engine.waiting = {};
    settle();
    EXPECT_FALSE(t.card().progress());
    EXPECT_TRUE(t.card().primary()->isEnabled());

    // The offer withdrawn (another document): neither view shows.
    t.h.m().document().setFileURL(std::nullopt);
    // The engine still reports revision 8, so it is the missing file URL alone that takes the
    // offer away.
    t.updates->check();
    settle();
    EXPECT_FALSE(t.card().isVisibleTo(&t.w()));
    EXPECT_FALSE(chip->isVisible());
}

TEST(UpdateCardInWindow, TheCardSlidesDownFromTheTopEdgeFadingInAndLeavesTheSameWay) {
    WindowWithOffer t;
    LayersStyle::animations = true;
    // Starts the slide; with no events processed after it, the animation stays where the test puts
    // it.
    t.updates->check();
    OpenDesignUpdateOverlay& card = t.card();
    QAbstractAnimation* coming = card.animation();
    ASSERT_TRUE(coming);
    const QRect resting = card.restingMaterialRect();
    auto opacity = [&card] {
        // The effect exists only while the card moves, so it is looked up afresh each time and
        // none counts as fully opaque.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(card.graphicsEffect());
        return fade ? fade->opacity() : 1.0;
    };
    coming->setCurrentTime(0);
    EXPECT_LE(card.geometry().bottom(), 0); // wholly above the top edge
    EXPECT_EQ(card.materialRect().x(), resting.x());
    EXPECT_NEAR(opacity(), 0.0, 1e-9);
    // Setting the time replaces waiting, so halfway is exact and does not depend on the machine's
    // speed.
    coming->setCurrentTime(OpenDesignUpdateOverlay::animationMs / 2);
    const int halfway = card.materialRect().top();
    EXPECT_GT(halfway, -card.height());
    EXPECT_LT(halfway, resting.top());
    EXPECT_GT(opacity(), 0.0);
    EXPECT_LT(opacity(), 1.0);
    coming->setCurrentTime(OpenDesignUpdateOverlay::animationMs);
    EXPECT_FALSE(card.animation());
    EXPECT_EQ(card.materialRect(), resting);
    EXPECT_FALSE(card.graphicsEffect()); // no offscreen copies once it rests

    // Leaving: still on screen, passing clicks through, until it has gone up and faded.
    card.secondary()->click();
    // Fetched anew: the first animation was dropped when it reached its end.
    QAbstractAnimation* going = card.animation();
    ASSERT_TRUE(going);
    EXPECT_TRUE(card.isVisibleTo(&t.w()));
    EXPECT_TRUE(card.testAttribute(Qt::WA_TransparentForMouseEvents));
    going->setCurrentTime(OpenDesignUpdateOverlay::animationMs / 2);
    EXPECT_LT(card.materialRect().top(), resting.top());
    EXPECT_LT(opacity(), 1.0);
    going->setCurrentTime(OpenDesignUpdateOverlay::animationMs);
    EXPECT_FALSE(card.isVisibleTo(&t.w()));
    // The switch is static and would stay on for tests run after this one.
    LayersStyle::animations = false;
}

} // namespace
} // namespace quarn
