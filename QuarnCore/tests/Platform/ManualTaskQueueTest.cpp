/*
 * Checks the queue that lets tests decide when tasks run and how far time moves. Posted tasks wait
 * for runPending or advance, and timers follow a clock that advance moves, so no test has to
 * sleep.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;

namespace {

TEST(ManualTaskQueue, RunsTasksOnlyWhenTold) {
    ManualTaskQueue q("com.quarn.grbl");
    std::vector<int> ran;
    q.post([&] {
        ran.push_back(1);
        q.post([&] { ran.push_back(3); });
    });
    q.post([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    // The task posted while running joins the end, after 2, and is counted in the same call.
    EXPECT_EQ(q.runPending(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(q.label(), "com.quarn.grbl");
}

TEST(ManualTaskQueue, TimersFireInDeadlineOrderAtTheirDeadlines) {
    ManualTaskQueue q("q", 100, 5000);
    std::vector<std::pair<std::string, double>> fired;
    q.after(0.5, [&] { fired.push_back({"late", q.uptime()}); });
    q.after(0.2, [&] { fired.push_back({"early", q.uptime()}); });
    const auto poll = q.every(0.25, [&] { fired.push_back({"poll", q.uptime()}); });
    const auto cancelled = q.after(0.1, [&] { fired.push_back({"cancelled", q.uptime()}); });
    q.cancel(cancelled);
    q.after(0.2, [&] {
        fired.push_back({"tie", q.uptime()});
        q.post([&] { fired.push_back({"posted", q.uptime()}); });
    });
    // At 100.2 the timers fire in the order they were set, and the task posted there runs before
    // the clock moves on to 100.25. The poll's third turn, at 100.75, lies beyond 100.6.
    q.advance(0.6);
    const std::vector<std::pair<std::string, double>> expected = {{"early", 100.2},  {"tie", 100.2},
                                                                  {"posted", 100.2}, {"poll", 100.25},
                                                                  {"late", 100.5},   {"poll", 100.5}};
    ASSERT_EQ(fired.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fired[i].first, expected[i].first) << i;
        EXPECT_NEAR(fired[i].second, expected[i].second, 1e-9) << i;
    }
    EXPECT_NEAR(q.uptime(), 100.6, 1e-9);
    EXPECT_NEAR(q.wallClock(), 5000.6, 1e-9);
    // The one-shot timers are gone once fired or cancelled, which leaves the poll.
    EXPECT_EQ(q.activeTimers(), 1u);
    q.cancel(poll);
    // Cancelling a timer twice does no harm.
    q.cancel(poll);
    q.advance(10);
    EXPECT_EQ(fired.size(), expected.size());
}

TEST(ManualTaskQueue, TimerSetFromATimerFiresInTheSameAdvance) {
    ManualTaskQueue q;
    int count = 0;
    q.after(1, [&] { q.after(1, [&] { ++count; }); });
    q.advance(2);
    EXPECT_EQ(count, 1);
    TaskQueue& base = q;
    base.every(0, [&] { ++count; }); // clamped to the minimum interval
    // Ten firings on top of the earlier 1 give 11, one per millisecond. The extra half millisecond
    // keeps rounding from losing the tenth.
    q.advance(0.0105);
    EXPECT_EQ(count, 11);
}

} // namespace
