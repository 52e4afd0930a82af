/*
 * Checks which areas a sync push names, and that the completion of such a push reports one result
 * and no more. The areas are read from payload tables. The completion is driven by a manual timer
 * queue, so its deadline passes only when a test advances the time, and finish and deadline
 * compete for the single call to the handler.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/SyncPush.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
namespace {

using Json = nlohmann::json;
using Areas = std::vector<SyncPushArea>;

// Nullopt means the payload is no sync push; an empty list means it is one that names no usable
// area. Unknown names are dropped while order and repeats are kept, so "files", "bogus", "files"
// gives files twice. One element that isn't text empties the whole list, even when a good name
// stands before it.
TEST(SyncPushAreas, ReadFromThePayload) {
    using A = SyncPushArea;
    struct Row {
        const char* payload;
        std::optional<Areas> areas;
    };
    const Row rows[] = {
        {R"({"tavren":{"kind":"sync","areas":["prefs","files"]}})", Areas{A::prefs, A::files}},
        {R"({"tavren":{"kind":"sync","areas":["files","bogus","files"]}})", Areas{A::files, A::files}},
        {R"({"tavren":{"kind":"sync","areas":["tools"]},"aps":{"content-available":1}})", Areas{A::tools}},
        {R"({"tavren":{"kind":"sync"}})", Areas{}},
        {R"({"tavren":{"kind":"sync","areas":3}})", Areas{}},
        {R"({"tavren":{"kind":"sync","areas":["files",3]}})", Areas{}},
        {R"({"tavren":{"kind":"design_liked","areas":["files"]}})", std::nullopt},
        {R"({"tavren":{"kind":"Sync","areas":["files"]}})", std::nullopt},
        {R"({"tavren":{"areas":["files"]}})", std::nullopt},
        {R"({"tavren":"tavren"})", std::nullopt},
        {R"({"aps":{}})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(syncPushAreas(Json::parse(row.payload)), row.areas) << row.payload;
    for (const auto area : allSyncPushAreas) EXPECT_EQ(syncPushArea(rawValue(area)), area);
    EXPECT_FALSE(syncPushArea("Files"));
}

// Collects results in the order they arrive. The handler keeps a pointer to this object, which
// must stay in place as long as the handler can be called.
struct Outcomes {
    std::vector<SyncPushResult> seen;
    SyncPushCompletion::Handler handler() {
        return [this](SyncPushResult r) { seen.push_back(r); };
    }
};

TEST(SyncPushCompletion, TheFirstFinishOrTheDeadlineDecides) {
    {
        ManualTaskQueue timers;
        Outcomes o;
        auto c = SyncPushCompletion::make(0.1, o.handler(), timers);
        c->finish(SyncPushResult::failed);
        c->finish(SyncPushResult::newData);
        EXPECT_EQ(timers.activeTimers(), 0u) << "the finish cancelled the deadline";
        timers.advance(1);
        EXPECT_EQ(o.seen, std::vector{SyncPushResult::failed});
        EXPECT_TRUE(c->isFinished());
    }
    {
        ManualTaskQueue timers;
        Outcomes o;
        auto c = SyncPushCompletion::make(0.1, o.handler(), timers);
        // Stops just short of the 0.1 deadline, so that the last 0.001 below is what sets it off.
        timers.advance(0.099);
        EXPECT_FALSE(c->isFinished());
        c.reset(); // the deadline holds it
        timers.advance(0.001);
        EXPECT_EQ(o.seen, std::vector{SyncPushResult::noData});
    }
    {
        ManualTaskQueue timers;
        Outcomes o;
        // A negative delay counts as already due, yet the handler waits for the queue to run. The
        // finish that follows comes too late and is dropped.
        auto c = SyncPushCompletion::make(-3, o.handler(), timers);
        timers.advance(0);
        EXPECT_EQ(o.seen, std::vector{SyncPushResult::noData});
        c->finish(SyncPushResult::newData);
        EXPECT_EQ(o.seen.size(), 1u);
    }
}

TEST(SyncPushCompletion, ManyThreadsFinishingTogetherReachTheHandlerOnce) {
    ManualTaskQueue timers;
    // Atomic because the test doesn't fix which thread the handler runs on.
    std::atomic<int> calls{0};
    auto c = SyncPushCompletion::make(SyncPushCompletion::deadline, [&](SyncPushResult) { ++calls; }, timers);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // The threads spin on the flag so that their finishes collide instead of following one another
    // as each thread starts. Either result may win, hence only the calls are counted. The index is
    // captured by copy, as the loop goes on changing it.
    for (int i = 0; i < 1000; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            c->finish(i % 2 ? SyncPushResult::newData : SyncPushResult::failed);
        });
    go = true;
    for (auto& t : threads) t.join();
    timers.advance(30);
    EXPECT_EQ(calls.load(), 1);
}

} // namespace
} // namespace quarn
