/*
 * Checks the order, replacement and waiting rules of work handed to the writing thread. The first
 * test holds that thread still, so the line can be filled and inspected before anything runs.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/tests/Support/HeldWritingThread.h"

namespace quarn {
namespace {

TEST(WritingThread, RunsInOrderOffTheCallerAndTheNewestOfAKeyWins) {
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::vector<std::string> ran;
    std::atomic<int> onCaller{0};
    // Each piece of work keeps its own copy of the label, since the parameter is gone by the time
    // it runs; the rest is shared by reference.
    auto note = [&](std::string what) {
        return [&, what] {
            if (std::this_thread::get_id() == caller) ++onCaller;
            const std::lock_guard guard(lock);
            ran.push_back(what);
        };
    };
    testing::HeldWritingThread held;
    writeLater(note("a1"), "a");
    writeLater(note("plain"));
    writeLater(note("b1"), "b");
    writeLater(note("a2"), "a"); // takes a1's place in the line
    writeLater(note("plain again"));
    {
        const std::lock_guard guard(lock);
        EXPECT_TRUE(ran.empty()) << "the caller waited for the work";
    }
    held.release();
    finishWritesLater();
    // Four of the five run: a2 stands where a1 stood, ahead of "plain", and work without a key is
    // not replaced.
    EXPECT_EQ(ran, (std::vector<std::string>{"a2", "plain", "b1", "plain again"}));
    EXPECT_EQ(onCaller, 0);

    // Work that runs now is not replaced by newer work of its key: both run, in order.
    ran.clear();
    std::promise<void> entered, letGo;
    std::shared_future<void> released = letGo.get_future().share();
    writeLater([&] {
        entered.set_value();
        released.wait_for(std::chrono::seconds(10));
        note("c1")();
    }, "c");
    // Without this wait c2 could arrive while c1 is still in line and take its place. The time
    // limits keep a failure from hanging the test.
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    writeLater(note("c2"), "c");
    letGo.set_value();
    finishWritesLater();
    EXPECT_EQ(ran, (std::vector<std::string>{"c1", "c2"}));
}

// finishWritesLater waits for what was handed over before it, not for work
// that keeps coming after.
TEST(WritingThread, FinishingWaitsForEverythingHandedOverBefore) {
    std::atomic<bool> first{false};
    std::atomic<bool> stop{false};
    writeLater([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first = true;
    });
    // New work arrives about as fast as it is done, so a finish that waited for an empty line
    // might not return.
    std::thread feeder([&] {
        while (!stop) {
            writeLater([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    finishWritesLater();
    EXPECT_TRUE(first);
    stop = true;
    // The feeder ends first, so the last finish leaves no work behind for later tests.
    feeder.join();
    finishWritesLater();
}

} // namespace
} // namespace quarn
