#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;

namespace {

TEST(CancellationToken, CallbacksRunOnceInOrderAndLateOnesAtOnce) {
    CancellationToken token;
    const CancellationToken copy = token;
    std::vector<std::string> log;
    token.onCancel([&] { log.push_back("a"); });
    const auto removed = token.onCancel([&] { log.push_back("removed"); });
    copy.onCancel([&] { log.push_back("b"); });
    token.removeCallback(removed);
    EXPECT_FALSE(copy.isCancelled());
    EXPECT_NO_THROW(copy.throwIfCancelled());
    EXPECT_FALSE(token.flag()->load());

    copy.cancel();
    token.cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(token.flag()->load());
    EXPECT_THROW(token.throwIfCancelled(), CancelledError);

    EXPECT_EQ(token.onCancel([&] { log.push_back("late"); }), 0u);
    EXPECT_EQ(log.back(), "late");
    EXPECT_FALSE(CancellationToken() == token);
}

TEST(CancellationToken, RacingCancelsRunEachCallbackOnce) {
    for (int round = 0; round < 50; ++round) {
        CancellationToken token;
        std::atomic<int> runs{0};
        for (int i = 0; i < 3; ++i) token.onCancel([&] { runs.fetch_add(1); });
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                token.cancel();
                token.onCancel([&] { runs.fetch_add(10); });
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(runs.load(), 3 + 4 * 10);
    }
}

// One scripted step of a producer and a consumer sharing a manual queue.
enum class Op { consume, yield, finish, fail, run, cancel, drop, expectLog };
struct Step {
    Op op;
    int value = 0;        // yield: the value; expectLog: unused
    std::string text{};   // fail: the error; expectLog: the log so far
    bool accepted = true; // yield: what it must answer
};

struct StreamRow {
    const char* name;
    std::vector<Step> steps;
    std::string log;            // what the consumer saw, in order
    int producerCancels;        // how often the producer's token fired
    int throwAt = -1;           // the consumer's handler throws on this value
    int cancelAt = -1;          // the consumer cancels inside its handler on this value
};

class AsyncStreamTable : public ::testing::TestWithParam<StreamRow> {};

TEST_P(AsyncStreamTable, DeliversInOrderAndEndsOnce) {
    const StreamRow& row = GetParam();
    ManualTaskQueue queue;
    auto parts = AsyncStream<int>::make();
    std::optional<AsyncStream<int>> stream(std::move(parts.stream));
    const auto producer = parts.continuation;
    int cancels = 0;
    producer.cancellation().onCancel([&] { ++cancels; });
    std::string log;
    auto note = [&](const std::string& s) { log += log.empty() ? s : " " + s; };

    for (const Step& step : row.steps) {
        switch (step.op) {
        case Op::consume:
            stream->consume(
                queue,
                [&](int v) {
                    note(std::to_string(v));
                    if (v == row.cancelAt) stream->cancel();
                    if (v == row.throwAt) throw std::runtime_error("thrown");
                },
                [&](std::exception_ptr error) {
                    if (!error) return note("end");
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& e) {
                        note(std::string("error:") + e.what());
                    }
                });
            break;
        case Op::yield: EXPECT_EQ(producer.yield(step.value), step.accepted) << "yield " << step.value; break;
        case Op::finish: producer.finish(); break;
        case Op::fail: producer.finish(std::make_exception_ptr(std::runtime_error(step.text))); break;
        case Op::run: queue.runPending(); break;
        case Op::cancel: stream->cancel(); break;
        case Op::drop: stream.reset(); break;
        case Op::expectLog: EXPECT_EQ(log, step.text); break;
        }
    }
    queue.runPending();
    EXPECT_EQ(log, row.log);
    EXPECT_EQ(cancels, row.producerCancels);
    EXPECT_EQ(queue.pendingTasks(), 0u);
}

const Step consume{Op::consume}, finish{Op::finish}, run{Op::run}, cancel{Op::cancel}, drop{Op::drop};
Step yield(int v, bool accepted = true) { return {Op::yield, v, "", accepted}; }
Step fail(std::string text) { return {Op::fail, 0, std::move(text)}; }
Step expectLog(std::string text) { return {Op::expectLog, 0, std::move(text)}; }

INSTANTIATE_TEST_SUITE_P(
    Rows, AsyncStreamTable,
    ::testing::Values(
        // Values arrive in order, only when the queue runs, then the end.
        StreamRow{"Order", {consume, yield(1), yield(2), expectLog(""), run, expectLog("1 2"), yield(3), finish},
                  "1 2 3 end", 0},
        // Values yielded before anyone consumes wait in the buffer.
        StreamRow{"BufferedBeforeConsume", {yield(1), yield(2), finish, consume}, "1 2 end", 0},
        // An error after values comes after them, once.
        StreamRow{"ErrorAfterEvents", {consume, yield(1), yield(2), fail("boom"), run}, "1 2 error:boom", 0},
        // Cancelled before the first value: nothing arrives and the producer hears of it.
        StreamRow{"CancelBeforeFirstEvent", {consume, cancel, yield(1, false), finish}, "", 1},
        // Values already posted are not delivered after a cancel.
        StreamRow{"CancelWithValuesPosted", {consume, yield(1), yield(2), cancel, run}, "", 1},
        // Dropping the consumer cancels the producer exactly once, even after a cancel.
        StreamRow{"DroppedConsumer", {yield(1), cancel, drop, yield(2, false)}, "", 1},
        StreamRow{"DroppedWhileConsuming", {consume, yield(1), run, drop, yield(2, false)}, "1", 1},
        // After the finish, yields and further finishes are ignored.
        StreamRow{"YieldAfterFinish", {consume, yield(1), finish, yield(2, false), fail("late"), run}, "1 end", 0},
        // A producer that finished is not cancelled when its stream is dropped unread.
        StreamRow{"DroppedAfterFinish", {yield(1), finish, drop}, "", 0},
        StreamRow{"DroppedAfterTheEnd", {consume, finish, run, drop}, "end", 0},
        // A handler that throws ends the stream with its error and stops the producer.
        StreamRow{"HandlerThrows", {consume, yield(1), yield(2), yield(3), run, yield(4, false)}, "1 2 error:thrown", 1,
                  2},
        // A handler that cancels sees nothing more, and no end.
        StreamRow{"CancelInsideHandler", {consume, yield(1), yield(2), yield(3), finish}, "1 2", 0, -1, 2},
        StreamRow{"CancelInsideHandlerWhileRunning", {consume, yield(1), yield(2), yield(3)}, "1 2", 1, -1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Four threads yield into one stream while the consumer, on the test's thread,
// cancels part-way. Run under the sanitizers, it also shows the locking.
TEST(AsyncStreamThreads, FourProducersAgainstACancellingConsumer) {
    constexpr int producers = 4;
    constexpr int stopAfter = 2000;
    for (int round = 0; round < 5; ++round) {
        ManualTaskQueue queue;
        auto parts = AsyncStream<std::pair<int, int>>::make();
        AsyncStream<std::pair<int, int>> stream = std::move(parts.stream);
        std::atomic<int> cancels{0};
        parts.continuation.cancellation().onCancel([&] { cancels.fetch_add(1); });

        int received = 0;
        bool ended = false;
        std::vector<int> lastSeen(producers, -1);
        bool inOrder = true;
        stream.consume(
            queue,
            [&](std::pair<int, int> v) {
                ++received;
                inOrder = inOrder && v.second > lastSeen[v.first];
                lastSeen[v.first] = v.second;
                if (received == stopAfter) stream.cancel();
            },
            [&](std::exception_ptr) { ended = true; });

        std::atomic<int> running{producers};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&, p, producer = parts.continuation] {
                for (int i = 0; !producer.cancellation().isCancelled(); ++i)
                    if (!producer.yield({p, i})) break;
                running.fetch_sub(1);
            });
        while (running.load() > 0) queue.runPending();
        for (auto& t : threads) t.join();
        queue.runPending();

        EXPECT_EQ(received, stopAfter);
        EXPECT_TRUE(inOrder);
        EXPECT_FALSE(ended);
        EXPECT_EQ(cancels.load(), 1);
    }
}

// The producer finishes from one of the threads while the others still yield.
TEST(AsyncStreamThreads, FinishFromOneThreadStopsTheOthers) {
    ManualTaskQueue queue;
    auto parts = AsyncStream<int>::make();
    AsyncStream<int> stream = std::move(parts.stream);
    int received = 0, ends = 0;
    stream.consume(queue, [&](int) { ++received; }, [&](std::exception_ptr e) { ends += e ? 100 : 1; });
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 4; ++p)
        threads.emplace_back([&, p, producer = parts.continuation] {
            for (int i = 0; i < 5000; ++i) {
                if (p == 0 && i == 2500) producer.finish();
                if (!producer.yield(i)) break;
                accepted.fetch_add(1);
            }
        });
    for (auto& t : threads) t.join();
    queue.runPending();
    EXPECT_EQ(received, accepted.load());
    EXPECT_EQ(ends, 1);
}

// A producer that hears each value taken can keep to its consumer's pace:
// each value is then a task of its own, so that what a handler posts to the
// same queue (a later stage of the same reader) runs before the next value,
// and the taken callback comes after the handler, never for a cancelled rest.
TEST(AsyncStreamPaced, EachValueIsATaskAndIsTakenAfterItsHandler) {
    ManualTaskQueue queue;
    auto parts = AsyncStream<int>::make();
    AsyncStream<int> stream = std::move(parts.stream);
    std::vector<std::string> log;
    parts.continuation.onTaken([&] { log.push_back("taken"); });
    stream.consume(
        queue,
        [&](int v) {
            log.push_back(std::to_string(v));
            queue.post([&, v] { log.push_back("later " + std::to_string(v)); });
            if (v == 3) stream.cancel();
        },
        [&](std::exception_ptr) { log.push_back("end"); });
    for (int v = 1; v <= 4; ++v) parts.continuation.yield(v);
    queue.runPending();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "taken", "later 1", "2", "taken", "later 2", "3", "taken", "later 3"}));

    auto whole = AsyncStream<int>::make();
    int taken = 0;
    whole.continuation.onTaken([&] { ++taken; });
    std::vector<int> seen;
    bool ended = false;
    whole.stream.consume(queue, [&](int v) { seen.push_back(v); }, [&](std::exception_ptr) { ended = true; });
    for (int v = 1; v <= 3; ++v) whole.continuation.yield(v);
    whole.continuation.finish();
    queue.runPending();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(taken, 3);
    EXPECT_TRUE(ended);
}

} // namespace
