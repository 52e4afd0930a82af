/*
 * Puts the real cloud widgets on top of a model from CloudRig and checks what they show and what a
 * click does. A change goes into the model, settle() lets the widgets catch up, and the test then
 * reads labels, colours and visibility; clicks travel back as callbacks or as changes in the
 * model. Delays run on the rig's clock and pass when a test advances it. A rig is declared before
 * the widgets that use its model, so that they are destroyed first. Several tests also save a
 * picture of what they built.
 */
#include <gtest/gtest.h>

#include <set>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "QuarnUI/cloud/CloudDownloadBadge.h"
#include "QuarnUI/cloud/CloudFileTile.h"
#include "QuarnUI/cloud/CloudGlyph.h"
#include "QuarnUI/cloud/CloudStatusMark.h"
#include "QuarnUI/cloud/CloudStatusViews.h"
#include "QuarnUI/tests/Cloud/CloudRig.h"

namespace quarn {
namespace {

using namespace cloudtest;
using Case = CloudFilesStatus::Case;
using Ink = CloudGlyph::Ink;

// The frame is 1.55 times the given size wide and 1.25 times high: 11 gives 17.05 by 13.75, and 20
// gives 31 by 25.
TEST(CloudGlyph, FramesAndBadges) {
    EXPECT_DOUBLE_EQ(CloudGlyph::frame(11).width(), 17.05);
    EXPECT_DOUBLE_EQ(CloudGlyph::frame(11).height(), 13.75);
    EXPECT_DOUBLE_EQ(CloudGlyph::frame(20).width(), 31);
    EXPECT_DOUBLE_EQ(CloudGlyph::frame(20).height(), 25);

    struct Row {
        const char* what;
        CloudFilesStatus status;
        bool attention, paused;
        const char* symbol;
        Ink ink;
        Ink cloud;
        bool slash;
    };
    // The rows set the order in which a badge is chosen: attention first, then a pause, then the
    // status. The cloud's ink and its slash follow the status alone, so an offline glyph with an
    // orange badge keeps its secondary ink and its slash.
    const Row rows[] = {
        {"offline", CloudFilesStatus::offline(), false, false, "", Ink::secondary, Ink::secondary, true},
        {"offline, attention", CloudFilesStatus::offline(), true, false, "exclamationmark.circle.fill", Ink::orange,
         Ink::secondary, true},
        {"lapsed", CloudFilesStatus::signedOut(), false, true, "pause.fill", Ink::secondary, Ink::primary, false},
        {"paused, attention", CloudFilesStatus::signedOut(), true, true, "exclamationmark.circle.fill", Ink::orange,
         Ink::primary, false},
        {"syncing", CloudFilesStatus::syncing(), false, false, "arrow.triangle.2.circlepath", Ink::accent, Ink::primary,
         false},
        {"synced", CloudFilesStatus::synced(), false, false, "checkmark", Ink::secondary, Ink::primary, false},
        {"full", CloudFilesStatus::overQuota(), false, false, "exclamationmark.circle.fill", Ink::orange, Ink::primary,
         false},
        {"problem", CloudFilesStatus::problem("x"), false, false, "exclamationmark.circle.fill", Ink::orange,
         Ink::primary, false},
        {"signed out", CloudFilesStatus::signedOut(), false, false, "", Ink::secondary, Ink::primary, false},
    };
    for (const Row& row : rows) {
        const CloudGlyph::Look look{row.status, row.attention, row.paused, 16};
        const CloudGlyph::Badge badge = CloudGlyph::badge(look);
        EXPECT_EQ(badge.symbol, row.symbol) << row.what;
        // Without a symbol no badge is drawn, so its ink carries no meaning and is not compared.
        if (!badge.symbol.empty()) {
            EXPECT_EQ(badge.ink, row.ink) << row.what;
        }
        EXPECT_EQ(CloudGlyph::cloudInk(row.status), row.cloud) << row.what;
        EXPECT_EQ(CloudGlyph::slashed(row.status), row.slash) << row.what;
    }
    EXPECT_EQ(CloudGlyph::badge({CloudFilesStatus::synced(), false, false, 16}).weight, CloudGlyph::Weight::heavy);
    EXPECT_DOUBLE_EQ(CloudGlyph::badge({CloudFilesStatus::synced(), false, true, 16}).pointSize, 0.385);

    // The slash is drawn: across the cloud's middle an offline glyph has ink a synced one lacks.
    testing::guiTestApp();
    // Draws the glyph off screen and reads how opaque one pixel is, 8 pixels left of and above the
    // centre. No layout sizes the widget, hence the explicit resize. The limits of 100 and 40
    // leave a wide gap, so soft edges do not decide the result.
    const auto middleInk = [](CloudFilesStatus status) {
        CloudGlyph glyph(CloudGlyph::Look{status, false, false, 40});
        glyph.resize(glyph.sizeHint());
        const QImage image = glyph.grab().toImage();
        // Upper left of the cloud's centre, on the slash's line and inside the outline.
        return qAlpha(image.pixel(image.width() / 2 - 8, image.height() / 2 - 8));
    };
    EXPECT_GT(middleInk(CloudFilesStatus::offline()), 100);
    EXPECT_LT(middleInk(CloudFilesStatus::synced()), 40);
}

// Every demonstration state: the line's text, the popover's summary and its cards.
struct DemoRow {
    const char* state;
    const char* line;
    const char* summary;
    std::vector<std::string> cards; // headlines in order
};

// isVisibleTo asks whether a card would show once root is shown, so cards hidden on purpose are
// skipped and root itself need not be on screen.
std::vector<std::string> cardHeadlines(QWidget& root) {
    std::vector<std::string> out;
    for (AdviceCard* card : root.findChildren<AdviceCard*>())
        if (card->isVisibleTo(&root)) out.push_back(card->headlineLabel()->text().toStdString());
    return out;
}

// Puts the mark, the line and the popover on the same model, so that one state has to read the
// same in all three. The last row uses a name that is not a known state, which must give the same
// texts as "synced".
TEST(CloudStatusViews, EveryDemonstrationState) {
    const DemoRow rows[] = {
        {"synced", "Up to date \u00b7 2 min. ago",
         "Your designs and imported files are saved to your Tavren account and show on all your devices.", {}},
        {"empty", "Up to date \u00b7 2 min. ago",
         "Your designs and imported files are saved to your Tavren account and show on all your devices.", {}},
        {"syncing", "Saving 2 files\u2026", "Saving 2 files to your Tavren account\u2026", {}},
        {"offline", "Offline \u00b7 3 files waiting", "Your work is safe on this computer.", {"Offline"}},
        {"problem", "Needs a look", "Your work is safe on this computer.", {"Tavren Cloud needs a look"}},
        {"nearlyfull", "Up to date \u00b7 2 min. ago",
         "Your designs and imported files are saved to your Tavren account and show on all your devices.",
         {"Tavren Cloud is almost full"}},
        {"full", "Tavren Cloud is full", "Your work is safe on this computer.", {"Your Tavren Cloud is full"}},
        {"conflict", "Up to date \u00b7 2 min. ago",
         "Your designs and imported files are saved to your Tavren account and show on all your devices.",
         {"Both copies are kept"}},
        {"downloading", "Up to date \u00b7 2 min. ago",
         "Your designs and imported files are saved to your Tavren account and show on all your devices.", {}},
        {"anything else", "Up to date \u00b7 2 min. ago",
         "Your designs and imported files are saved to your Tavren account and show on all your devices.", {}},
    };
    for (const DemoRow& row : rows) {
        // A new rig for each row, declared ahead of the frame: locals are destroyed in reverse
        // order, so the widgets go before the model they read.
        CloudRig rig;
        CloudFilesModel& cloud = rig.demo(row.state);
        QWidget frame;
        auto* column = new QVBoxLayout(&frame);
        auto* mark = new CloudStatusMark(cloud, rig.clock, {}, false, &frame);
        column->addWidget(mark);
        auto* line = new CloudStatusLine(cloud, rig.clock, &frame);
        column->addWidget(line);
        auto* popover = new CloudStatusPopover(cloud, [] {}, [] {}, &frame);
        column->addWidget(popover);
        // Not added to the layout, because the badge places itself over its parent.
        auto* badge = new CloudDownloadBadge(cloud, &frame);
        frame.show();
        settle();
        EXPECT_EQ(line->textLabel()->text().toStdString(), row.line) << row.state;
        EXPECT_TRUE(mark->present()) << row.state;
        // Only the start is compared, as the tooltip may go on with the state of the connection.
        EXPECT_TRUE(mark->toolTip().startsWith(QString::fromStdString(row.line))) << row.state;
        // Two yes-or-no answers are compared, so the three states named must be orange and the
        // others must not. In "conflict" the status is an ordinary synced one; the orange comes
        // from the unseen notice.
        EXPECT_EQ(CloudGlyph::badge({cloud.status(), cloud.unseenNotices(), cloud.paused(), 16}).ink == Ink::orange,
                  std::set<std::string>({"problem", "full", "conflict"}).contains(row.state))
            << row.state << ": the orange badge for a problem, a full account and an unseen notice";
        EXPECT_EQ(line->spinning(), std::string(row.state) == "syncing") << row.state;
        EXPECT_EQ(popover->summaryLabel()->text().toStdString(), row.summary) << row.state;
        EXPECT_EQ(cardHeadlines(*popover), row.cards) << row.state;
        auto* space = popover->findChild<QLabel*>("cloudSpaceValue");
        ASSERT_NE(space, nullptr) << row.state;
        const std::string used = row.state == std::string("nearlyfull") ? "4.65 GB of 5 GB"
                                 : row.state == std::string("full")     ? "5 GB of 5 GB"
                                                                        : "1.2 GB of 5 GB";
        EXPECT_EQ(space->text().toStdString(), used) << row.state;
        EXPECT_FALSE(badge->isVisible()) << "no file is being opened in state " << row.state;
        // The last row's name has spaces in it, so its picture is called "other".
        shoot(frame, std::string("cloud-status-") + (row.state == std::string("anything else") ? "other" : row.state) +
                         ".png");
    }
}

TEST(CloudStatusViews, TheNearlyFullCardAndTheNoticeOK) {
    CloudRig rig;
    CloudFilesModel& nearly = rig.demo("nearlyfull");
    CloudStatusPopover popover(nearly, [] {}, [] {});
    popover.show();
    settle();
    auto* card = popover.findChild<AdviceCard*>("cloudStatusCard");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->messageLabel()->text().startsWith("358.4 MB left of 5 GB. "));
    auto* bar = popover.findChild<QProgressBar*>("cloudSpaceBar");
    ASSERT_NE(bar, nullptr);
    // The bar is filled with its palette's Highlight colour. The expected orange is worked out
    // from the same palette, so the check holds in light and dark themes.
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), CloudGlyph::color(Ink::orange, bar->palette()));

    // A second rig, because the first popover is still alive and reads the first model.
    CloudRig second;
    CloudFilesModel& conflict = second.demo("conflict");
    CloudStatusPopover withNotice(conflict, [] {}, [] {});
    withNotice.show();
    settle();
    auto* notice = withNotice.findChild<CloudNoticeCard*>();
    ASSERT_NE(notice, nullptr);
    // The click takes the notice out of the model at once, while the card is expected to be gone
    // after settle(). The notice pointer must not be used from there on.
    QTest::mouseClick(notice->okButton(), Qt::LeftButton);
    EXPECT_TRUE(conflict.notices().empty());
    settle();
    EXPECT_EQ(withNotice.findChild<CloudNoticeCard*>(), nullptr);
}

TEST(CloudStatusViews, PausedShowsTheSignInButtonAndNoLiveLine) {
    CloudRig rig;
    // Replaces the rig's model with one that has no demonstration and whose engine factory returns
    // null, so the account state alone decides what is shown.
    rig.cloud = std::make_unique<CloudFilesModel>([] { return nullptr; }, std::nullopt, rig.clock);
    CloudFilesModel& cloud = *rig.cloud;
    // The second argument tells why the session lapsed: false asks for a new sign-in, and true,
    // used in the mark's test below, asks to confirm the email address. The state is checked after
    // the pending clock work has run.
    cloud.use(CloudAccountState::lapsed("account-1", false));
    rig.clock.runPending();
    // Set to live on purpose: when the connection line is missing below, the pause must be the
    // reason.
    cloud.setLiveMode(LiveSyncMode::live);
    ASSERT_TRUE(cloud.paused());
    int signIns = 0;
    CloudStatusPopover popover(cloud, [] {}, [&] { ++signIns; });
    popover.show();
    settle();
    EXPECT_EQ(popover.actionButton()->text(), "Sign In Again\u2026");
    EXPECT_EQ(popover.actionButton()->objectName(), "cloudSignInAgain");
    EXPECT_EQ(popover.findChild<QWidget*>("cloudLiveMode"), nullptr);
    QTest::mouseClick(popover.actionButton(), Qt::LeftButton);
    EXPECT_EQ(signIns, 1);
    shoot(popover, "cloud-popover-paused.png");
}

TEST(CloudStatusMark, PresenceBadgeAndPopover) {
    CloudRig rig;
    rig.cloud = std::make_unique<CloudFilesModel>([] { return nullptr; }, std::nullopt, rig.clock);
    CloudFilesModel& cloud = *rig.cloud;
    int browsed = 0, signIns = 0;
    QWidget window;
    // The first callback is for browsing and the second for signing in. The false turns the launch
    // automation off, so the popover opens here by a click or by setShowing() alone.
    auto* mark = new CloudStatusMark(cloud, rig.clock, {[&] { ++browsed; }, [&] { ++signIns; }}, false, &window);
    window.show();
    settle();
    EXPECT_FALSE(mark->present()) << "signed out and not paused: no mark";
    EXPECT_FALSE(mark->isVisible());

    // A lapsed session keeps the mark, with the pause badge.
    cloud.use(CloudAccountState::lapsed("account-1", true));
    rig.clock.runPending();
    settle();
    EXPECT_TRUE(mark->present());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->accessibleName(), "Tavren Cloud: Paused \u00b7 confirm your email");
    EXPECT_EQ(CloudGlyph::badge({cloud.status(), cloud.unseenNotices(), cloud.paused(), 16}).symbol, "pause.fill");

    // Clicking opens the popover and marks the notices seen; clicking again closes it.
    cloud.setUnseenNotices(true);
    QTest::mouseClick(mark, Qt::LeftButton);
    settle();
    EXPECT_TRUE(mark->showing());
    EXPECT_FALSE(cloud.unseenNotices());
    // Raised again to show that a later opening clears it too. After setShowing(false) the first
    // click opens the popover and the second closes it, leaving the flag cleared.
    cloud.setUnseenNotices(true);
    mark->setShowing(false);
    QTest::mouseClick(mark, Qt::LeftButton);
    QTest::mouseClick(mark, Qt::LeftButton);
    settle();
    EXPECT_FALSE(mark->showing());
    EXPECT_FALSE(cloud.unseenNotices());

    // The popover's actions close it first and run 0.3 s later.
    mark->setShowing(true);
    QTest::mouseClick(mark->popover()->browseButton(), Qt::LeftButton);
    EXPECT_FALSE(mark->showing());
    // 0.29 s is just short of the delay and 0.31 s in total just past it. The popover is already
    // closed during the wait, so the action does not start while it is still up.
    rig.clock.advance(0.29);
    EXPECT_EQ(browsed, 0);
    rig.clock.advance(0.02);
    EXPECT_EQ(browsed, 1);
    mark->setShowing(true);
    QTest::mouseClick(mark->popover()->actionButton(), Qt::LeftButton);
    EXPECT_EQ(mark->popover()->actionButton()->text(), "Check Your Email\u2026");
    rig.clock.advance(0.31);
    EXPECT_EQ(signIns, 1);
}

// Runs once with the automation on and once with it off; the second pass shows that the mark does
// not open its popover unasked.
TEST(CloudStatusMark, TheLaunchAutomationOpensThePopoverASecondAfterTheMarkAppears) {
    for (const bool automated : {true, false}) {
        CloudRig rig;
        rig.cloud = std::make_unique<CloudFilesModel>([] { return nullptr; }, std::nullopt, rig.clock);
        CloudFilesModel& cloud = *rig.cloud;
        QWidget window;
        auto* mark = new CloudStatusMark(cloud, rig.clock, {}, automated, &window);
        window.show();
        // Two seconds without a mark must not count. If the wait began when the widget was made,
        // the popover would be due long before the mark appears.
        rig.clock.advance(2);
        EXPECT_FALSE(mark->showing()) << "no mark, no popover";
        cloud.showDemo("synced");
        settle();
        // The second is counted from the mark's appearance: at 0.99 s the popover is still closed,
        // and at 1.01 s it is open if the automation is on.
        rig.clock.advance(0.99);
        EXPECT_FALSE(mark->showing());
        rig.clock.advance(0.02);
        EXPECT_EQ(mark->showing(), automated);
        if (automated) shoot(*mark->popover(), "cloud-popover-launch.png");
    }
}

TEST(CloudFileTile, GesturesByFile) {
    testing::guiTestApp();
    struct Row {
        const char* what;
        CloudFile file;
        // How many times the open action must run. It is 0 for a deleted file, which has to be
        // restored before it can be opened.
        int opensOnDoubleClick;
    };
    CloudFile gone = cloudFile("x1", "Designs/Old.quarn", noon - 100, true);
    const Row rows[] = {
        {"a live file", cloudFile("d1", "Designs/a.quarn", noon - 100), 1},
        {"a waiting upload", cloudFile("pending:1", "Designs/b.quarn", noon - 100), 1},
        {"a deleted file", gone, 0},
    };
    for (const Row& row : rows) {
        int opened = 0, selected = 0;
        CloudFileTile::Actions actions;
        actions.open = [&] { ++opened; };
        actions.select = [&] { ++selected; };
        CloudFileTile::State state;
        state.now = noon;
        CloudFileTile tile(row.file, state, actions);
        tile.resize(360, 110);
        tile.show();
        // Both gestures go to the same point near the top edge. A double click contains presses of
        // its own, so select may run more than once and is checked with "at least", while open
        // must run exactly as often as the row says.
        QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(200, 8));
        QTest::mouseDClick(&tile, Qt::LeftButton, {}, QPoint(200, 8));
        EXPECT_GE(selected, 1) << row.what << ": a click selects, deleted files too";
        EXPECT_EQ(opened, row.opensOnDoubleClick) << row.what;
        EXPECT_EQ(tile.toolTip().toStdString(), row.file.path) << row.what;
    }
    // Selecting changes the look only: the tile keeps its children.
    CloudFileTile::State state;
    state.now = noon;
    // The actions are left empty, since this tile is never clicked.
    CloudFileTile tile(gone, state, {});
    tile.show();
    QWidget* restore = tile.findChild<QPushButton*>("cloudTileRestore");
    ASSERT_NE(restore, nullptr);
    state.selected = true;
    // The same button must still be there afterwards. A tile that rebuilt itself when selected
    // would put a new one in its place and leave older pointers invalid.
    tile.setState(state);
    EXPECT_EQ(tile.findChild<QPushButton*>("cloudTileRestore"), restore);
}

TEST(CloudDownloadBadge, ShowsTheFileBeingOpened) {
    CloudRig rig;
    CloudFilesModel& cloud = rig.demo("synced");
    QWidget area;
    area.resize(800, 500);
    auto* badge = new CloudDownloadBadge(cloud, &area);
    area.show();
    settle();
    EXPECT_FALSE(badge->isVisible());
    // Taken as a copy, so it stays valid whatever the download does to the model's list.
    const CloudFile d2 = cloud.files()[1];
    std::optional<std::string> failure;
    // A demonstration has no real file to hand over, so the download is expected to end in an
    // error. The optional stays empty until the callback has run, which would make the last check
    // fail if it never did.
    cloud.download(d2, [&](CloudResult<std::filesystem::path> got) {
        failure = CloudFilesModel::failureMessage(got.error);
    });
    settle();
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->textLabel()->text(), "Downloading Fall Snack Tray.quarn\u2026");
    EXPECT_EQ(badge->bar()->maximum(), 1000) << "a determinate bar once progress is known";
    EXPECT_EQ(badge->y(), 12);
    // Centred in the 800-pixel area, with the same whole-number division that the badge's position
    // must agree with.
    EXPECT_EQ(badge->x(), (800 - badge->width()) / 2);
    shoot(area, "cloud-download-badge.png");
    // One second on the rig's clock is enough for the demonstration's download to end, which hides
    // the badge and reports the message.
    rig.clock.advance(1.0);
    settle();
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(failure, std::optional<std::string>(CloudFilesModel::demoMessage));
}

} // namespace
} // namespace quarn
