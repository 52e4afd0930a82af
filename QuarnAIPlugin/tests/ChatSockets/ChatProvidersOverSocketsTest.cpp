/*
 * Runs the OpenAI and Gemini chat providers, and the core stream beneath them, over loopback
 * sockets against a scripted HTTP server. A test queues a reply on the server, starts a stream,
 * gathers its events until it ends or is cancelled, and then checks the events, the failure
 * sentence and often the connection itself. The tests of long replies hand the stream to the
 * conversation's collector on a second queue and measure what the server sent and how far memory
 * grew. Handlers run on a task queue while the test body waits, so results cross over through a
 * lock or a promise.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <thread>

#include "FakeHttpServer.h"
#include "ResidentMemory.h"
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"
#include "QuarnAIPlugin/Chat/OpenAIStyleProviders.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {
namespace {

using testing::FakeHttpServer;

// The events of one chat stream, gathered on the queue its handlers run on.
class LiveChat {
  public:
    // Consuming starts in the body and not among the initialisers, because the handlers use the
    // lock, the condition and the event list, which are declared after the stream.
    LiveChat(AsyncStream<ChatEvent> stream, TaskQueue& queue) : queue_(queue), stream_(std::move(stream)) {
        stream_->consume(
            queue_,
            [this](ChatEvent e) {
                std::lock_guard guard(lock_);
                events_.push_back(std::move(e));
                changed_.notify_all();
            },
            [this](std::exception_ptr error) {
                // A null error marks a clean end, and failure() relies on that.
                std::lock_guard guard(lock_);
                ended_ = true;
                error_ = error;
                changed_.notify_all();
            });
    }
    // The handlers hold this object's address, so the stream must be gone before the members are.
    // A second cancel after an explicit one only resets an empty optional.
    ~LiveChat() { cancel(); }

    // The condition runs with the lock held, so it reads the members directly. It must not call
    // events() or failure(), which would lock the same non-recursive mutex again. False means that
    // the time ran out.
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), condition);
    }
    bool waitForEnd() {
        return waitFor([this] { return ended_; });
    }
    bool waitForEvents(std::size_t n) {
        return waitFor([&] { return events_.size() >= n; });
    }
    // Drops the stream on its queue, after any handler that runs.
    void cancel() {
        // The task may capture the promise by reference because this call does not return until
        // the task has set it.
        std::promise<void> done;
        queue_.post([&] {
            stream_.reset();
            done.set_value();
        });
        done.get_future().wait();
    }
    std::vector<ChatEvent> events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    // The failure's sentence; "" for a clean end.
    std::string failure() {
        // A stream that is still running gives "" as well, so a test waits for the end before it
        // reads this. The cancellation handler stands first, so it wins even if that type is also
        // a std::exception.
        std::lock_guard guard(lock_);
        try {
            if (error_) std::rethrow_exception(error_);
        } catch (const CancelledError&) {
            return "cancelled";
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

  private:
    TaskQueue& queue_;
    std::optional<AsyncStream<ChatEvent>> stream_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<ChatEvent> events_;
    bool ended_ = false;
    std::exception_ptr error_;
};

// Opened as binary so the bytes and line ends arrive as stored. A missing file gives an empty
// string.
std::string fixture(const std::string& name) {
    std::ifstream file(std::filesystem::path(QUARN_AI_CHAT_FIXTURES) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Expects text with bare line feeds: one that already follows a carriage return would get a
// second.
std::string withCRLF(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The body in pieces of `size` bytes, with one more cut inside the first two-byte character.
std::vector<std::string> pieces(const std::string& body, std::size_t size) {
    // For example, 150 bytes with size 61 and the accented character at byte 100 are cut at 61,
    // 101 and 122, giving pieces of 61, 40, 21 and 28 bytes. The size must be above zero or the
    // loop would not advance.
    std::vector<std::size_t> cuts;
    for (std::size_t at = size; at < body.size(); at += size) cuts.push_back(at);
    // One past the match falls between C3 and A9, so the client has to carry half a character over
    // to the next piece.
    const std::size_t accented = body.find("\xC3\xA9");
    if (accented != std::string::npos) cuts.push_back(accented + 1);
    // The extra cut was added last. Out of order, the unsigned subtraction below would wrap
    // around.
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> out;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        out.push_back(body.substr(from, cut - from));
        from = cut;
    }
    // The rest after the last cut, or the whole body when there were no cuts.
    out.push_back(body.substr(from));
    return out;
}

std::string sentence(const ChatError& e) {
    return e.what();
}

// Members are destroyed in reverse order, the server first and the queue last. A LiveChat is a
// local of its test, so it cancels on the queue while the queue still exists.
class ChatProvidersOverSockets : public ::testing::Test {
  protected:
    QtTaskQueue queue_{"com.quarn.test.chat"};
    QtHttpTransport transport_;
    FakeHttpServer server_;

    ChatRequest request() const {
        ChatRequest r;
        r.messages = {ChatMessage::user("draw")};
        r.maxOutputTokens = 8192;
        return r;
    }
    // For tests that call the core stream directly, without a provider. The body can be a bare {}
    // because the server's reply is scripted beforehand.
    HttpRequest post(double timeout) const {
        HttpRequest r;
        r.url = server_.url("/v1/chat/completions");
        r.method = "POST";
        r.body = "{}";
        r.timeout = timeout;
        return r;
    }
};

// Both providers read the same recorded stream; what differs between the cases is the path the
// request must reach.
TEST_F(ChatProvidersOverSockets, RegisteredProvidersAssembleThreeCallsFromFortyFragments) {
    struct Case {
        std::unique_ptr<ChatProvider> provider;
        std::string target;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<OpenAIChatProvider>(transport_, queue_, server_.url("/")), "/v1/chat/completions"});
    cases.push_back({std::make_unique<GeminiChatProvider>(transport_, queue_, server_.url("/")),
                     "/v1beta/openai/chat/completions"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider->id());
        // Pieces of 61 bytes take no notice of line or event boundaries, so lines and tool
        // arguments have to be put together across reads.
        server_.enqueue(FakeHttpServer::Reply::chunked(200, pieces(withCRLF(fixture("openai/tool-calls.sse")), 61)));
        LiveChat chat(c.provider->stream(request(), {"key-1", "", "", {}}), queue_);
        ASSERT_TRUE(chat.waitForEnd());
        EXPECT_EQ(chat.failure(), "");
        const auto events = chat.events();
        // Three calls, the finish reason and the usage make five. Fragments must not surface as
        // events of their own; a call appears once, with its arguments joined.
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(std::get<ToolCall>(events[0].value).argumentsJSON, R"({"cx":50,"cy":40.5,"r":12,"label":"hole é"})");
        EXPECT_EQ(std::get<ToolCall>(events[1].value).name, "add_text");
        EXPECT_EQ(std::get<ToolCall>(events[2].value).id, "call_Q3");
        EXPECT_EQ(events[3], ChatEvent::done("tool_calls"));
        EXPECT_EQ(events[4], ChatEvent::usage(2048, 311));
        // The server is shared by both passes, so the newest request is the one that belongs to
        // this case.
        const auto sent = server_.requests().back();
        EXPECT_EQ(sent.target, c.target);
        EXPECT_NE(sent.head.find("Authorization: Bearer key-1"), std::string::npos);
        EXPECT_NE(sent.body.find(R"("stream":true)"), std::string::npos);
    }
}

TEST_F(ChatProvidersOverSockets, AGzippedStreamIsRead) {
    server_.enqueue(FakeHttpServer::Reply::gzipped(200, fixture("openai/text.sse"), 1, "text/event-stream"));
    OpenAIChatProvider provider(transport_, queue_, server_.url("/"));
    LiveChat chat(provider.stream(request(), {"key-1", "", "", {}}), queue_);
    ASSERT_TRUE(chat.waitForEnd());
    EXPECT_EQ(chat.failure(), "");
    std::string text;
    for (const auto& e : chat.events())
        if (const auto* t = std::get_if<ChatEvent::Text>(&e.value)) text += t->text;
    // The sentence holds characters of two, three and four bytes (é, € and 😀). The pieces are
    // joined first, so the test does not depend on how many text events carry them.
    EXPECT_EQ(text, "I'll draw a café sign: €5 😀.");
}

TEST_F(ChatProvidersOverSockets, AStallIsATimeOutAfterTheDeliveredEvents) {
    auto stalled = FakeHttpServer::Reply::chunked(
        200, {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n", "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n\n"},
        false, false);
    stalled.then(FakeHttpServer::Step::Kind::stall);
    server_.enqueue(stalled);
    // The time limit of 0.3 is far below the 5000 ms that waitForEnd allows, so the stream has to
    // report the stall itself.
    LiveChat chat(OpenAIChatCore::stream(post(0.3), transport_, queue_), queue_);
    ASSERT_TRUE(chat.waitForEnd());
    // Both pieces came before the stall, and a time-out must not take them back.
    EXPECT_EQ(chat.events(), (std::vector{ChatEvent::text("a"), ChatEvent::text("b")}));
    EXPECT_EQ(chat.failure(), "The chat service took too long. Try again.");
}

TEST_F(ChatProvidersOverSockets, CancellingAfterTheFirstEventClosesTheConnection) {
    server_.enqueue(FakeHttpServer::Reply::chunked(
        200, {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n", "data: [DONE]\n\n"}, true));
    LiveChat chat(OpenAIChatCore::stream(post(10), transport_, queue_), queue_);
    ASSERT_TRUE(chat.waitForEvents(1));
    chat.cancel();
    // The close is due within 2000 ms while the request's own limit is 10 seconds, so a time-out
    // cannot be what closes the connection.
    EXPECT_TRUE(server_.waitForClientClose(2000));
    // Nothing may be added after the cancel, not even a done event for the [DONE] line.
    EXPECT_EQ(chat.events(), std::vector{ChatEvent::text("first")});
}

// Disabled while Qt 6.4 reports a chunked reply cut by a reset as complete in
// about two runs of five: the chat layer then sees a clean end and reports
// done. Enable it when the transport tells a cut reply from a whole one.
TEST_F(ChatProvidersOverSockets, ADropMidStreamIsTheLostConnectionAfterTheEvents) {
    auto dropped = FakeHttpServer::Reply::chunked(
        200, {"data: {\"choices\":[{\"delta\":{\"content\":\"one\"}}]}\n\n"}, false, false);
    dropped.then(FakeHttpServer::Step::Kind::waitForRelease).then(FakeHttpServer::Step::Kind::drop);
    server_.enqueue(dropped);
    LiveChat chat(OpenAIChatCore::stream(post(10), transport_, queue_), queue_);
    ASSERT_TRUE(chat.waitForEvents(1));
    // Released only once the first event has arrived, so the drop cannot overtake the text it is
    // meant to follow.
    server_.release();
    ASSERT_TRUE(chat.waitForEnd());
    EXPECT_EQ(chat.events(), std::vector{ChatEvent::text("one")});
    EXPECT_EQ(chat.failure(), "The connection to 127.0.0.1 was lost before the reply was complete. Try again.");
}

// Collects `stream` on `window` as a turn does. The future gives the failure's
// sentence ("" for a whole reply) and the text's size: the reply's, or what
// was shown before the failure. `shown` runs after each piece is shown.
std::future<std::pair<std::string, std::size_t>> collectReply(AsyncStream<ChatEvent> stream, TaskQueue& window,
                                                              std::function<void()> shown = {}) {
    // The three callbacks share this state by pointer, because the function returns its future
    // while collecting may still go on.
    struct State {
        std::promise<std::pair<std::string, std::size_t>> ended;
        std::size_t shown = 0;
    };
    auto state = std::make_shared<State>();
    AssistantConversation::collect(
        std::move(stream), window, CancellationToken(),
        [state](AssistantReply reply) { state->ended.set_value({"", reply.text.size()}); },
        [state](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                state->ended.set_value({e.what(), state->shown});
            }
        },
        [state, shown = std::move(shown)](std::string_view, const ChatText& text) {
            // The text is the whole reply so far and not just the new piece, so its size is
            // assigned rather than added up. It is stored before the caller's hook, which may
            // block.
            state->shown = text.size();
            // Calling an empty std::function would throw, and the hook is optional.
            if (shown) shown();
        });
    return state->ended.get_future();
}

// A long reply in 64 KiB pieces from a link (a piece every 4 ms), collected
// behind a window that is busy from its first piece until the connection
// closes: at the text's cap the connection closes, long before the server
// has written what it had, not when the window gets there.
TEST_F(ChatProvidersOverSockets, TheReplyCapClosesTheConnectionWhateverThePieces) {
    // 48 MiB in pieces of 64 KiB makes 768 pieces, a little over three seconds of sending at 4 ms
    // each.
    const std::size_t pieceBytes = 64 * 1024, total = std::size_t{48} << 20;
    std::vector<std::string> pieces;
    const std::string delta = "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(pieceBytes, 'w') + "\"}}]}\n\n";
    for (std::size_t at = 0; at < total; at += pieceBytes) pieces.push_back(delta);
    server_.enqueue(FakeHttpServer::Reply::chunked(200, pieces, true));
    // Written by the test and read by the link thread, hence atomic.
    std::atomic<bool> over = false;
    std::thread link([&] {
        for (std::size_t i = 0; i <= pieces.size() && !over; ++i) {
            server_.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    });
    // A queue of its own, so that blocking the window leaves the chat's queue free to go on
    // reading and to close the connection.
    QtTaskQueue window("com.quarn.test.window");
    bool busy = true;
    auto end = collectReply(OpenAIChatCore::stream(post(10), transport_, queue_), window, [&] {
        // The exchange is true only the first time, so one piece blocks the window and later ones
        // pass. With 768 pieces the wait is limited to 8072 ms.
        if (std::exchange(busy, false)) server_.waitForClientClose(int(pieces.size()) * 4 + 5000);
    });
    // Stored rather than asserted at once: a failed assertion returns from the test, and
    // destroying the link thread before it is joined would end the whole process.
    const bool ready = end.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    over = true;
    link.join();
    ASSERT_TRUE(ready);
    const auto [failure, text] = end.get();
    EXPECT_EQ(failure, AssistantConversation::replyTooLong);
    EXPECT_LE(text, AssistantConversation::maxReplyTextBytes);
    // The text grows by whole pieces of 65536 bytes, so the last size shown may lie up to one
    // piece below the cap.
    EXPECT_GE(text, AssistantConversation::maxReplyTextBytes - pieceBytes) << "what came before the cap was shown";
    // The cap's text with its envelope, and what the sockets' buffers hold.
    EXPECT_LT(server_.sentBytes(), std::size_t{32} << 20)
        << "of " << pieces.size() * delta.size() << " bytes the server had to send";
}

// The peak resident size since the last reset, in bytes.
std::size_t peakResident(bool reset) {
    // Writing 5 to clear_refs makes Linux set the peak back to the present size. The temporary
    // stream closes at the end of the statement, so the reset is done before the status is read.
    // The kernel reports kB: a line with 2048 gives 2097152 bytes. Without such a line the result
    // is 0.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// A server that writes a long reply as fast as loopback takes it, ahead of
// the parser: reading goes at the parser's pace, so at the text's cap the
// connection closes with little more than the cap read off it, and the
// client never holds what the server had left to send.
TEST_F(ChatProvidersOverSockets, AFloodFasterThanTheParserStopsAtTheCap) {
    struct Case {
        std::size_t pieceBytes;
        std::size_t totalBytes;
    };
    // Few large events and many small ones: 64 pieces of 1 MiB, then 768 pieces of 64 KiB.
    for (const Case c : {Case{std::size_t{1} << 20, std::size_t{64} << 20}, Case{64 * 1024, std::size_t{48} << 20}}) {
        SCOPED_TRACE(c.pieceBytes);
        const std::string delta =
            "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(c.pieceBytes, 'w') + "\"}}]}\n\n";
        std::vector<std::string> pieces(c.totalBytes / c.pieceBytes, delta);
        // A small send buffer limits what the server can write ahead of the client, so the bytes
        // sent stay close to the bytes read.
        server_.setSendBuffer(64 * 1024);
        server_.enqueue(FakeHttpServer::Reply::chunked(200, pieces));
        // The test's own copy goes before the baseline is taken. clear() alone would keep the
        // vector's storage.
        pieces.clear();
        pieces.shrink_to_fit();
        // The later call does not reset, so it returns the highest point since this one, and a
        // short swell counts as well.
        const std::size_t before = peakResident(true);
        QtTaskQueue window("com.quarn.test.window");
        auto end = collectReply(OpenAIChatCore::stream(post(10), transport_, queue_), window);
        ASSERT_EQ(end.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const auto [failure, text] = end.get();
        EXPECT_EQ(failure, AssistantConversation::replyTooLong);
        EXPECT_GE(text, AssistantConversation::maxReplyTextBytes - c.pieceBytes);
        // Waits for the close before the count is read, and before the next case uses the same
        // server.
        ASSERT_TRUE(server_.waitForClientClose(5000));
        const std::size_t cap = AssistantConversation::maxReplyTextBytes;
        EXPECT_LT(server_.sentBytes(), cap + cap / 2) << "of " << c.totalBytes << " bytes the server had to send";
        // A sanitizer's allocator can hold back freed memory, so resident size would not show what
        // reading needed.
        if (!quarn::testing::sanitizedAllocator) {
            EXPECT_LT(peakResident(false) - before, 3 * cap) << "grown while reading";
        }
    }
}

TEST_F(ChatProvidersOverSockets, ABadGatewayPageIsAnHttpErrorWithItsStart) {
    const std::string page = "<html><head><title>502 Bad Gateway</title></head><body>" + std::string(400, 'x') + "</body></html>";
    server_.enqueue(FakeHttpServer::Reply::whole(502, page, "text/html"));
    OpenAIChatProvider provider(transport_, queue_, server_.url("/"));
    LiveChat chat(provider.stream(request(), {"key-1", "", "", {}}), queue_);
    ASSERT_TRUE(chat.waitForEnd());
    EXPECT_TRUE(chat.events().empty());
    // The page has 469 bytes, and the expected sentence is built from the first 300: 55 of markup
    // and 245 of the filler.
    EXPECT_EQ(chat.failure(), sentence(ChatError::http(502, page.substr(0, 300))));
}

} // namespace
} // namespace quarn
