/*
 * Pins down what may resume a sleeping conversion check: an announcement for its id, its timer,
 * its cancellation token or the live channel going down. Time moves only when a test advances the
 * manual queue. The rig counts resumptions without telling ids apart, so each expectation is a
 * running total that builds on the steps before it. The last test leaves the rig and races real
 * threads over the same object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "QuarnCore/Cloud/ConversionWakeups.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
namespace {

struct WakeRig {
    ManualTaskQueue timers;
    // Built from timers, so it must stay declared after it; members are initialised in that order
    // and destroyed in reverse.
    std::shared_ptr<ConversionWakeups> wakeups = ConversionWakeups::make(timers);
    int woken = 0;

    void sleep(const std::string& id, double seconds, CancellationToken token = {}) {
        // The callback captures the rig, so the rig has to outlive its sleeps.
        wakeups->sleep(id, seconds, token, [this] { ++woken; });
    }
};

TEST(ConversionWakeups, AnnouncementsAheadOfTheSleep) {
    WakeRig rig;
    rig.wakeups->wake("a");
    rig.sleep("a", 5);
    EXPECT_EQ(rig.woken, 1) << "remembered: at once";
    rig.sleep("a", 5);
    EXPECT_EQ(rig.woken, 1) << "used up: waits";
    rig.timers.advance(5);
    EXPECT_EQ(rig.woken, 2);

    // Seventeen unanswered ids forget the first.
    for (int i = 0; i < 17; ++i) rig.wakeups->wake("id-" + std::to_string(i));
    // Sixteen ids are remembered, id-1 to id-16, so id-0 has to wait although it was announced.
    rig.sleep("id-0", 5);
    EXPECT_EQ(rig.woken, 2);
    rig.sleep("id-1", 5);
    EXPECT_EQ(rig.woken, 3);
    rig.wakeups->wakeAll();
    EXPECT_EQ(rig.woken, 4) << "the sleeper for id-0";
    rig.sleep("id-2", 5);
    EXPECT_EQ(rig.woken, 5) << "wakeAll keeps remembered ids";
}

TEST(ConversionWakeups, OneWakeEndsEverySleepOfItsId) {
    WakeRig rig;
    rig.sleep("a", 5);
    rig.sleep("a", 5);
    rig.sleep("b", 5);
    rig.wakeups->wake("a");
    EXPECT_EQ(rig.woken, 2);
    // Past the 5 s of all three sleeps, only b adds to the count: 2 + 1 = 3. The timers of the two
    // woken sleeps are gone, not merely ignored.
    rig.timers.advance(10);
    EXPECT_EQ(rig.woken, 3);
    EXPECT_EQ(rig.timers.activeTimers(), 0u);
}

TEST(ConversionWakeups, LiveChannelWaitsForTheAnnouncement) {
    WakeRig rig;
    rig.wakeups->setLiveConnected(true);
    rig.sleep("a", 1);
    rig.sleep("b", 1);
    rig.sleep("c", 1);
    rig.timers.advance(1.5);
    EXPECT_EQ(rig.woken, 0) << "no timer of 1 s while live";
    rig.wakeups->wake("a");
    EXPECT_EQ(rig.woken, 1);
    rig.wakeups->setLiveConnected(true);
    EXPECT_EQ(rig.woken, 1) << "the same value again wakes nobody";
    // b and c are still asleep, so going down adds two to the count.
    rig.wakeups->setLiveConnected(false);
    EXPECT_EQ(rig.woken, 3) << "the channel going down sends everyone back to polling";
    rig.wakeups->setLiveConnected(false);
    // d falls asleep with the channel already down. Setting false again is no change, so d is left
    // to its timer.
    rig.sleep("d", 1);
    rig.wakeups->setLiveConnected(false);
    EXPECT_EQ(rig.woken, 3);

    // A lost announcement costs at most the ceiling.
    rig.wakeups->setLiveConnected(true);
    rig.sleep("e", 1);
    // d went to sleep before the channel came up and still resumes early. The two advances bracket
    // e's ceiling, half a second short of it and then half a second past.
    rig.timers.advance(ConversionWakeups::liveCeilingSeconds - 0.5);
    EXPECT_EQ(rig.woken, 4) << "only d's timer";
    rig.timers.advance(1);
    EXPECT_EQ(rig.woken, 5);
}

TEST(ConversionWakeups, CancellingEndsTheSleep) {
    WakeRig rig;
    CancellationToken before;
    before.cancel();
    // The token is already cancelled, so the callback runs inside the call to sleep.
    rig.sleep("a", 5, before);
    EXPECT_EQ(rig.woken, 1);
    CancellationToken during;
    rig.sleep("a", 5, during);
    during.cancel();
    EXPECT_EQ(rig.woken, 2);
    // Goes past the 5 s, where a timer left behind would resume the sleeper a second time.
    rig.timers.advance(10);
    EXPECT_EQ(rig.woken, 2) << "resumed once";
    rig.sleep("b", -3);
    rig.timers.advance(0);
    EXPECT_EQ(rig.woken, 3) << "a negative time is no time";
}

TEST(ConversionWakeups, EveryWaiterResumesExactlyOnceUnderRaces) {
    constexpr int threads = 8;
    constexpr int perThread = 1250;
    ManualTaskQueue timers;
    auto wakeups = ConversionWakeups::make(timers);
    // Atomic because the callbacks can run on any of the pool's threads.
    std::vector<std::atomic<int>> resumed(threads * perThread);
    std::vector<CancellationToken> tokens(threads * perThread);
    for (int i = 0; i < threads * perThread; ++i)
        wakeups->sleep("job-" + std::to_string(i), 1000, tokens[static_cast<std::size_t>(i)],
                       [&resumed, i] { resumed[static_cast<std::size_t>(i)].fetch_add(1); });
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Each thread wakes its own slice and cancels its neighbour's, so both race for every waiter.
            const int neighbour = (t + 1) % threads;
            for (int k = 0; k < perThread; ++k) {
                wakeups->wake("job-" + std::to_string(t * perThread + k));
                tokens[static_cast<std::size_t>(neighbour * perThread + k)].cancel();
                // k = 0 sets true, 97 false, 194 true and so on, so going down becomes a third
                // source of wakes in the race.
                if (k % 97 == 0) wakeups->setLiveConnected(k % 2 == 0);
            }
        });
    }
    for (auto& thread : pool) thread.join();
    // Each waiter has been both woken and cancelled by now, so none may still be asleep. Advancing
    // past their 1000 s then shows that no timer resumes one again.
    for (std::size_t i = 0; i < resumed.size(); ++i) ASSERT_EQ(resumed[i].load(), 1) << "waiter " << i;
    timers.advance(2000);
    for (std::size_t i = 0; i < resumed.size(); ++i) ASSERT_EQ(resumed[i].load(), 1) << "waiter " << i;
}

} // namespace
} // namespace quarn
