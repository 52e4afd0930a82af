/*
 * Checks QtTaskQueue against its real thread, then the way QtLogSink passes the grblLog() channel
 * on to Qt's logging. Queue callbacks append names to a list under a mutex and signal a condition
 * variable, on which the test thread waits. The log test swaps in its own Qt message handler for
 * two calls and inspects what arrived.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <condition_variable>
#include <future>
#include <mutex>

#include "QuarnCore/Machine/Grbl.h"
#include "QuarnPlatform/Logging/QtLogSink.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;

TEST(QtTaskQueue, RunsInOrderOnItsThreadAndCancelsTimers) {
    QtTaskQueue queue("com.quarn.test");
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> ran;
    auto record = [&](std::string what) {
        std::lock_guard g(lock);
        ran.push_back(std::move(what));
        changed.notify_all();
    };
    std::promise<bool> onThread;
    queue.post([&] { onThread.set_value(queue.isCurrent()); });
    EXPECT_TRUE(onThread.get_future().get());
    EXPECT_FALSE(queue.isCurrent());
    // Has the same 0.01 s delay as "sooner", so if the cancel had no effect its record would be in
    // the list well before "end".
    const auto cancelled = queue.after(0.01, [&] { record("cancelled"); });
    queue.cancel(cancelled);
    // Scheduled ahead of "sooner" but due after it, so the final order has to come from the
    // delays, not from the order of the calls.
    queue.after(0.03, [&] { record("later"); });
    queue.after(0.01, [&] { record("sooner"); });
    std::optional<TaskQueue::TimerId> ticker;
    int ticks = 0;
    ticker = queue.every(0.005, [&] {
        if (++ticks == 3) {
            queue.cancel(*ticker);
            record("ticked");
        }
    });
    std::unique_lock g(lock);
    // Three records are due, in whatever order: "sooner", "later" and "ticked". The ten seconds
    // are just an upper bound.
    ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(10), [&] { return ran.size() >= 3; }));
    g.unlock();
    // The 50 ms leave room for about ten more 5 ms ticks, so a ticker that outlived its cancel
    // would have had time to run.
    queue.after(0.05, [&] { record("end"); });
    g.lock();
    ASSERT_TRUE(changed.wait_for(g, std::chrono::seconds(10), [&] { return ran.back() == "end"; }));
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "cancelled"), 0);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "ticked"), 1);
    EXPECT_LT(std::find(ran.begin(), ran.end(), "sooner"), std::find(ran.begin(), ran.end(), "later"));
    EXPECT_GT(queue.wallClock(), 7e8); // after 2023, counted from 2001
}

namespace {
// A Qt message handler is a plain function pointer and can't capture, so the test hands its list
// over through this global; null means nothing is recorded.
std::vector<std::pair<QtMsgType, QString>>* capturedLogLines = nullptr;
void captureLogLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (capturedLogLines && QString(context.category) == "com.quarn.app.grbl") capturedLogLines->push_back({type, text});
}
} // namespace

TEST(QtLogSink, GrblChannelShowsDefaultLevelAndHidesWireTraffic) {
    auto& sink = QtLogSink::install();
    EXPECT_TRUE(sink.category(grblLog()).isInfoEnabled());
    EXPECT_FALSE(sink.category(grblLog()).isDebugEnabled());
    EXPECT_EQ(std::string(sink.category(grblLog()).categoryName()), "com.quarn.app.grbl");
    std::vector<std::pair<QtMsgType, QString>> lines;
    capturedLogLines = &lines;
    const auto previous = qInstallMessageHandler(captureLogLine);
    grblLog().info("> G0X1");
    // Of the two calls just this one gets through, and it arrives as QtInfoMsg; the channel's own
    // info level is below what is shown.
    grblLog().log("GRBL 0.9 detected: jogging with G-code moves");
    // Restored before the assertions: a failed ASSERT returns at once and would leave the handler
    // pointing at a dead list.
    qInstallMessageHandler(previous);
    capturedLogLines = nullptr;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, QtInfoMsg);
    EXPECT_EQ(lines[0].second, "GRBL 0.9 detected: jogging with G-code moves");
    EXPECT_FALSE(grblLog().enabled(LogChannel::Level::info));
}
