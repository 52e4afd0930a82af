/*
 * Checks how errors turn into a sync status, how notices are worded and how polling slows down
 * after failures. Everything is compared as plain values, with no engine or server, and the
 * schedule is handed its times as numbers, so no test waits.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/CloudFiles/CloudFilesStatus.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {
namespace {

using Case = CloudFilesStatus::Case;

// The status code alone doesn't decide: a 403 means signed out or over quota depending on its code
// string. That string is matched by case, so a 413 with "quota" is over quota while "Quota" is an
// ordinary problem showing its own message.
TEST(CloudFilesStatusRules, EveryErrorBecomesAStatus) {
    // Shown for the 503 in place of the server's own "Busy.".
    const std::string down =
        "The Tavren server couldn't take your files just now. They're safe on this device and will go up later.";
    const struct {
        std::exception_ptr error;
        CloudFilesStatus status;
    } rows[] = {
        {std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "x")), CloudFilesStatus::offline()},
        {std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, "x")), CloudFilesStatus::offline()},
        {std::make_exception_ptr(Error("Disk full.")), CloudFilesStatus::problem("Disk full.")},
        {std::make_exception_ptr(CloudError(401, "whatever", "m")), CloudFilesStatus::signedOut()},
        {std::make_exception_ptr(CloudError::notSignedIn()), CloudFilesStatus::signedOut()},
        {std::make_exception_ptr(CloudError(403, "email_unverified", "m")), CloudFilesStatus::signedOut()},
        {std::make_exception_ptr(CloudError(507, "full", "m")), CloudFilesStatus::overQuota()},
        {std::make_exception_ptr(CloudError(413, "quota", "m")), CloudFilesStatus::overQuota()},
        {std::make_exception_ptr(CloudError(403, "over_quota", "m")), CloudFilesStatus::overQuota()},
        {std::make_exception_ptr(CloudError(503, "busy", "Busy.")), CloudFilesStatus::problem(down)},
        {std::make_exception_ptr(CloudError(0, "bad_url", "m")), CloudFilesStatus::offline()},
        {std::make_exception_ptr(CloudError(0, "unreadable", "Can't read.")), CloudFilesStatus::problem("Can't read.")},
        {std::make_exception_ptr(CloudError(404, "not_found", "Gone.")), CloudFilesStatus::problem("Gone.")},
        {std::make_exception_ptr(CloudError(413, "Quota", "Big.")), CloudFilesStatus::problem("Big.")},
    };
    for (const auto& row : rows) EXPECT_EQ(CloudFilesStatus::of(row.error), row.status) << row.status.text;
}

TEST(CloudFilesStatusRules, NoticeTexts) {
    // Only the last extension is dropped for display, so "Table.old.quarn" reads as "Table.old".
    // The empty device name gives "another device" in the text.
    const auto conflict = CloudFilesNotice::conflict("Table.old.quarn", "Table.old (from Mac, Mar 5, 2025).quarn", {});
    EXPECT_EQ(conflict.id(), "conflict:Table.old.quarn:Table.old (from Mac, Mar 5, 2025).quarn");
    EXPECT_EQ(conflict.headline(), "Both copies are kept");
    EXPECT_EQ(conflict.text(), "\u201cTable.old\u201d was also changed on another device; both copies are kept. "
                               "Yours is \u201cTable.old (from Mac, Mar 5, 2025)\u201d.");
    EXPECT_EQ(CloudFilesNotice::conflict("A.quarn", "B.quarn", "Studio iMac").text(),
              "\u201cA\u201d was also changed on Studio iMac; both copies are kept. Yours is \u201cB\u201d.");
    // One byte over 250 × 1024 × 1024 = 262,144,000, which still rounds to 250 MB in the text. The
    // id leaves the size out, so the same name gives the same id at 5 bytes.
    const auto big = CloudFilesNotice::tooBig("Scan.tif", 262'144'001);
    EXPECT_EQ(big.id(), CloudFilesNotice::tooBig("Scan.tif", 5).id());
    EXPECT_EQ(big.headline(), "Too big for Tavren Cloud");
    EXPECT_EQ(big.text(), "\u201cScan.tif\u201d is 250 MB; files up to 250 MB go to your account. It's safe on this device.");
    const auto rejected = CloudFilesNotice::rejected("a.png", "No.");
    EXPECT_EQ(rejected.id(), "rejected:a.png:No.");
    EXPECT_EQ(rejected.text(), "\u201ca.png\u201d stays on this device only. No.");
    EXPECT_EQ(CloudFilesFormat::size(262'144'000), "250 MB");
    // 1.5 KB rounds up to 2.
    EXPECT_EQ(CloudFilesFormat::size(1536), "2 KB");
    // Gigabytes are the largest unit here, so 3 × 1024 GB is written out as 3072.
    EXPECT_EQ(CloudFilesFormat::size(3LL << 40), "3072 GB");
}

TEST(CloudFilesStatusRules, ScheduleBacksOff) {
    CloudSyncSchedule schedule;
    // The delay starts at 60 and doubles with each failure up to 600: four failures would give 960
    // and are capped. The huge count checks that the doubling can't overflow.
    const struct {
        std::int64_t failures;
        double delay;
    } rows[] = {{0, 60}, {1, 120}, {2, 240}, {3, 480}, {4, 600}, {1'000'000, 600}};
    for (const auto& row : rows) {
        schedule.failures = row.failures;
        EXPECT_EQ(schedule.delay(), row.delay) << row.failures;
    }
    schedule = {};
    EXPECT_TRUE(schedule.pollDue(0));
    schedule.started(100);
    EXPECT_FALSE(schedule.pollDue(100));
    EXPECT_TRUE(schedule.pollDue(160));
    // Two failures make the delay 240, counted from the start at 100, so the next poll is due at
    // 340. A refresh is due 5 after the start, whatever the failures.
    schedule.recordFailure();
    schedule.recordFailure();
    EXPECT_FALSE(schedule.pollDue(339));
    EXPECT_TRUE(schedule.pollDue(340));
    EXPECT_FALSE(schedule.refreshDue(104.9));
    EXPECT_TRUE(schedule.refreshDue(105));
    schedule.recordSuccess();
    EXPECT_EQ(schedule.failures, 0);
    // Turning the first flag off, or the last one on, is enough to pause polling.
    EXPECT_FALSE(CloudSyncSchedule::pollPaused(true, false, false, false));
    EXPECT_TRUE(CloudSyncSchedule::pollPaused(true, false, false, true));
    EXPECT_TRUE(CloudSyncSchedule::pollPaused(false, false, false, false));
}

} // namespace
} // namespace quarn
