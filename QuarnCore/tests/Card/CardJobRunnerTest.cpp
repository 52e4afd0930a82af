/*
 * Runs whole card jobs through CardJobRunner against a fake board held in memory. Each case builds
 * a RunnerRig, puts files or faults into its fake, runs a job, and then compares the returned
 * failure with what is left on the card, the requests sent, the log and the reported phases. A
 * result of nullopt means the run command went out without an error that counts as a failure. The
 * rig fixes both the clock and the time zone, because upload names carry local time and the
 * clean-up of old uploads depends on their age. The last tests check the file names and the
 * user-facing texts without a rig.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "FakeCardBoard.h"
#include "QuarnCore/Card/CardJob.h"

using namespace quarn;
using quarn::fake::FakeCardBoard;
using quarn::fake::FakeCardExchange;
using Clock = CardFileName::Clock;

namespace {

// Names and leftovers are in local time: the tests pin it to UTC.
struct UtcZone {
    // The old value is copied into a string before setenv, since the pointer from getenv may not
    // survive the change. tzset makes the C library take up the new zone.
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) saved = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // A variable that was unset must be unset again, as an empty TZ is not the same as none.
    ~UtcZone() {
        if (saved) ::setenv("TZ", saved->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // Empty when TZ was not set at all.
    std::optional<std::string> saved;
};

// Builds a time point from calendar fields. timegm reads them as UTC whatever TZ says, so this
// works outside a UtcZone too. tm counts years from 1900 and months from 0, so January 2025 is
// stored as 125 and 0.
Clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return Clock::from_time_t(::timegm(&t));
}

// Everything one run needs. The zone comes first so that it is set before the other members exist
// and restored after they are gone, and the fake is declared before the runner that reaches it
// through the exchange. The log callback captures this, so a rig must not be copied or moved.
struct RunnerRig {
    UtcZone zone;
    FakeCardBoard fake;
    std::vector<std::string> log;
    std::vector<CardRunPhase> phases;
    std::vector<std::string> streamed;
    std::shared_ptr<CardCancel> cancel = std::make_shared<CardCancel>();
    CardJobRunner runner;

    explicit RunnerRig(FakeCardBoard::Options o = {}, CardDialect dialect = CardDialect::fluidNC) : fake(o) {
        CardBoard board{"10.0.0.9", 80, "router", dialect, [this](const std::string& l) { log.push_back(l); },
                        std::make_shared<FakeCardExchange>(fake), {}};
        runner.board = board;
        // All ages are measured from this moment: the default upload name, stamped 14:25:01, is
        // 299 seconds old.
        runner.now = [] { return utc(2025, 1, 31, 14, 30, 0); };
        // Keeps the retry tests quick. The log rounds this pause to 0 s.
        runner.retryPause = std::chrono::milliseconds(1);
    }
    // Phases are appended and not cleared, so a retried upload shows both attempts in one list.
    std::optional<CardJobFailure> run(const std::string& job, const std::string& name = "tavren-20250131-142501.nc") {
        return runner.run(name, job, cancel, [this](const CardRunPhase& p) { phases.push_back(p); });
    }
    // Compares whole lines; a test that knows only part of a line has to search the log itself.
    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
    // Counts delete requests sent, whether or not the file was there.
    int deletes() const {
        return static_cast<int>(std::count_if(fake.requests.begin(), fake.requests.end(), [](const std::string& r) {
            return r.find("action=delete") != std::string::npos;
        }));
    }
};

// Makes text of exactly the given length, cutting the last line where needed. The X values repeat
// every 300 lines and the Y values every 7, so a pair comes back only after 2,100 lines and lost
// or shifted bytes don't go unnoticed.
std::string jobOf(std::size_t bytes) {
    std::string job;
    for (int i = 0; job.size() < bytes; ++i) job += "G1 X" + std::to_string(i % 300) + " Y" + std::to_string(i % 7) + "\n";
    job.resize(bytes);
    return job;
}

// At 5,000 bytes this job is small enough to be read back after the upload on a board with exact
// sizes.
const std::string job = jobOf(5000);
const std::string name = "tavren-20250131-142501.nc";

// The full path without faults: clean up, upload, check the listed size, read back, start.
// Clean-up is strict about age and ownership: 86,401 seconds is deleted, exactly 86,400 is kept,
// and a name that doesn't fit the upload pattern is left alone.
TEST(CardJobRunner, UploadsVerifiesAndStarts) {
    RunnerRig rig;
    rig.fake.files["tavren-20250130-142959.nc"] = "old";  // 86,401 s before now
    rig.fake.files["tavren-20250130-143000.nc"] = "day";  // exactly a day
    rig.fake.files["mine.nc"] = "user's";
    EXPECT_EQ(rig.run(job), std::nullopt);
    EXPECT_EQ(rig.fake.files.at(name), job);
    EXPECT_EQ(rig.fake.started, name);
    EXPECT_FALSE(rig.fake.files.count("tavren-20250130-142959.nc"));
    EXPECT_TRUE(rig.fake.files.count("tavren-20250130-143000.nc"));
    EXPECT_TRUE(rig.fake.files.count("mine.nc"));
    EXPECT_TRUE(rig.logged("Card: deleting Tavren's old upload tavren-20250130-142959.nc"));
    EXPECT_TRUE(rig.logged("Card: verify: " + name + " listed 5000, sent 5000 bytes"));
    EXPECT_TRUE(rig.logged("Card: verify: read back 5000 bytes, identical"));
    EXPECT_EQ(rig.log.back(), "Card: asked the board to run " + name);
    ASSERT_GE(rig.phases.size(), 3u);
    EXPECT_EQ(rig.phases.front(), (CardRunPhase{CardRunPhase::Uploading{0, 5000}}));
    // Asking the board to run is not reported as a phase, so Verifying stays the last one.
    EXPECT_EQ(rig.phases.back(), (CardRunPhase{CardRunPhase::Verifying{}}));
    // A status query goes out before the run command, and the run command names the file from the
    // card's root.
    EXPECT_EQ(rig.fake.commands, (std::vector<std::string>{"?", "[ESP220]/" + name}));
}

TEST(CardJobRunner, SpaceCheck) {
    FakeCardBoard::Options o;
    o.shape = FakeCardBoard::Shape::mks;
    // An empty card of 1,000 bytes is one byte too small for the job of 1,001. The comparison uses
    // exact bytes, although the log rounds both figures to 1 KB.
    o.total = 1000;
    RunnerRig full(o, CardDialect::mks);
    EXPECT_EQ(full.run(jobOf(1001)), (CardJobFailure{CardJobFailure::Full{1000, 1001}}));
    EXPECT_EQ(full.log.back(), "Card: 1 KB free, the job needs 1 KB");
    // The check comes before the upload, so a job that doesn't fit leaves nothing on the card.
    EXPECT_TRUE(full.fake.files.empty());
    EXPECT_FALSE(CardJobText::canTryAgain(CardJobFailure{CardJobFailure::Full{1000, 1001}}));

    // Without a total the free space is unknown, and an unknown amount must not stop the job.
    o.total.reset();
    RunnerRig unknown(o, CardDialect::mks);
    EXPECT_EQ(unknown.run(job), std::nullopt);
}

// A time-out, a 500 and an unreachable host get one second attempt; a 413 and a reply that can't
// be understood fail at once. Each failed attempt that may have left a partial file is followed by
// a delete, so two time-outs give two deletes. An unreachable host received nothing and gives
// none.
TEST(CardJobRunner, RetriesOnlyWhatMayPass) {
    struct Row {
        const char* name;
        std::vector<CardHTTPError> faults;
        std::optional<CardJobFailure> result;
        int deletes;
        // Part of the last failure line in the log, not the whole line.
        const char* lastFailureLine;
    };
    const Row rows[] = {
        {"time-out, then success", {CardHTTPError::timedOut()}, std::nullopt, 1,
         "failed after 0.0 s (it timed out); trying once more from the start in 0 s"},
        {"two time-outs", {CardHTTPError::timedOut(), CardHTTPError::timedOut()},
         CardJobFailure{CardJobFailure::UploadFailed{"it timed out"}}, 2, "failed after 0.0 s (it timed out); giving up"},
        {"413 is not retried", {CardHTTPError::status(413)},
         CardJobFailure{CardJobFailure::UploadFailed{"the router answered 413"}}, 1,
         "failed after 0.0 s (the router answered 413); giving up"},
        {"500 is", {CardHTTPError::status(500)}, std::nullopt, 1, "trying once more"},
        {"own host unreachable: retried, nothing to delete", {CardHTTPError::unreachable("10.0.0.9")}, std::nullopt,
         0, "trying once more"},
        {"a bad reply is not retried", {CardHTTPError::badReply()},
         CardJobFailure{CardJobFailure::UploadFailed{"the router's reply wasn't understood"}}, 1, "giving up"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunnerRig rig;
        // Each upload attempt uses up one fault, and with none left the upload succeeds. A single
        // fault therefore tells a retry from giving up.
        for (const auto& f : row.faults) rig.fake.uploadFaults.push_back(f);
        EXPECT_EQ(rig.run(job), row.result);
        EXPECT_EQ(rig.deletes(), row.deletes);
        // Searches from the end, because a job that fails twice logs two such lines and only the
        // last one says that it gave up.
        const auto line = std::find_if(rig.log.rbegin(), rig.log.rend(),
                                       [](const std::string& l) { return l.find("Card: upload ") == 0 && l.find("failed") != std::string::npos; });
        ASSERT_NE(line, rig.log.rend());
        EXPECT_NE(line->find(row.lastFailureLine), std::string::npos) << *line;
        // One fault and no failure means that the second attempt succeeded.
        if (row.faults.size() == 1 && !row.result) {
            // The phase went back to nothing sent before the second attempt.
            const auto zeros = std::count(rig.phases.begin(), rig.phases.end(),
                                          CardRunPhase{CardRunPhase::Uploading{0, 5000}});
            EXPECT_GE(zeros, 2);
        }
    }
}

TEST(CardJobRunner, Verification) {
    {
        RunnerRig rig; // the check's listing fails twice: the upload's reply lists the card
        // The first fault goes to the listing made before the upload, the other two to the check
        // afterwards.
        rig.fake.listingFaults = {CardHTTPError::timedOut(), CardHTTPError::timedOut(), CardHTTPError::timedOut()};
        EXPECT_EQ(rig.run(job), std::nullopt);
    }
    // Nothing lists the card, or only garbage does: the unchecked upload is
    // removed, as one that doesn't match is.
    {
        RunnerRig rig;
        rig.fake.listingFaults = {CardHTTPError::timedOut(), CardHTTPError::timedOut(), CardHTTPError::timedOut()};
        // Takes away the last source for the uploaded size. A file that can't be checked is not
        // started.
        rig.fake.uploadReplyListsFiles = false;
        EXPECT_EQ(rig.run(job), (CardJobFailure{CardJobFailure::UploadFailed{"the card's file list couldn't be read"}}));
        EXPECT_FALSE(rig.fake.files.count(name));
    }
    {
        RunnerRig rig;
        rig.fake.uploadReplyListsFiles = false;
        // JSON that breaks off in the middle counts as no listing, not as an empty card.
        rig.fake.listingBody = "{\"files\":[{\"name\":";
        EXPECT_EQ(rig.run(job), (CardJobFailure{CardJobFailure::UploadFailed{"the card's file list couldn't be read"}}));
        EXPECT_FALSE(rig.fake.files.count(name));
        EXPECT_FALSE(rig.fake.started);
    }
    {
        RunnerRig rig;
        // The card keeps 4,000 of 5,000 bytes. The listing alone shows the loss, so the failure
        // names sizes and not content.
        rig.fake.truncateUpload = 4000;
        EXPECT_EQ(rig.run(job), (CardJobFailure{CardJobFailure::Mismatch{}}));
        EXPECT_TRUE(rig.logged("Card: verify failed: " + name + " is listed as 4000, sent 5000 bytes"));
        EXPECT_FALSE(rig.fake.files.count(name));
        EXPECT_FALSE(rig.fake.started);
    }
    {
        RunnerRig rig;
        // The listed size is right and only the content differs. Reading the file back is the one
        // step that can notice this.
        rig.fake.flipOnRead = true;
        EXPECT_EQ(rig.run(job), (CardJobFailure{CardJobFailure::Mismatch{}}));
        EXPECT_TRUE(rig.logged("Card: verify failed: " + name + " read back 5000 bytes that differ from the 5000 sent"));
        EXPECT_FALSE(rig.fake.files.count(name));
    }
    // A board that rounds sizes: a big job loses its end and still lists as
    // the same text, so it is read back whatever its size.
    {
        FakeCardBoard::Options o;
        o.shape = FakeCardBoard::Shape::mks;
        o.readPrefixLower = false;
        RunnerRig rig(o, CardDialect::mks);
        // Four missing bytes out of 400,000 vanish when sizes are listed in rounded units, so the
        // size check passes and the read-back has to find the loss.
        const std::string big = jobOf(400000);
        rig.fake.truncateUpload = 399996;
        EXPECT_EQ(rig.run(big), (CardJobFailure{CardJobFailure::Mismatch{}}));
        EXPECT_TRUE(rig.logged("Card: verify failed: " + name + " read back 399996 bytes that differ from the 400000 sent"));
    }
    {
        RunnerRig rig; // exact sizes: a job over the limit is not read back
        EXPECT_EQ(rig.run(jobOf(300000)), std::nullopt);
        // The fluidNC dialect reads files under /sd/, so no request with that prefix means no
        // read-back. Here the exact listed size is enough.
        EXPECT_EQ(std::count_if(rig.fake.requests.begin(), rig.fake.requests.end(),
                                [](const std::string& r) { return r.rfind("GET /sd/", 0) == 0; }),
                  0);
        RunnerRig under;
        // One byte less than 256 * 1024, and still read back.
        EXPECT_EQ(under.run(jobOf(262143)), std::nullopt);
        EXPECT_TRUE(under.logged("Card: verify: read back 262143 bytes, identical"));
    }
}

// How the job is started depends on the dialect and on whether a stream is at hand, and so does
// the meaning of a time-out on the run command.
TEST(CardJobRunner, StartByDialect) {
    {
        RunnerRig rig({}, CardDialect::grblHAL);
        // With a stream set, grblHAL gets its run command there and the web API must not start the
        // file a second time.
        rig.runner.startOverStream = [&](const std::string& line) { rig.streamed.push_back(line); };
        EXPECT_EQ(rig.run(job), std::nullopt);
        EXPECT_EQ(rig.streamed, (std::vector<std::string>{"$F=/" + name}));
        EXPECT_FALSE(rig.fake.started);
    }
    {
        RunnerRig rig({}, CardDialect::grblHAL); // no stream: the web API starts it
        EXPECT_EQ(rig.run(job), std::nullopt);
        EXPECT_EQ(rig.fake.started, name);
    }
    {
        RunnerRig rig({}, CardDialect::fluidNC);
        // The upload is kept, since the job may well be running from it.
        rig.fake.runFaults.push_back(CardHTTPError::timedOut());
        EXPECT_EQ(rig.run(job), std::nullopt);
        EXPECT_TRUE(rig.logged("Card: no reply to the run command yet (FluidNC answers when the file ends); the status "
                               "shows whether it started"));
        EXPECT_TRUE(rig.fake.files.count(name));
    }
    {
        RunnerRig rig({}, CardDialect::mks);
        // For this dialect silence is a failure: the job counts as not started and its file is
        // removed. The result is UploadFailed, which covers a failed start as well.
        rig.fake.runFaults.push_back(CardHTTPError::timedOut());
        EXPECT_EQ(rig.run(job), (CardJobFailure{CardJobFailure::UploadFailed{"it timed out"}}));
        EXPECT_TRUE(rig.logged("Card: starting " + name + " failed (it timed out)"));
        EXPECT_FALSE(rig.fake.files.count(name));
    }
}

// A cancel gives the same result wherever it arrives, and the card must not keep the job's file.
TEST(CardJobRunner, CancelAtEachStep) {
    const CardJobFailure cancelled{CardJobFailure::Cancelled{}};
    {
        RunnerRig rig;
        // Cancelled before the run begins, so nothing is uploaded.
        rig.cancel->cancel();
        EXPECT_EQ(rig.run(job), cancelled);
        EXPECT_TRUE(rig.fake.files.empty());
    }
    {
        RunnerRig rig; // during the upload: the first progress report cancels
        rig.runner.board.exchange = std::make_shared<FakeCardExchange>(rig.fake);
        bool once = false;
        // Calls the runner directly, because the rig's own run only records phases and can't act
        // on them.
        const auto result = rig.runner.run(name, job, rig.cancel, [&](const CardRunPhase& p) {
            // The first report has 0 bytes done, so waiting for more than 0 puts the cancel inside
            // the transfer. The flag keeps later reports from cancelling again.
            if (p.as<CardRunPhase::Uploading>() && p.as<CardRunPhase::Uploading>()->done > 0 && !once) {
                once = true;
                rig.cancel->cancel();
            }
        });
        EXPECT_EQ(result, cancelled);
        EXPECT_FALSE(rig.fake.files.count(name)); // deleted after the upload
        EXPECT_FALSE(rig.fake.started);
    }
    {
        RunnerRig rig; // in the retry pause
        rig.fake.uploadFaults.push_back(CardHTTPError::timedOut());
        int pauses = 0;
        // Stands in for the real pause. The runner has to look at the cancel after the pause, or a
        // second upload would go out.
        rig.runner.pauseBeforeRetry = [&](std::chrono::duration<double>) {
            ++pauses;
            rig.cancel->cancel();
        };
        EXPECT_EQ(rig.run(job), cancelled);
        EXPECT_EQ(pauses, 1);
        // Deletes also go to /upload but carry a query, so the exact text counts uploads only.
        EXPECT_EQ(std::count_if(rig.fake.requests.begin(), rig.fake.requests.end(),
                                [](const std::string& r) { return r == "POST /upload"; }),
                  1);
    }
    {
        RunnerRig rig; // a cancel that comes as the client's own error
        // The rig's own cancel is never set here. The error alone must end the job as Cancelled;
        // if it were retried, the second attempt would succeed and the result would be nullopt.
        rig.fake.uploadFaults.push_back(CardHTTPError::cancelled());
        EXPECT_EQ(rig.run(job), cancelled);
        EXPECT_EQ(CardJobText::failure(cancelled, "router"), "The upload didn't finish (canceled). Nothing is running.");
    }
}

// make and date are inverses down to the second. date skips a leading folder and accepts the
// extension in either case, but the prefix has to match exactly.
TEST(CardFileName, NamesAndDates) {
    UtcZone zone;
    EXPECT_EQ(CardFileName::make(utc(2025, 1, 31, 14, 25, 1)), "tavren-20250131-142501.nc");
    EXPECT_EQ(CardFileName::date("tavren-20250131-142501.nc"), utc(2025, 1, 31, 14, 25, 1));
    EXPECT_EQ(CardFileName::date("/sd/tavren-20250131-142501.NC"), utc(2025, 1, 31, 14, 25, 1));
    // The third name has the right number of digits with the dash one place early. The fourth is
    // 31 February, which must be refused and not roll over into March.
    for (const char* other : {"TAVREN-20250131-142501.nc", "job-20250131-142501.nc", "tavren-2025013-1142501.nc",
                              "tavren-20250231-142501.nc", "tavren-20250131-142501.gcode", "tavren-.nc"})
        EXPECT_FALSE(CardFileName::date(other)) << other;
}

TEST(CardJobText, Wording) {
    EXPECT_EQ(CardJobText::toggle("laser"), "Run from the laser's memory card (safe if Wi-Fi drops)");
    EXPECT_EQ(CardJobText::noCard("computer"),
              "No memory card found, so Tavren streams the job: keep this computer connected.");
    // 524,288 of 1,048,576 bytes is half. The two amounts pick their units separately, hence KB
    // beside MB.
    EXPECT_EQ(CardJobText::uploading("laser", 524288, 1048576),
              "Uploading to the laser's card\u2026 512 KB of 1.0 MB \u00B7 50%");
    // A total of 0 must give 0% and not divide by zero, and 5 bytes round down to 0 KB.
    EXPECT_EQ(CardJobText::uploading("laser", 5, 0), "Uploading to the laser's card\u2026 0 KB of 0 KB \u00B7 0%");
    EXPECT_EQ(CardJobText::sentText("router", "Sign"),
              "The router is running \u201CSign\u201D from its memory card. You can close Tavren or switch Wi-Fi; the "
              "router finishes on its own.");
    EXPECT_EQ(CardJobText::running(0.5, std::nullopt), "Running from the card \u00B7 50%");
    // Only the start is compared; how the remaining 600 seconds are worded is left open.
    EXPECT_EQ(CardJobText::running(0.25, 600).rfind("Running from the card \u00B7 25% \u00B7 about ", 0), 0u);
    EXPECT_EQ(CardJobText::full("router", 1024, 2048),
              "The router's card is full (1 KB free, the job needs 2 KB). Delete files on the card or stream instead.");
    EXPECT_EQ(CardJobText::failure(CardJobFailure{CardJobFailure::UploadFailed{"it timed out"}}, "router"),
              "The upload didn't finish (it timed out). Nothing is running.");
    EXPECT_EQ(CardJobText::didNotStart("laser"), "the laser didn't start it");
    // A damaged upload may go through next time, unlike a job too big for the card.
    EXPECT_TRUE(CardJobText::canTryAgain(CardJobFailure{CardJobFailure::Mismatch{}}));
    // A failed run is over, while one that is stopping still counts as busy.
    EXPECT_FALSE((CardRunPhase{CardRunPhase::Failed{CardJobFailure{CardJobFailure::Mismatch{}}}}.isBusy()));
    EXPECT_TRUE((CardRunPhase{CardRunPhase::Stopping{}}.isBusy()));
}

} // namespace
