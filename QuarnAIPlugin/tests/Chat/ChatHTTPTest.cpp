/*
 * Checks the HTTP layer shared by the chat providers: turning a reply into server-sent events or a
 * failure, passing those events through a handler and a finisher, and checking keys and endpoints
 * before a request. Replies are scripted on a fake transport, chunk by chunk, and the streams
 * advance only when the test runs its ManualTaskQueue. Most stream tests drain to the end; those
 * that look at a reply halfway hold it open and run the pending tasks step by step. The last tests
 * call the plain helper functions directly.
 */
#include <gtest/gtest.h>

#include "ChatStreamCollect.h"
#include "FakeHttpTransports.h"
#include "QuarnAIPlugin/Chat/ChatHTTP.h"
#include "QuarnCore/AI/ServiceError.h"

namespace quarn {

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// SSEEvent, outside the unnamed one. An event "x" with data "1" prints as: event x data "1".
void PrintTo(const SSEEvent& e, std::ostream* os) {
    *os << (e.event ? "event " + *e.event + " " : std::string()) << "data \"" << e.data << '"';
}

namespace {

using testing::FakeStreamTransport;
using testing::ScriptedReply;

// The address is never contacted. Its host is the one that transportFailure names.
HttpRequest chatRequest() {
    HttpRequest request;
    request.url = "http://127.0.0.1:9/v1/chat/completions";
    request.method = "POST";
    request.body = "{}";
    return request;
}

// Each string arrives as its own chunk, so a case decides exactly where the body is cut.
ScriptedReply chunked(int status, std::vector<std::string> chunks) {
    ScriptedReply reply;
    reply.status = status;
    reply.chunks = std::move(chunks);
    return reply;
}

// Wrapped as an exception_ptr because a scripted reply stores its failure and raises it later.
std::exception_ptr transportFailure(TransportError::Kind kind) {
    return std::make_exception_ptr(TransportError(kind, "127.0.0.1"));
}

struct EventsCase {
    const char* name;
    ScriptedReply reply;
    // May be filled even when an error is expected: events that came before the failure count.
    std::vector<SSEEvent> events;
    std::optional<ChatError> error; // none: finishes normally
};

// Status codes other than 200 turn the body into an http error. With 200, a body that is one JSON
// document instead of events is a badResponse, since a service may report an error that way.
TEST(ChatHTTPEvents, TurnsRepliesIntoEventsOrTheirFailure) {
    // 261 characters in all, so the expected 200 end inside the run of b's: 9 for the opening, 150
    // a's and 41 b's.
    const std::string longObject = "{\"note\":\"" + std::string(150, 'a') + std::string(100, 'b') + "\"}";
    // Shows that the cut counts characters, not bytes: 6 for the opening, 190 x's and 4 accented
    // letters make 200 characters, but 204 bytes, as each of those letters takes two. Hence the
    // 200 + 4 in the expected text.
    const std::string accented = "{\"n\":\"" + std::string(190, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"}";
    const std::string longMessage(400, 'm');
    ScriptedReply timeout = chunked(200, {"data: one\n\n", "data: two\n\n", "data: three\n\n"});
    // The failure strikes after two chunks, so "three" never arrives.
    timeout.failAfter = 2;
    timeout.failure = transportFailure(TransportError::Kind::timedOut);
    // Two limits are at work. A message found in JSON is cut to 300 characters plus an ellipsis;
    // the 502 page is cut to 300 with its two leading spaces counted, 2 + 6 + 292, and loses the
    // spaces without gaining an ellipsis. A body that opens like JSON is held back until it
    // parses; if it never does, it is read as event lines, so "[1,2" is skipped as an unknown
    // field and "z" still comes through. A brace inside a string must not end the document.
    const std::vector<EventsCase> cases = {
        {"401 with a message", ScriptedReply::body(401, R"({"error":{"message":"Incorrect API key"}})"), {},
         ChatError::http(401, "Incorrect API key")},
        {"502 page", ScriptedReply::body(502, "  <html>" + std::string(400, 'x')), {},
         ChatError::http(502, "<html>" + std::string(292, 'x'))},
        {"429 with a long message", ScriptedReply::body(429, R"({"error":")" + longMessage + R"("})"), {},
         ChatError::http(429, std::string(300, 'm') + "…")},
        {"empty error body", ScriptedReply::body(500, ""), {}, ChatError::http(500, "no detail")},
        {"200 error object, message", ScriptedReply::body(200, R"({"error":{"message":"quota","type":"t"}})"), {},
         ChatError::badResponse("quota")},
        {"200 error object, type", ScriptedReply::body(200, R"({"error":{"type":"overloaded"}})"), {},
         ChatError::badResponse("overloaded")},
        {"200 error object, neither", ScriptedReply::body(200, R"({"error":{"code":3}})"), {},
         ChatError::badResponse("error")},
        {"200 error number", ScriptedReply::body(200, R"({"error":5})"), {}, ChatError::badResponse("error")},
        {"200 array, error text", ScriptedReply::body(200, "\n [{\"error\":\"no such model\"}]\n"), {},
         ChatError::badResponse("no such model")},
        {"200 other document", ScriptedReply::body(200, longObject), {},
         ChatError::badResponse(longObject.substr(0, 200))},
        {"200 other document cut by characters", ScriptedReply::body(200, accented), {},
         ChatError::badResponse(accented.substr(0, 200 + 4))},
        {"200 empty array", ScriptedReply::body(200, "[]"), {}, ChatError::badResponse("[]")},
        {"document over several chunks", chunked(200, {" {\"err", "or\":{\"mes", "sage\":\"late\"}", "}\n"}), {},
         ChatError::badResponse("late")},
        {"braces inside strings", chunked(200, {"{\"a\":\"}\"", "}"}), {}, ChatError::badResponse("{\"a\":\"}\"}")},
        {"blank lines before events", chunked(200, {"\n", "  \n", "\r\n", "data: a\n", "\n", "data: b\n\n"}),
         {{std::nullopt, "a"}, {std::nullopt, "b"}}, std::nullopt},
        {"empty body", chunked(200, {}), {}, std::nullopt},
        {"last event without its blank line", chunked(200, {"event: x\ndata: 1\n\ndata: 2"}),
         {{"x", "1"}, {std::nullopt, "2"}}, std::nullopt},
        {"an opening that never completes", chunked(200, {"[1,", "2\n\ndata: z\n\n"}),
         {{std::nullopt, "z"}}, std::nullopt},
        {"time-out after two events", timeout, {{std::nullopt, "one"}, {std::nullopt, "two"}}, ChatError::timedOut()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStreamTransport transport;
        transport.enqueue(c.reply);
        ManualTaskQueue queue;
        const auto seen = testing::drain(ChatHTTP::events(chatRequest(), transport, queue), queue);
        EXPECT_TRUE(seen.ended);
        EXPECT_EQ(seen.values, c.events);
        EXPECT_EQ(seen.chatError(), c.error) << seen.message();
        if (!c.error) {
            // A normal end means no failure of any type, not just no ChatError.
            EXPECT_FALSE(seen.error) << seen.message();
        }
        // Failures such as 429, 500 or a time-out must not cause a second request.
        EXPECT_EQ(transport.requestCount(), 1u);
    }
}

// Only a time-out is translated into a ChatError; other transport failures keep their type and
// kind, so a caller can tell them apart. Each kind is tried after one event and before any reply.
TEST(ChatHTTPEvents, PlatformFailuresOtherThanTheTimeOutPassUnchanged) {
    for (const auto kind : {TransportError::Kind::connectionLost, TransportError::Kind::cannotConnect,
                            TransportError::Kind::cancelled}) {
        FakeStreamTransport transport;
        ScriptedReply reply = chunked(200, {"data: kept\n\n"});
        reply.failAfter = 1;
        reply.failure = transportFailure(kind);
        transport.enqueue(reply);
        // Queued second, so it serves the second attempt on the same transport.
        transport.enqueue(ScriptedReply::failing(transportFailure(kind)));
        for (int attempt = 0; attempt < 2; ++attempt) {
            ManualTaskQueue queue;
            const auto seen = testing::drain(ChatHTTP::events(chatRequest(), transport, queue), queue);
            // The first attempt keeps the event "kept" that preceded the failure; the second has
            // nothing to keep.
            EXPECT_EQ(seen.values.size(), attempt == 0 ? 1u : 0u);
            try {
                std::rethrow_exception(seen.error);
            } catch (const TransportError& e) {
                EXPECT_EQ(e.kind(), kind);
            } catch (...) {
                // Also catches a ChatError, which would mean that the failure had been translated.
                ADD_FAILURE() << "not the transport's failure: " << seen.message();
            }
        }
    }
}

// Feeds {"choices":[1,2 and then the two closing brackets one at a time. After "]" the object is
// still open, so nothing may happen; after "}" it parses and the stream fails at once.
TEST(ChatHTTPEvents, AnIncompleteDocumentYieldsNothingUntilItParses) {
    FakeStreamTransport transport;
    ScriptedReply reply = chunked(200, {"{\"choices\":", "[1,2"});
    // The body never ends, so the failure can come only from the document being complete, not from
    // the end of the reply.
    reply.holdOpen = true;
    transport.enqueue(reply);
    ManualTaskQueue queue;
    // Kept in a variable, since dropping the stream would cancel the transfer.
    auto stream = ChatHTTP::events(chatRequest(), transport, queue);
    const auto seen = testing::watch(stream, queue);
    queue.runPending();
    EXPECT_TRUE(seen->values.empty());
    EXPECT_FALSE(seen->ended);
    transport.heldStream()->yield("]");
    queue.runPending();
    EXPECT_FALSE(seen->ended);
    transport.heldStream()->yield("}");
    queue.runPending();
    EXPECT_TRUE(seen->ended);
    EXPECT_EQ(seen->chatError(), ChatError::badResponse(R"({"choices":[1,2]})"));
}

TEST(ChatHTTPEvents, OversizedOpeningsAndErrorBodiesEndTheReply) {
    // Four of these exceed the limit whatever the rounding: a limit of 10 would give 10 / 4 + 1 =
    // 3, and 4 * 3 = 12. No single piece exceeds it, so the sum must be checked.
    const std::string big(ChatHTTP::maxErrorBody / 4 + 1, ' ');
    // 200 takes the path of a document held back until it parses, 500 that of an error body; both
    // have to stop growing. The last chunk would complete the JSON, yet the size wins.
    for (const int status : {200, 500}) {
        FakeStreamTransport transport;
        transport.enqueue(chunked(status, {"{\"a\":\"" + big, big, big, big + "\"}"}));
        ManualTaskQueue queue;
        const auto seen = testing::drain(ChatHTTP::events(chatRequest(), transport, queue), queue);
        EXPECT_EQ(seen.chatError(), ChatError::badResponse("the reply was too large")) << status;
    }
}

// Two streams are stacked here, chatStream on top of events. Dropping the outer one has to reach
// through both to the transfer, or an abandoned chat would keep its connection.
TEST(ChatHTTPEvents, DroppingTheStreamCancelsTheTransfer) {
    FakeStreamTransport transport;
    ScriptedReply reply = chunked(200, {"data: first\n\n"});
    reply.holdOpen = true;
    transport.enqueue(reply);
    ManualTaskQueue queue;
    // An optional, so the stream can be destroyed in the middle of the test.
    std::optional<AsyncStream<ChatEvent>> chat = ChatHTTP::chatStream(
        ChatHTTP::events(chatRequest(), transport, queue), queue,
        [](const SSEEvent& e, const ChatHTTP::ChatContinuation& out) { out.yield(ChatEvent::text(e.data)); },
        [](const ChatHTTP::ChatContinuation&) {});
    const auto seen = testing::watch(*chat, queue);
    queue.runPending();
    // One event has passed through both layers, so the transfer is known to be running before it
    // is dropped.
    ASSERT_EQ(seen->values, std::vector{ChatEvent::text("first")});
    const auto held = transport.heldStream();
    // Makes sure that the drop below is what cancels the transfer.
    EXPECT_FALSE(held->cancellation().isCancelled());
    chat.reset();
    // Gives work queued by the drop a chance to run before the check.
    queue.runPending();
    EXPECT_TRUE(held->cancellation().isCancelled());
}

// The finisher yields a done event, so its presence in the values shows whether it ran. It must
// not run when the handler throws or the transport fails, or a broken reply would look complete.
TEST(ChatHTTPChatStream, TheFinisherRunsOnlyAfterAnEndWithoutFailure) {
    struct Case {
        ScriptedReply reply;
        bool handlerThrowsOnSecond;
        std::vector<ChatEvent> events;
        bool fails;
    };
    ScriptedReply lost = chunked(200, {"data: 1\n\n", "data: 2\n\n"});
    // Fails after the first chunk, so "2" never reaches the handler. The failure's type is left
    // open; the case asks only that there is one.
    lost.failAfter = 1;
    const std::vector<Case> cases = {
        {chunked(200, {"data: 1\n\n", "data: 2\n\n"}), false,
         {ChatEvent::text("1"), ChatEvent::text("2"), ChatEvent::done("finished")}, false},
        {chunked(200, {"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"}), true, {ChatEvent::text("1")}, true},
        {lost, false, {ChatEvent::text("1")}, true},
    };
    for (const auto& c : cases) {
        FakeStreamTransport transport;
        transport.enqueue(c.reply);
        ManualTaskQueue queue;
        const auto seen = testing::drain(
            ChatHTTP::chatStream(
                ChatHTTP::events(chatRequest(), transport, queue), queue,
                [&c](const SSEEvent& e, const ChatHTTP::ChatContinuation& out) {
                    // Throwing on the second of three events also proves that the third is no
                    // longer handled.
                    if (c.handlerThrowsOnSecond && e.data == "2") throw ChatError::badResponse("handler");
                    out.yield(ChatEvent::text(e.data));
                },
                [](const ChatHTTP::ChatContinuation& out) { out.yield(ChatEvent::done("finished")); }),
            queue);
        EXPECT_EQ(seen.values, c.events);
        EXPECT_EQ(static_cast<bool>(seen.error), c.fails);
        if (c.handlerThrowsOnSecond) {
            // The handler's own exception reaches the reader unchanged.
            EXPECT_EQ(seen.chatError(), ChatError::badResponse("handler"));
        }
    }
}

TEST(ChatHTTPSettings, KeysAndEndpointsAreCheckedBeforeAnythingIsSent) {
    // White space around a pasted key is dropped. The second argument names the service in the
    // error.
    EXPECT_EQ(ChatHTTP::requireKey({" \t sk-1 \n", "", "", {}}, "OpenAI"), "sk-1");
    for (const char* blank : {"", "   ", "\t\r\n"}) {
        try {
            ChatHTTP::requireKey({blank, "", "", {}}, "OpenAI");
            ADD_FAILURE() << "a blank key was accepted";
        } catch (const ChatError& e) {
            EXPECT_EQ(e, ChatError::missingAPIKey("OpenAI"));
        }
    }

    struct EndpointCase {
        const char* text;
        std::optional<ChatError> error;
        // Unused when an error is expected, as endpoint throws before the path is joined.
        const char* joined; // with "chat/completions"
    };
    // Joining gives exactly one slash, whether or not the base ends in one. White space alone
    // counts as missing rather than bad. The refused addresses lack a scheme, use one other than
    // http or https, have no host, or have a space in it.
    const std::vector<EndpointCase> endpoints = {
        {"http://127.0.0.1:11434/v1", std::nullopt, "http://127.0.0.1:11434/v1/chat/completions"},
        {"  http://127.0.0.1:11434/v1/ \n", std::nullopt, "http://127.0.0.1:11434/v1/chat/completions"},
        {"https://box.example", std::nullopt, "https://box.example/chat/completions"},
        {" \t ", ChatError::missingEndpoint("Local"), ""},
        {"127.0.0.1:11434/v1", ChatError::badEndpoint("127.0.0.1:11434/v1"), ""},
        {"ftp://box/v1/", ChatError::badEndpoint("ftp://box/v1/"), ""},
        {"file:///etc/passwd", ChatError::badEndpoint("file:///etc/passwd"), ""},
        {"http://", ChatError::badEndpoint("http://"), ""},
        {"http://a b/", ChatError::badEndpoint("http://a b/"), ""},
    };
    for (const auto& c : endpoints) {
        SCOPED_TRACE(c.text);
        try {
            const WebUrl url = ChatHTTP::endpoint(c.text, "Local");
            // Reached only when the address was accepted, so a case that expects an error fails
            // here.
            EXPECT_FALSE(c.error);
            EXPECT_EQ(ChatHTTP::appendingPath(url, "chat/completions"), c.joined);
        } catch (const ChatError& e) {
            // With no error expected, the empty optional differs from any error, so a wrongly
            // refused address fails too.
            EXPECT_EQ(std::optional(e), c.error);
        }
    }
}

TEST(ChatHTTPSettings, AKeyTravelsInTheClearOnlyToThisComputer) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://api.example.com/v1", true},  {"http://127.0.0.1:11434/v1", true},
        {"http://127.8.9.10/v1", true},        {"http://LOCALHOST:1234", true},
        {"http://[::1]:8080/v1", true},        {"http://192.168.1.20:11434/v1", false},
        {"http://127.0.0.1.example.com/", false}, {"http://localhost.example.com/", false},
        {"http://[::2]:8080/", false},         {"http://1270.0.0.1/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            // The parse result is used unchecked, so each address added to the table must be one
            // that parses.
            ChatHTTP::requireSafeForKey(*WebUrl::parse(c.url));
            EXPECT_TRUE(c.allowed);
        } catch (const Error& e) {
            EXPECT_FALSE(c.allowed);
            EXPECT_STREQ(e.what(), "Use an https:// address to send a key to another computer.");
        }
    }
}

TEST(ChatHTTPBodies, ErrorTextsAreFoundWhereServicesPutThem) {
    struct Case {
        const char* body;
        // None when the body has no "error" entry. An empty error text is still an error, so
        // {"error":""} gives "" and not none.
        std::optional<std::string> bodyError;
        std::string message;
    };
    // bodyError looks only at "error", in an object or in an array's first element, and so decides
    // whether a body is an error at all. errorMessage already knows that and searches "detail" and
    // "message" as well. They differ on {"error":7,"message":"later key"}: the first can only say
    // "error", the second finds "later key". When no text is found, errorMessage returns the body
    // itself, or "no detail" if it is blank.
    const std::vector<Case> cases = {
        {R"({"error":{"message":"m","type":"t"}})", "m", "m"},
        {R"({"error":""})", "", ""},
        {R"({"detail":[{"msg":"field required"}]})", std::nullopt, "field required"},
        {R"({"detail":"Not Found"})", std::nullopt, "Not Found"},
        {R"({"message":{"message":"inner"}})", std::nullopt, "inner"},
        {R"({"error":7,"message":"later key"})", "error", "later key"},
        {R"([{"error":{"type":"t"}}])", "t", R"([{"error":{"type":"t"}}])"},
        {"not json at all", std::nullopt, "not json at all"},
        {" \n ", std::nullopt, "no detail"},
        {R"({"status":"x"})", std::nullopt, R"({"status":"x"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(ChatHTTP::bodyError(c.body), c.bodyError);
        EXPECT_EQ(ChatHTTP::errorMessage(c.body), c.message);
    }
    // 299 letters and two accented ones make 301 characters, so one accented letter stays and the
    // ellipsis replaces the other. A cut at 300 bytes would split a letter.
    EXPECT_EQ(ChatHTTP::clipped(std::string(299, 'a') + "\xC3\xA9\xC3\xA9"), std::string(299, 'a') + "\xC3\xA9…");
    // Exactly at the limit nothing is cut and no ellipsis is added.
    EXPECT_EQ(ChatHTTP::clipped(std::string(300, 'a')), std::string(300, 'a'));
}

} // namespace
} // namespace quarn
