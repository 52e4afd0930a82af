// Work handed to a Qt thread: runs there, in order, waits when asked, and
// a thread's end is waited for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QThread>

#include "QuarnPlatform/Tasks/QtHandOff.h"

namespace quarn {
namespace {

struct HandOffThread : ::testing::Test {
    HandOffThread() {
        context.moveToThread(&thread);
        thread.start();
    }
    ~HandOffThread() override { QtHandOffContext::finish(&thread); }

    QThread thread;
    QtHandOffContext context;
};

TEST_F(HandOffThread, PostedWorkRunsOnTheThreadInTheOrderPosted) {
    std::vector<int> ran;  // touched on the context's thread only, read after the wait
    std::vector<bool> onThread;
    for (int i = 0; i < 100; ++i)
        context.post([&, i] {
            ran.push_back(i);
            onThread.push_back(QThread::currentThread() == &thread);
        });
    context.run([] {});
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
        EXPECT_TRUE(onThread[static_cast<std::size_t>(i)]);
    }
}

TEST_F(HandOffThread, RunWaitsForTheWorkAndReturnsAtOnceOnItsOwnThread) {
    int value = 0;
    context.run([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        value = 1;
        // From the context's own thread: no waiting on itself.
        context.run([&] { value = 2; });
        EXPECT_EQ(value, 2);
        value = 3;
    });
    EXPECT_EQ(value, 3);
}

TEST_F(HandOffThread, CallRunsAtOnceOnItsThreadAndQueuesFromElsewhere) {
    std::atomic<int> step = 0;
    context.run([&] {
        context.call([&] { step = 1; });
        EXPECT_EQ(step.load(), 1) << "on the thread, at once";
    });
    std::atomic<bool> release = false;
    context.post([&] {
        while (!release) std::this_thread::yield();
    });
    context.call([&] { step = 2; });
    EXPECT_EQ(step.load(), 1) << "from elsewhere, queued behind the busy loop";
    release = true;
    context.run([] {});
    EXPECT_EQ(step.load(), 2);
}

TEST(HandOffFinish, WaitsForTheThreadsEnd) {
    QThread thread;
    int last = 0;  // written on the thread as it ends, read here after the wait
    QObject::connect(&thread, &QThread::finished, &thread, [&] { last = 1; }, Qt::DirectConnection);
    QtHandOffContext context;
    context.moveToThread(&thread);
    thread.start();
    context.run([] {});
    QtHandOffContext::finish(&thread);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(last, 1);
}

} // namespace
} // namespace quarn
