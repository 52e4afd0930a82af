/*
 * Drives the update card and the update chip in a bare window, with an engine that answers each
 * call before returning. One OpenDesignUpdates model feeds both views: check() brings up the card,
 * its second button swaps it for the chip, and pressing the chip brings the card back. Whether the
 * document is dirty decides which wording the card uses, so the test goes through the clean form
 * first and then the unsaved one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/shell/OpenDesignUpdateOverlay.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

// Calls done inside the request itself, so what check() leads to can be asserted at once, without
// waiting.
struct FixedEngine : DesignUpdatesEngine {
    OpenDesignCloudState state;
    void openDesignState(std::string, std::function<void(OpenDesignCloudState)> done) override { done(state); }
    void downloadCurrentRevision(std::string, CloudDone<CloudFiles::Downloaded> done) override {
        done({std::nullopt, std::make_exception_ptr(Error("No."))});
    }
    void adopt(CloudFile, std::string, std::function<void()> done) override { done(); }
};

TEST(OpenDesignUpdateViews, CardAndChipFollowTheOffer) {
    testing::guiTestApp();
    LayersStyle::animations = false; // the coming and going has a test of its own
    testing::ModelHarness h;
    QTemporaryDir docs;
    // The write gives the design a file and leaves it clean; the wording checked first, with Not
    // Now, is the one for a design without unsaved changes.
    ASSERT_TRUE(h.m().document().writeProject(docs.path().toStdString() + "/Table.quarn", false));
    FixedEngine engine;
    // The link stands at revision 7 and the file at 8, which is what makes an offer.
    engine.state.link = CloudFileLink{"f", "Designs/Table.quarn", 7, "a"};
    engine.state.file = CloudFile::make("f", "Designs/Table.quarn", std::nullopt, 1, "b", h.clock.wallClock() - 60,
                                        std::string("Studio iMac"), 8);
    OpenDesignUpdates updates(h.m(), [&] { return &engine; }, {});
    QWidget window;
    window.resize(600, 300);
    auto* overlay = new OpenDesignUpdateOverlay(h.m().clock(), h.m().document(), h.m(), updates, &window);
    auto* chip = new UpdateAvailableChip(h.m().clock(), updates, &window);
    chip->move(440, 240);
    window.show();
    EXPECT_FALSE(overlay->isVisibleTo(&window));
    EXPECT_FALSE(chip->isVisibleTo(&window));

    updates.check();
    ASSERT_TRUE(overlay->isVisibleTo(&window));
    EXPECT_TRUE(overlay->card()->headlineLabel()->text().startsWith("Updated on Studio iMac at "));
    EXPECT_EQ(overlay->primary()->accessibleName(), "Load Changes");
    EXPECT_FALSE(overlay->primarySubtitle());
    // Geometry is only settled once pending layout events have run, so the size checks come after
    // this.
    QApplication::processEvents();
    EXPECT_TRUE(overlay->card()->isVisible());
    EXPECT_GT(overlay->height(), overlay->card()->height()); // the card is inside, not cut off
    EXPECT_LE(overlay->materialRect().width(), OpenDesignUpdateOverlay::maxWidth);
    EXPECT_EQ(overlay->secondary()->text(), "Not Now");
    EXPECT_FALSE(chip->isVisibleTo(&window));
    QApplication::processEvents();
    // Pictures are written only when QUARN_SHOTS names a folder.
    if (!qEnvironmentVariableIsEmpty("QUARN_SHOTS")) overlay->grab().save(qEnvironmentVariable("QUARN_SHOTS") + "/update-card.png");

    overlay->secondary()->click();
    EXPECT_FALSE(overlay->isVisibleTo(&window));
    EXPECT_TRUE(chip->isVisibleTo(&window));
    EXPECT_EQ(chip->text(), "Update available");
    EXPECT_TRUE(chip->toolTip().startsWith("Updated on Studio iMac at "));
    EXPECT_FALSE(chip->toolTip().contains("unsaved"));

    h.m().document().setDirty(true);
    // The card was put aside while clean; coming back it must show the state of now, with the
    // second line under the button.
    chip->click();
    ASSERT_TRUE(overlay->isVisibleTo(&window));
    EXPECT_EQ(overlay->card()->messageLabel()->text(), "You have unsaved changes too.");
    ASSERT_TRUE(overlay->primarySubtitle());
    EXPECT_EQ(overlay->primarySubtitle()->text(), "Yours stays in History");
    // The subtitle is joined to the title here, so a screen reader gets both.
    EXPECT_EQ(overlay->primary()->accessibleName(), "Load Changes, Yours stays in History");
    EXPECT_EQ(overlay->secondary()->text(), "Keep Editing");
    QApplication::processEvents();
    if (!qEnvironmentVariableIsEmpty("QUARN_SHOTS")) overlay->grab().save(qEnvironmentVariable("QUARN_SHOTS") + "/update-card-unsaved.png");
}

} // namespace
} // namespace quarn
