/*
 * Pins the numbers behind a job's time display, from program lines to finished sentences. An
 * estimate holds running totals in seconds, one per line; the tracker combines them with
 * acknowledged line counts and elapsed time to get a fraction and a remaining time, correcting its
 * factor as the job runs. The clock supplies elapsed time without pauses, and the learning
 * functions carry a factor from one job to the next. The last tests check how those values are
 * worded and how the steps of a whole job add up. Times are plain numbers passed in, so nothing
 * here waits.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Project/RunSheet.h"

namespace quarn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(JobTimeEstimate, EmptyProgramHasNoTime) {
    JobTimeEstimate e(std::vector<std::string>{}, 1000, std::nullopt, {});
    EXPECT_TRUE(e.cumulative.empty());
    EXPECT_EQ(e.total(), 0);
    // The argument is a count of lines done, not an index, and it is clamped at both ends.
    for (int n : {-1, 0, 1, 5}) EXPECT_EQ(e.seconds(n), 0);
}

TEST(JobTimeEstimate, RunningTotalsPerLine) {
    // 60 mm at 600 mm/min is 6 s; the comment and M line add nothing.
    JobTimeEstimate e({"G1 X60 F600", "(note)", "M3 S100", "G0 X0", "G4 P2"}, 3600, std::nullopt, {});
    ASSERT_EQ(e.lineCount(), 5);
    EXPECT_DOUBLE_EQ(e.cumulative[0], 6);
    EXPECT_DOUBLE_EQ(e.cumulative[1], 6);
    EXPECT_DOUBLE_EQ(e.cumulative[2], 6);
    EXPECT_DOUBLE_EQ(e.cumulative[3], 7); // 60 mm at 3600 mm/min
    EXPECT_DOUBLE_EQ(e.cumulative[4], 9); // dwell in seconds for streamed lines
    EXPECT_EQ(e.seconds(0), 0);
    EXPECT_EQ(e.seconds(-3), 0);
    EXPECT_DOUBLE_EQ(e.seconds(1), 6);
    // A count past the end gives the total instead of reading beyond the list.
    EXPECT_DOUBLE_EQ(e.seconds(99), e.total());
}

// The controller refuses a feed move before any feed rate, so such moves
// take no time and the estimate says where the first one is.
TEST(JobTimeEstimate, FeedMovesBeforeAnyFeedRateAreLeftOutOfTheTime) {
    // An untimed move still changes the position. At 600 mm/min the rapid takes 1 s; the refused
    // moves then reach X2 Y5, so "G1 X0 F60" covers 2 mm at 1 mm/s, 2 s. Had the position stayed
    // at X10, it would be 10 s.
    JobTimeEstimate e({"G0 X10", "G1 X2", "G1 Y5", "G1 X0 F60", "G1 X2"}, 600, std::nullopt, {});
    EXPECT_DOUBLE_EQ(e.total(), 1 + 0 + 0 + 2 + 2);
    // The stored index counts from 0, while the note shown to the user counts from 1.
    EXPECT_EQ(e.untimedLine, 1);
    EXPECT_EQ(JobTimeEstimate::untimedNote(*e.untimedLine),
              "Line 2 moves before any feed rate is set, which the controller refuses; such moves are left out of "
              "the time.");
    EXPECT_FALSE(JobTimeEstimate({"G1 X2 F60"}, 600, std::nullopt, {}).untimedLine);
    // A negative feed does not count as a set feed rate, so the move on the second line stays
    // untimed.
    EXPECT_EQ(JobTimeEstimate(std::string_view("G21\nG1 X2 F-5\n"), 600, std::nullopt, {}, false,
                              Units::millimeters)
                  .untimedLine,
              1);
}

TEST(JobTimeEstimate, RapidRateBelowOneCountsAsOne) {
    // At the floor of 1 mm/min, 1 mm takes 60 s. NaN is in the list because it fails ordinary
    // comparisons and could slip past a simple lower bound.
    for (double rate : {0.0, -5.0, nan}) {
        JobTimeEstimate e({"G0 X1"}, rate, std::nullopt, {});
        EXPECT_DOUBLE_EQ(e.total(), 60) << rate;
    }
}

TEST(JobTimeEstimate, UnitsFromProgramText) {
    // Inches at the start: X1 F1 is 25.4 mm at 25.4 mm/min.
    JobTimeEstimate inches(std::string_view("G1 X1 F1\n"), 1000, std::nullopt, {}, false, Units::inches);
    // The line break at the end of the text does not open a second, empty line.
    EXPECT_EQ(inches.lineCount(), 1);
    EXPECT_DOUBLE_EQ(inches.total(), 60);
    // G20 scales its own line's coordinates and feed.
    JobTimeEstimate g20(std::string_view("G20 G1 X1 F1\r\nG4 P500"), 1000, std::nullopt, {}, true, Units::millimeters);
    // CR LF is one break, not two. The flag passed as true makes the dwell count in milliseconds,
    // so P500 adds 0.5 s, where P2 in a list of streamed lines added 2 s.
    ASSERT_EQ(g20.lineCount(), 2);
    EXPECT_DOUBLE_EQ(g20.cumulative[0], 60);
    EXPECT_DOUBLE_EQ(g20.cumulative[1], 60.5);
}

TEST(JobTimeEstimate, LineWithBreakShiftsLaterLines) {
    // The break inside the first entry makes three program lines out of two entries. The totals
    // keep one slot per entry, so they hold 6 s and then 6 + 1 = 7 s.
    JobTimeEstimate e({"G1 X60 F600\nG0 X0", "G1 X60"}, 3600, std::nullopt, {});
    ASSERT_EQ(e.lineCount(), 2);
    EXPECT_DOUBLE_EQ(e.cumulative[1], 7); // the last line's move fell past the count
}

TEST(JobTimeEstimate, G92IsIgnoredSoTheJumpIsTimed) {
    JobTimeEstimate e({"G92 X100", "G0 X0"}, 600, std::nullopt, {});
    // 100 mm out and 100 mm back at 10 mm/s.
    EXPECT_DOUBLE_EQ(e.total(), 20); // the reader moves to X100 and back
}

TEST(JobRunClock, PausesAndDates) {
    // A negative start value is replaced by 0, as is NaN at the end of this test.
    JobRunClock c(-3);
    EXPECT_EQ(c.banked, 0);
    c.setRunning(true, 100);
    c.setRunning(true, 150); // keeps its first start
    EXPECT_DOUBLE_EQ(c.elapsed(160), 60);
    EXPECT_DOUBLE_EQ(c.elapsed(90), 0); // a date before the start adds nothing
    c.setRunning(false, 130);
    c.setRunning(false, 500); // stopped twice keeps its time
    // Only 100 to 130 counts. Had the second stop been taken, the time up to 500 would have been
    // added.
    EXPECT_DOUBLE_EQ(c.elapsed(999), 30);
    EXPECT_FALSE(c.isRunning());
    c.setRunning(true, 1000);
    c.setRunning(false, 990);
    // The stop at 990 lies before the start at 1000; it adds 0, not -10, so banked time cannot
    // shrink when the system clock is set back.
    EXPECT_DOUBLE_EQ(c.banked, 30);
    EXPECT_EQ(JobRunClock(nan).banked, 0);
}

TEST(JobTimeLearning, FactorsAndKey) {
    struct Row {
        std::optional<double> stored;
        double expected;
    };
    // A missing, zero, negative or non-finite factor means no correction, 1. Usable ones are held
    // between 0.5 and 3, so 0.2 becomes 0.5 and 7 becomes 3.
    for (const Row& r : {Row{std::nullopt, 1}, Row{0.0, 1}, Row{-2.0, 1}, Row{inf, 1}, Row{nan, 1}, Row{0.2, 0.5},
                         Row{7.0, 3}, Row{1.7, 1.7}}) {
        EXPECT_DOUBLE_EQ(JobTimeLearning::factor(r.stored), r.expected);
    }
    // No factor is learned from a job estimated too short, from a zero or non-finite duration, or
    // from a NaN estimate.
    EXPECT_FALSE(JobTimeLearning::updated(std::nullopt, 100, 29.9));
    EXPECT_FALSE(JobTimeLearning::updated(std::nullopt, 100, nan));
    EXPECT_FALSE(JobTimeLearning::updated(std::nullopt, 0, 100));
    EXPECT_FALSE(JobTimeLearning::updated(std::nullopt, inf, 100));
    // The new factor moves 40 % of the way from the old one, 1 when none is stored, to the
    // measured ratio: 120/60 = 2 gives 1 + 0.4 · 1. Below, 600/60 = 10 is first capped at 3,
    // giving 1 + 0.4 · 2.
    EXPECT_DOUBLE_EQ(*JobTimeLearning::updated(std::nullopt, 120, 60), 1.4);
    EXPECT_DOUBLE_EQ(*JobTimeLearning::updated(std::nullopt, 600, 60), 1.8);
    // The identifier is lowercased, so both spellings find the same stored factor.
    EXPECT_EQ(JobTimeLearning::key("0A1B2C3D-AAAA-BBBB-CCCC-DDDDEEEEFFFF"),
              "jobTime.factor.0a1b2c3d-aaaa-bbbb-cccc-ddddeeeeffff");
}

// An estimate of n lines of one second each.
JobTimeEstimate evenEstimate(int n) {
    // Entry i - 1 holds i, so the total is n and a share of the lines equals the same share of the
    // time.
    JobTimeEstimate e;
    for (int i = 1; i <= n; ++i) e.cumulative.push_back(i);
    return e;
}

TEST(JobProgressTracker, HoldsPriorUntilSixtySecondsAndFivePercent) {
    JobProgressTracker t(evenEstimate(1000), 2.0, 0, 0);
    EXPECT_EQ(*t.estimatedTotal(), 2000);
    // 59 s in: no calibration, remaining from the prior.
    auto p = t.update(215, 1000, 59, false);
    EXPECT_EQ(t.k, 2.0);
    // Of the 215 acknowledged lines, 15 are taken as still waiting in the planner, which leaves
    // 200 of 1000 as executed.
    EXPECT_DOUBLE_EQ(p.fraction, 0.2);
    EXPECT_DOUBLE_EQ(*p.remaining, 800 * 2.0);
    // 100 s in, executed point 200 lines (20 %): measured 0.5, blended by 1 - exp(-41/30).
    p = t.update(215, 1000, 100, false);
    // Measured is 100 s over the 200 s estimated for the executed lines, and 41 s have passed
    // since the last update. The weight is about 0.745, which brings the factor from 2.0 to about
    // 0.88.
    const double expected = 2.0 + (1 - std::exp(-41.0 / 30)) * (0.5 - 2.0);
    EXPECT_NEAR(t.k, expected, 1e-12);
    EXPECT_NEAR(*p.remaining, 800 * expected, 1e-9);
    // Same elapsed time again: k unchanged.
    t.update(300, 1000, 100, true);
    // No time has passed, so the blend weight 1 - exp(0) is 0, even though more lines are done.
    EXPECT_NEAR(t.k, expected, 1e-12);
}

TEST(JobProgressTracker, ExecutedPointStaysAtStartUntilLookahead) {
    JobProgressTracker t(evenEstimate(100), 1.0, 40, 3);
    // 3 preamble lines + 15 program lines acknowledged: 55 done, executed point at 40.
    auto p = t.update(18, 63, 500, false);
    // The start line plus the acknowledged lines without the preamble: 40 + 18 - 3. The stream
    // length fits the estimate the same way: 40 + 63 - 3 = 100.
    EXPECT_EQ(p.linesDone, 55);
    EXPECT_EQ(p.lineTotal, 100);
    EXPECT_DOUBLE_EQ(p.fraction, 0.4);
    // Nothing counts as executed since the start line, so 500 s elapsed give no ratio to measure.
    EXPECT_EQ(t.k, 1.0);
    // The total covers just this run, the 60 lines after the start line.
    EXPECT_DOUBLE_EQ(*p.estimatedTotal, 60);
}

TEST(JobProgressTracker, FallsBackToLinesWhenCountsDiffer) {
    JobProgressTracker t(evenEstimate(100), 1.0, 0, 0);
    auto p = t.update(10, 50, 30, false); // a stream of another length
    // Plain 10 of 50 lines; the 15 lines of lookahead are not subtracted here.
    EXPECT_DOUBLE_EQ(p.fraction, 0.2);
    EXPECT_FALSE(p.remaining);             // before 60 s
    EXPECT_FALSE(p.estimatedTotal);
    p = t.update(10, 50, 60, false);
    // Elapsed time is extrapolated: 60 s for 20 % leaves 240 s for the other 80 %.
    EXPECT_DOUBLE_EQ(*p.remaining, 0.8 * 60 / 0.2);
    JobProgressTracker none(JobTimeEstimate{}, 1.0, 0, 0);
    EXPECT_FALSE(none.estimate);
    p = none.update(0, 0, 10, false);
    // Zero of zero lines must give 0, not NaN.
    EXPECT_EQ(p.fraction, 0);
    EXPECT_FALSE(p.remaining);
    JobTimeEstimate flat;
    flat.cumulative = {0, 0};
    JobProgressTracker zero(flat, 1.0, 0, 0);
    EXPECT_FALSE(zero.estimate); // total 0 counts as none
}

TEST(JobTimeText, Durations) {
    struct Row {
        double seconds;
        const char* text;
    };
    // Minutes round to the nearest, so 3570 s, 59.5 min, carries into the hour. The "under 1 min"
    // check comes before rounding, or 59.9 s would read "1 min".
    for (const Row& r : {Row{89, "1 min"}, Row{90, "2 min"}, Row{3570, "1 h 00 min"}, Row{3900, "1 h 05 min"},
                         Row{59.9, "under 1 min"}, Row{nan, "under 1 min"}, Row{inf, "under 1 min"},
                         Row{-5, "under 1 min"}}) {
        EXPECT_EQ(JobTimeText::duration(r.seconds), r.text) << r.seconds;
    }
    EXPECT_EQ(JobTimeText::about(30), "under 1 min");
    EXPECT_EQ(JobTimeText::about(600), "about 10 min");
    // Consistent with a cap at the 64-bit limit: 2^63 minutes over 60 is about 1.537e17 hours.
    EXPECT_EQ(JobTimeText::duration(1e300).substr(0, 4), "1537"); // capped, no overflow
}

TEST(JobTimeText, NumbersAndLines) {
    // Percentages are cut, not rounded, so 100% does not appear before the work is complete.
    EXPECT_EQ(JobTimeText::percent(0.999), "99%");
    EXPECT_EQ(JobTimeText::percent(1.5), "100%");
    EXPECT_EQ(JobTimeText::percent(-0.2), "0%");
    EXPECT_EQ(JobTimeText::percent(nan), "0%");
    EXPECT_EQ(JobTimeText::grouped(0), "0");
    EXPECT_EQ(JobTimeText::grouped(-1234), "-1,234");
    EXPECT_EQ(JobTimeText::grouped(1234567), "1,234,567");
    // The smallest 64-bit value has no positive counterpart, so grouping by negating it first
    // would overflow.
    EXPECT_EQ(JobTimeText::grouped(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
    EXPECT_EQ(JobTimeText::sentLines(5, 0), "Sent 5 of 0 lines \u00B7 0%");
    EXPECT_EQ(JobTimeText::sentLines(1500, 3000), "Sent 1,500 of 3,000 lines \u00B7 50%");
    EXPECT_EQ(JobTimeText::finished(3900, 3570), "Done in 1 h 05 min (estimated 1 h 00 min).");
    EXPECT_EQ(JobTimeText::finished(30, std::nullopt), "Done in under 1 min.");
    EXPECT_EQ(JobTimeText::estimated(600), "Estimated time: about 10 min");
    EXPECT_EQ(JobTimeText::paused(0.42, std::nullopt), "Paused \u00B7 42%");
    EXPECT_EQ(JobTimeText::paused(0.42, 600), "Paused \u00B7 42% \u00B7 about 10 min left");
    EXPECT_EQ(JobTimeText::running(0.5, 120, 600, std::string("3:00 PM")),
              "50% \u00B7 2 min elapsed \u00B7 about 10 min left \u00B7 done around 3:00 PM");
    // A finish time depends on the time left; without that, the given clock text is dropped too.
    EXPECT_EQ(JobTimeText::running(0.5, 120, std::nullopt, std::string("3:00 PM")), "50% \u00B7 2 min elapsed");
}

TEST(JobTimeText, ClockInLocaleAndZone) {
    // 2025-03-14 14:05:00 UTC, in seconds since 2001.
    const double date = 1741961100.0 - 978307200.0;
    // A narrow no-break space separates the time from "PM"; an ordinary space would not match.
    EXPECT_EQ(JobTimeText::clock(date, "en_US", "UTC"), "2:05\u202FPM");
    EXPECT_EQ(JobTimeText::clock(date, "de_DE", "Europe/Berlin"), "15:05");
    JobProgress p{0.5, 120, 600, std::nullopt, false, 10, 20};
    EXPECT_EQ(p.text(date, "en_US", "UTC"),
              "50% \u00B7 2 min elapsed \u00B7 about 10 min left \u00B7 done around 2:15\u202FPM");
    // Pausing drops the elapsed time and the finish time, which would keep moving while the job
    // stands still.
    p.paused = true;
    EXPECT_EQ(p.text(date, "en_US", "UTC"), "Paused \u00B7 50% \u00B7 about 10 min left");
}

// The diameter tells bits apart: steps with different diameters need a bit change between them.
RunSheetStep step(const char* id, MachineKind kind, double seconds, double diameter = 6) {
    Tool t;
    t.diameter = diameter;
    return RunSheetStep(id, std::string("Step ") + id, t, {}, {}, seconds, {}, kind);
}

TEST(WholeJobProgress, Lines) {
    const std::vector<RunSheetStep> sheet{step("a", MachineKind::router, 600), step("b", MachineKind::router, 300, 3),
                                          step("c", MachineKind::laser, 120)};
    EXPECT_FALSE(WholeJobProgress::line({sheet[0]}, {}, std::nullopt, std::nullopt));
    // An unknown current step with nothing done counts as not started.
    EXPECT_FALSE(WholeJobProgress::line(sheet, {}, std::string("zz"), std::nullopt)); // nothing started
    EXPECT_FALSE(WholeJobProgress::line(sheet, {"a", "b", "c"}, std::nullopt, std::nullopt));
    // The running step counts with its 60 s left instead of its full 600 s: 60 + 300 + 120 = 480
    // s.
    EXPECT_EQ(*WholeJobProgress::line(sheet, {}, std::string("a"), 60.0),
              "Step 1 of 3: Step a \u00B7 whole job about 8 min left (plus bit changes and the switch to the laser)");
    EXPECT_EQ(*WholeJobProgress::line(sheet, {"a"}, std::nullopt, std::nullopt),
              "Step 2 of 3: Step b \u00B7 whole job about 7 min left (plus bit changes and the switch to the laser)");
    // With no remaining time given, step b counts in full, 300 + 120 s. Its bit is already in
    // because it is running, so the bit changes are no longer mentioned.
    EXPECT_EQ(*WholeJobProgress::line(sheet, {"a"}, std::string("b"), std::nullopt),
              "Step 2 of 3: Step b \u00B7 whole job about 7 min left (plus the switch to the laser)");
    // The only laser step is done: no switch.
    const std::vector<RunSheetStep> laserFirst{step("a", MachineKind::router, 60), step("c", MachineKind::laser, 120),
                                               step("d", MachineKind::router, 60)};
    EXPECT_EQ(*WholeJobProgress::line(laserFirst, {"a", "c"}, std::nullopt, std::nullopt),
              "Step 3 of 3: Step d \u00B7 whole job about 1 min left");
    EXPECT_EQ(sheet[0].tools.size(), 1u);
}

} // namespace
} // namespace quarn
