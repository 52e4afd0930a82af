/*
 * Pins down the wording of the cloud views by calling their text functions directly, with no
 * window and no model. Facts about the account go in together with a fixed time and the locale
 * en_US, and a status line, tooltip, summary or advice card comes out; the file tiles are tested
 * the same way through their static functions. Since time and language are arguments, the current
 * date and the machine's language play no part. Small builders set the fields a test cares about
 * and leave the rest at their defaults, and limits are tested from both sides, such as 59 and 60
 * seconds.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Foundation/DateText.h"
#include "QuarnUI/cloud/CloudDates.h"
#include "QuarnUI/cloud/CloudFileTile.h"
#include "QuarnUI/cloud/CloudStatusText.h"

namespace quarn {
namespace {

using Case = CloudFilesStatus::Case;

// 2026-12-19 12:00:00 UTC in seconds since 2001.
constexpr double now = 819'374'400;
// Sizes in the texts count in steps of 1024, so the "5 GB" expected below is 5 * 1,073,741,824 =
// 5,368,709,120 bytes.
constexpr std::int64_t gib = 1'073'741'824;

// Fields not set here keep their defaults, which the tests rely on to mean not paused, no last
// sync and no known usage.
CloudStatusFacts facts(CloudFilesStatus status, std::int64_t waiting = 0) {
    CloudStatusFacts f;
    f.status = std::move(status);
    f.waiting = waiting;
    return f;
}

TEST(CloudDates, ThresholdsAndStyles) {
    EXPECT_EQ(CloudDates::shortText(now - 59, now, "en_US"), "Just now");
    // A date ahead of now, as a device with a fast clock could report, must not turn into a
    // negative age.
    EXPECT_EQ(CloudDates::shortText(now + 3600, now, "en_US"), "Just now") << "a date ahead";
    EXPECT_EQ(CloudDates::shortText(now - 60, now, "en_US"), "1 min. ago");
    EXPECT_EQ(CloudDates::shortText(now - 240, now, "en_US"), "4 min. ago");
    EXPECT_EQ(CloudDates::shortText(now - 2 * 86400, now, "en_US"), "2 days ago");
    // Ages are cut down to whole units: 518,399 s is one second short of six days and still reads
    // as 5 days. One second more switches to the date.
    EXPECT_EQ(CloudDates::shortText(now - 518'399, now, "en_US"), "5 days ago");
    // From six days on the date itself, with its year.
    EXPECT_EQ(CloudDates::shortText(now - 518'400, now, "en_US"), "Dec 13, 2026");
    EXPECT_EQ(CloudDates::monthDay(now, "en_US"), "Dec 19");
}

// One set of facts with the short line and the longer summary it must give. A null summary is not
// compared; the rows that differ just in the time of the last sync use that.
struct LineRow {
    const char* what;
    CloudStatusFacts facts;
    const char* line;
    const char* summary;
};

// A paused account has the status signedOut, and the paused flag is what sets it apart from a
// plain sign-out. The live mode is set on purpose, so that a text which mentions the connection
// during a pause would be caught.
CloudStatusFacts paused(bool email, std::int64_t waiting) {
    CloudStatusFacts f = facts(CloudFilesStatus::signedOut(), waiting);
    f.paused = true;
    f.pausedForEmail = email;
    f.liveMode = LiveSyncMode::live;
    return f;
}

// lastSynced is a point in time and not an age, hence the subtraction: syncedAgo(240) stores now -
// 240, which reads "4 min. ago".
CloudStatusFacts syncedAgo(double seconds) {
    CloudStatusFacts f = facts(CloudFilesStatus::synced());
    f.lastSynced = now - seconds;
    return f;
}

TEST(CloudStatusLine, TextsAndSummariesOfEveryState) {
    const LineRow rows[] = {
        {"paused for email", paused(true, 0), "Paused \u00b7 confirm your email",
         "Tavren Cloud is paused until you confirm your email address. Open the link we sent, then sign in."},
        {"paused for email, one waiting", paused(true, 1), "Paused \u00b7 1 file waiting",
         "Tavren Cloud is paused until you confirm your email address. Open the link we sent, then sign in. 1 file "
         "is safe here and will go up after that."},
        {"lapsed", paused(false, 0), "Paused \u00b7 sign in again",
         "Tavren Cloud is paused because this computer's sign-in ended. Sign in again to keep your designs on all "
         "your devices."},
        {"lapsed, two waiting", paused(false, 2), "Paused \u00b7 2 files waiting",
         "Tavren Cloud is paused because this computer's sign-in ended. 2 files are safe here and will go up when "
         "you sign in again."},
        {"synced, never", facts(CloudFilesStatus::synced()), "Up to date",
         "Your designs and imported files are saved to your Tavren account and show on all your devices."},
        {"synced 59 s ago", syncedAgo(59), "Up to date", nullptr},
        {"synced 60 s ago", syncedAgo(60), "Up to date \u00b7 1 min. ago", nullptr},
        {"synced 4 min ago", syncedAgo(240), "Up to date \u00b7 4 min. ago", nullptr},
        {"syncing", facts(CloudFilesStatus::syncing()), "Checking for changes\u2026",
         "Checking your Tavren account for changes\u2026"},
        {"syncing one", facts(CloudFilesStatus::syncing(), 1), "Saving 1 file\u2026",
         "Saving 1 file to your Tavren account\u2026"},
        {"syncing two", facts(CloudFilesStatus::syncing(), 2), "Saving 2 files\u2026",
         "Saving 2 files to your Tavren account\u2026"},
        {"offline", facts(CloudFilesStatus::offline()), "Offline", "Your work is safe on this computer."},
        {"offline one", facts(CloudFilesStatus::offline(), 1), "Offline \u00b7 1 file waiting",
         "Your work is safe on this computer."},
        {"full", facts(CloudFilesStatus::overQuota(), 1), "Tavren Cloud is full", "Your work is safe on this computer."},
        {"signed out", facts(CloudFilesStatus::signedOut()), "Signed out",
         "Sign in to keep your designs and imported files on all your devices."},
        {"problem", facts(CloudFilesStatus::problem("Server said no.")), "Needs a look",
         "Your work is safe on this computer."},
    };
    for (const LineRow& row : rows) {
        EXPECT_EQ(CloudStatusLineText::text(row.facts, now, "en_US"), row.line) << row.what;
        if (row.summary) {
            EXPECT_EQ(CloudStatusSummary::summary(row.facts), row.summary) << row.what;
        }
    }
}

// The tooltip is the status line with the state of the connection added. Off and starting add
// nothing, as neither is news to the user, and a pause drops the addition in both modes tried.
TEST(CloudStatusLine, TheTooltipNamesTheLiveConnectionOnlyWhileNotPaused) {
    CloudStatusFacts f = facts(CloudFilesStatus::synced());
    f.liveMode = LiveSyncMode::live;
    EXPECT_EQ(CloudStatusLineText::tooltip(f, now, "en_US"), "Up to date \u00b7 Live");
    f.liveMode = LiveSyncMode::polling;
    EXPECT_EQ(CloudStatusLineText::tooltip(f, now, "en_US"),
              "Up to date \u00b7 Checking every minute (live connection unavailable)");
    for (LiveSyncMode quiet : {LiveSyncMode::off, LiveSyncMode::starting}) {
        f.liveMode = quiet;
        EXPECT_EQ(CloudStatusLineText::tooltip(f, now, "en_US"), "Up to date");
    }
    for (LiveSyncMode any : {LiveSyncMode::live, LiveSyncMode::polling}) {
        CloudStatusFacts p = paused(false, 0);
        // paused() has already set the mode to live, so it is overwritten here to cover polling
        // too.
        p.liveMode = any;
        EXPECT_EQ(CloudStatusLineText::tooltip(p, now, "en_US"), "Paused \u00b7 sign in again");
    }
}

// With the trash left at 0, the card drops its sentence about "Recently deleted".
CloudFilesUsage usage(std::int64_t used, std::int64_t quota, std::int64_t trash = 0) {
    CloudFilesUsage u;
    u.usedBytes = used;
    u.quotaBytes = quota;
    u.trashBytes = trash;
    return u;
}

TEST(CloudStatusCard, CardsOfEachStatus) {
    // The demonstration's nearly full account.
    CloudStatusFacts nearly = facts(CloudFilesStatus::synced());
    // The expected numbers follow from these: 5,368,709,120 - 4,992,899,481 = 375,809,639 bytes
    // left, which divided by 1,048,576 gives 358.4 MB, and 48,000,000 / 1,048,576 gives 45.8 MB.
    // About 93 % of the quota is used.
    nearly.usage = usage(4'992'899'481, 5 * gib, 48'000'000);
    const auto almost = CloudStatusCard::content(nearly);
    ASSERT_TRUE(almost);
    EXPECT_EQ(almost->tone, AdviceTone::tip);
    EXPECT_EQ(almost->headline, "Tavren Cloud is almost full");
    EXPECT_EQ(almost->symbol, std::optional<std::string>("externaldrive"));
    EXPECT_EQ(almost->message, "358.4 MB left of 5 GB. Delete files you no longer need to make room. Recently deleted "
                               "holds 45.8 MB; deleting it there frees that space now.");

    // A paused model publishes signedOut: still the almost-full card, nothing else.
    CloudStatusFacts lapsed = paused(false, 0);
    // A pause brings no card by itself. The card below comes from the usage alone, so usage has to
    // be looked at even when the status is signedOut.
    EXPECT_EQ(CloudStatusCard::content(lapsed), std::nullopt);
    lapsed.usage = nearly.usage;
    ASSERT_TRUE(CloudStatusCard::content(lapsed));

    // Used above the quota: no space left; a quota of 0 never warns.
    CloudStatusFacts over = facts(CloudFilesStatus::syncing());
    // 6 GB used of 5 would leave minus 1 GB; the amount left stops at zero. The status is syncing
    // here, so the warning is not tied to synced.
    over.usage = usage(6 * gib, 5 * gib);
    EXPECT_EQ(CloudStatusCard::content(over)->message,
              "Zero KB left of 5 GB. Delete files you no longer need to make room.");
    // A quota of 0 cannot serve as a divisor, so the fraction is given as 0 and the warning stays
    // off.
    over.usage = usage(6 * gib, 0);
    EXPECT_EQ(CloudStatusCard::content(over), std::nullopt);
    EXPECT_EQ(CloudSpaceUsed::of(*over.usage).fraction, 0);
    EXPECT_FALSE(CloudSpaceUsed::of(*over.usage).warn);

    const auto offline = CloudStatusCard::content(facts(CloudFilesStatus::offline()));
    EXPECT_EQ(offline, (CloudCardContent{AdviceTone::tip, "Offline",
                                         "The list shows what was there last time. Files open once Tavren can reach "
                                         "the internet again.",
                                         "wifi.slash"}));
    // Once a file is waiting, the offline card speaks of that file instead of the list, and the
    // verb follows the count: "1 file is", "3 files are".
    EXPECT_EQ(CloudStatusCard::content(facts(CloudFilesStatus::offline(), 1))->message,
              "1 file is safe on this computer and will go up to your Tavren account when Tavren can reach the "
              "internet again.");
    // The first 13 characters are enough to prove the number and the plural.
    EXPECT_EQ(CloudStatusCard::content(facts(CloudFilesStatus::offline(), 3))->message.substr(0, 13), "3 files are s");

    // Full before any usage is known speaks of 5 GB.
    const auto full = CloudStatusCard::content(facts(CloudFilesStatus::overQuota()));
    EXPECT_EQ(full, (CloudCardContent{AdviceTone::warning, "Your Tavren Cloud is full",
                                      "All 5 GB are in use, so new files wait on this computer. Nothing is deleted. "
                                      "Delete files you no longer need here to make room.",
                                      "externaldrive.badge.exclamationmark"}));

    // The text of the problem becomes the card's message unchanged, and this card carries no
    // symbol. The summary for the same status does not quote it.
    const auto problem = CloudStatusCard::content(facts(CloudFilesStatus::problem("The server is resting.")));
    EXPECT_EQ(problem, (CloudCardContent{AdviceTone::warning, "Tavren Cloud needs a look", "The server is resting.",
                                         std::nullopt}));
    EXPECT_EQ(CloudStatusCard::content(facts(CloudFilesStatus::synced())), std::nullopt);
}

TEST(CloudStatusCard, SpaceUsedAndNoticeCards) {
    // 1,288,490,188 / 5,368,709,120 is 0.24 to within a rounding error, hence the tolerance below.
    const CloudSpaceUsed demo = CloudSpaceUsed::of(usage(1'288'490'188, 5 * gib, 300'000));
    EXPECT_EQ(demo.value, "1.2 GB of 5 GB");
    EXPECT_NEAR(demo.fraction, 0.24, 1e-3);
    EXPECT_FALSE(demo.warn);
    // Multiplied before it is halved, since 9 / 2 in integers would be 4. 4.5 GB of 5 is 0.9 and
    // warns, where 0.24 above did not.
    EXPECT_TRUE(CloudSpaceUsed::of(usage(9 * gib / 2, 5 * gib)).warn);
    // 6 of 5 would be 1.2; the fraction is held at 1.0 so that a bar drawn from it cannot run over
    // its end.
    EXPECT_EQ(CloudSpaceUsed::of(usage(6 * gib, 5 * gib)).fraction, 1.0);

    const auto conflict = CloudNoticeText::content(CloudFilesNotice::conflict("a.quarn", "a (copy).quarn", "Pad"));
    EXPECT_EQ(conflict.headline, "Both copies are kept");
    EXPECT_EQ(conflict.symbol, std::optional<std::string>("doc.on.doc"));
    EXPECT_EQ(conflict.tone, AdviceTone::tip);
    const auto big = CloudNoticeText::content(CloudFilesNotice::tooBig("huge.stl", 300'000'000));
    EXPECT_EQ(big.headline, "Too big for Tavren Cloud");
    // The body of the card is the notice's own text, so a change of wording belongs in
    // CloudFilesNotice.
    EXPECT_EQ(big.message, CloudFilesNotice::tooBig("huge.stl", 300'000'000).text());
    EXPECT_EQ(CloudNoticeText::content(CloudFilesNotice::rejected("x.svg", "No.")).headline,
              "Not saved to Tavren Cloud");
}

// Takes the values the tile's texts are tested with and fixes the others. The file starts out not
// deleted; tests that need a deleted one set the flag and its dates afterwards.
CloudFile file(std::string id, std::string path, std::int64_t bytes, double modified,
               std::optional<std::string> device = std::nullopt) {
    return CloudFile::make(std::move(id), std::move(path), std::nullopt, bytes, "sha", modified, std::move(device), 1);
}

TEST(CloudFileTile, LinesOfTheTile) {
    // Sizes are rounded to the nearest unit: 420,000 / 1024 = 410.2 gives 410 KB, and 300,000 /
    // 1024 = 292.97 gives 293 KB.
    EXPECT_EQ(CloudFileTile::kindAndSize(file("d3", "Designs/Coaster Set.quarn", 420'000, now)), "Design \u00b7 410 KB");
    EXPECT_EQ(CloudFileTile::kindAndSize(file("x1", "Designs/Old Draft.quarn", 300'000, now)), "Design \u00b7 293 KB");
    EXPECT_EQ(CloudFileTile::kindAndSize(file("v2", "Imports/Gravity Tray.crv3d", 1, now)), "CRV project \u00b7 1 byte");

    EXPECT_EQ(CloudFileTile::dateLine(file("a", "a.quarn", 1, now - 30, "Sam's iPad"), now, "en_US"),
              "Just now \u00b7 Sam's iPad");
    EXPECT_EQ(CloudFileTile::dateLine(file("a", "a.quarn", 1, now - 240, ""), now, "en_US"), "4 min. ago")
        << "an empty device is left out";

    CloudFile gone = file("x1", "Designs/Old Draft.quarn", 1, now - 208'800);
    gone.deleted = true;
    gone.deletedAt = now - 172'800;
    // 2,592,000 s is thirty days. The deletion two days before December 19 is December 17, and
    // thirty days on from there is January 16.
    gone.purgeAt = *gone.deletedAt + 2'592'000;
    EXPECT_EQ(CloudFileTile::dateLine(gone, now, "en_US"), "Deleted 2 days ago \u00b7 restorable until Jan 16");
    // Without its dates the file counts from its modification, thirty days on.
    gone.deletedAt.reset();
    gone.purgeAt.reset();
    // 432,000 s is five days, so the file counts as deleted on December 14 and stays restorable
    // until January 13. Both halves of the line move with this one value.
    gone.modified = now - 432'000;
    EXPECT_EQ(CloudFileTile::dateLine(gone, now, "en_US"), "Deleted 5 days ago \u00b7 restorable until Jan 13");

    // A file directly in Designs or Imports, or in no folder, gets no label. A deeper folder is
    // shown with its full path, and another top folder by its name.
    const std::pair<const char*, std::optional<std::string>> folders[] = {
        {"Designs/a.quarn", std::nullopt},
        {"Imports/a.svg", std::nullopt},
        {"a.quarn", std::nullopt},
        {"Designs/Signs/a.quarn", "Designs/Signs"},
        {"Projects/a.quarn", "Projects"},
    };
    for (const auto& [path, label] : folders) EXPECT_EQ(CloudFileTile::folderLabel(file("f", path, 1, now)), label) << path;

    // The percentage is cut and not rounded, 0.456 giving 45, so that 100% appears only when the
    // download is complete; 0.999 still reads 99%.
    const std::pair<double, const char*> progress[] = {{0.456, "Downloading\u2026 45%"},
                                                       {1.0, "Downloading\u2026 100%"},
                                                       {0.999, "Downloading\u2026 99%"},
                                                       {0.0, "Downloading\u2026 0%"}};
    for (const auto& [p, text] : progress) EXPECT_EQ(CloudFileTile::progressText(p), text) << p;
}

TEST(CloudFileTile, StatusElementAndMenuByFile) {
    using S = CloudFileTile::Status;
    CloudFile plain = file("d1", "Designs/a.quarn", 1, now);
    // The id's "pending:" prefix is what makes this a waiting upload; no flag is set for it.
    CloudFile pending = file("pending:1234", "Designs/b.quarn", 1, now);
    CloudFile gone = plain;
    gone.deleted = true;
    CloudFileTile::State idle, opening, loading, both;
    opening.opening = true;
    loading.progress = 0.3;
    both = loading;
    both.opening = true;
    EXPECT_EQ(CloudFileTile::status(plain, idle), S::none);
    EXPECT_EQ(CloudFileTile::status(plain, opening), S::opening);
    EXPECT_EQ(CloudFileTile::status(plain, both), S::progress) << "opening and downloading shows the bar alone";
    EXPECT_EQ(CloudFileTile::status(pending, idle), S::waiting);
    // A running download comes first in the choice: it hides the restore button here just as it
    // hides the opening state above.
    EXPECT_EQ(CloudFileTile::status(gone, idle), S::restore);
    EXPECT_EQ(CloudFileTile::status(gone, loading), S::progress);

    using V = std::vector<std::string>;
    EXPECT_EQ(CloudFileTile::menuEntries(plain), (V{"Open", "", "Delete\u2026"}));
    // A file still waiting to go up offers no delete. A deleted one offers Restore in place of
    // Open, and deleting it again is worded as final.
    EXPECT_EQ(CloudFileTile::menuEntries(pending), (V{"Open"}));
    EXPECT_EQ(CloudFileTile::menuEntries(gone), (V{"Restore", "", "Delete Now\u2026"}));
    EXPECT_EQ(CloudFileTile::kindSymbol(CloudFileKind::other), "doc");
    EXPECT_EQ(CloudFileTile::kindLabel(CloudFileKind::other), "File");
}

} // namespace
} // namespace quarn
