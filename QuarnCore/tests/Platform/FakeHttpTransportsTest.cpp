/*
 * Checks the scripted transports that stand in for HTTP in tests. Replies are queued first, and
 * each request then takes the next one, in order. A streamed reply is a stream within a stream:
 * the outer one brings the head and the chunk stream, which is consumed in turn. Nothing is
 * delivered until the manual queue runs, so the expectations follow a runPending.
 */
#include <gtest/gtest.h>

#include "FakeHttpTransports.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn::testing {
namespace {

// What a streamed reply delivered on a manual queue.
struct Delivered {
    int status = 0;
    std::vector<std::string> chunks;
    bool ended = false;
    std::optional<TransportError::Kind> failure;
    // Kept here because dropping a stream cancels its producer; as a local of the reply handler it
    // would end with that handler.
    std::optional<AsyncStream<std::string>> body;
};

// Runs the queue once, which also delivers the body, since tasks posted by a running task are run
// in the same call. The handlers keep references to got and queue, so both must outlive the
// streams.
void consumeStream(AsyncStream<HttpStreamReply>& outer, ManualTaskQueue& queue, Delivered& got) {
    const auto noteEnd = [&got](std::exception_ptr error) {
        got.ended = true;
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const TransportError& e) {
            got.failure = e.kind();
        }
    };
    outer.consume(
        queue,
        [&](HttpStreamReply reply) {
            got.status = reply.head.status;
            got.body.emplace(std::move(reply.chunks));
            got.body->consume(
                queue, [&](std::string chunk) { got.chunks.push_back(std::move(chunk)); }, noteEnd);
        },
        [noteEnd](std::exception_ptr error) {
            // A clean end of the outer stream is ignored, as the body reports its own end. An
            // error here means that the reply failed before its head.
            if (error)
                noteEnd(error);
        });
    queue.runPending();
}

TEST(FakeStreamTransport, PlaysItsScriptInOrderAndRecordsEachRequest) {
    FakeStreamTransport transport;
    ScriptedReply failing;
    failing.chunks = {"a", "b", "c"};
    // The failure comes after two chunks, so "a" and "b" arrive and "c" does not.
    failing.failAfter = 2;
    failing.failure = std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, "h"));
    transport.enqueue(failing);
    transport.enqueue(ScriptedReply::body(401, "{\"error\":{}}"));
    transport.enqueue(ScriptedReply::failing(
        std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "h"))));
    ManualTaskQueue queue;

    HttpRequest first;
    first.url = "http://127.0.0.1/one";
    first.headers = {{"B", "2"}, {"A", "1"}};
    auto one = transport.stream(first);
    Delivered gotOne;
    consumeStream(one, queue, gotOne);
    EXPECT_EQ(gotOne.status, 200);
    EXPECT_EQ(gotOne.chunks, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(gotOne.failure, TransportError::Kind::timedOut);

    HttpRequest second;
    second.url = "http://127.0.0.1/two";
    auto two = transport.send(second);
    std::optional<HttpResponse> whole;
    two.consume(
        queue, [&](HttpResponse r) { whole = std::move(r); }, [](std::exception_ptr) {});
    queue.runPending();
    ASSERT_TRUE(whole);
    // An error status is still a reply: it arrives as a value with its body, not as a
    // TransportError.
    EXPECT_EQ(whole->head.status, 401);
    EXPECT_EQ(whole->body, "{\"error\":{}}");

    auto three = transport.stream(second);
    Delivered gotThree;
    consumeStream(three, queue, gotThree);
    EXPECT_EQ(gotThree.status, 0) << "no head before a connection failure";
    EXPECT_EQ(gotThree.failure, TransportError::Kind::cannotConnect);

    const auto requests = transport.requests();
    // The request that failed to connect is recorded too.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], first);
    EXPECT_EQ(requests[1].url, "http://127.0.0.1/two");
}

TEST(FakeStreamTransport, AHeldStreamSeesItsConsumerLeave) {
    FakeStreamTransport transport;
    ScriptedReply held;
    held.chunks = {"data: 1\n\n"};
    held.holdOpen = true;
    transport.enqueue(held);
    ManualTaskQueue queue;
    auto stream = transport.stream(HttpRequest{});
    Delivered got;
    consumeStream(stream, queue, got);
    // With holdOpen the script's chunk is delivered but the stream is not finished, and the test
    // takes over as its producer.
    const auto producer = transport.heldStream();
    ASSERT_TRUE(producer);
    EXPECT_FALSE(got.ended);
    EXPECT_TRUE(producer->yield("data: 2\n\n"));
    queue.runPending();
    EXPECT_EQ(got.chunks.size(), 2u);
    got.body->cancel();
    // The consumer's cancel reaches the producer's token at once, without another run of the
    // queue, and later yields are refused.
    EXPECT_TRUE(producer->cancellation().isCancelled());
    EXPECT_FALSE(producer->yield("late"));
}

TEST(FakeHttpTransport, WholeBodiesPastTheCapAreTooLarge) {
    FakeHttpTransport transport;
    // One byte past the cap, the smallest body that must be refused.
    transport.enqueue(ScriptedReply::body(200, std::string(HttpTransport::maxWholeBody + 1, 'x')));
    ManualTaskQueue queue;
    auto stream = transport.send(HttpRequest{});
    std::optional<TransportError::Kind> failure;
    bool gotValue = false;
    stream.consume(
        queue, [&](HttpResponse) { gotValue = true; },
        [&](std::exception_ptr error) {
            try {
                // A clean end passes a null pointer, which must not be rethrown.
                if (error)
                    std::rethrow_exception(error);
            } catch (const TransportError& e) {
                failure = e.kind();
            }
        });
    queue.runPending();
    EXPECT_FALSE(gotValue);
    EXPECT_EQ(failure, TransportError::Kind::tooLarge);
    EXPECT_EQ(TransportError(TransportError::Kind::tooLarge, "api.example").what(),
              std::string("The reply from api.example was too large."));
}

} // namespace
} // namespace quarn::testing
