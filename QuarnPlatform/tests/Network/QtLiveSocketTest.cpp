/*
 * Drives QtLiveSocket over real loopback connections and checks what its receive callback reports:
 * a text, an end with code and optional reason, or silence. The fixture opens a socket through the
 * opener, and most tests read the server's hello first and then post JSON steps to the fake
 * cloud's control address, so that the server side sends a frame, closes or drops. Each result is
 * flattened to a string and compared whole. For the other direction, the tests poll the fake for
 * the close codes its sockets received. The last test stands outside the fixture because it starts
 * the fake with a certificate folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Network/QtLiveSocket.h"
#include "QuarnPlatform/Network/QtWebSocketTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"

namespace quarn {
namespace {

using Closed = LiveSocketInput::Closed;
using Text = LiveSocketInput::Text;

std::string show(const LiveSocketInput& input) {
    if (auto t = std::get_if<Text>(&input.value)) return "text " + t->text;
    if (auto c = std::get_if<Closed>(&input.value))
        return "closed " + std::to_string(c->code) + (c->reason ? " " + *c->reason : std::string(" <none>"));
    return "silent";
}

// Against aiohttp's WebSocket server in the fake cloud, not Qt's own.
class LiveSocketLoopback : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(cloud_.ready()) << "the fake cloud did not start: python3-aiohttp is needed"; }

    // Passing std::nullopt as the token leaves the Authorization header out altogether, which the
    // fake answers with a 401.
    std::shared_ptr<LiveSocket> open(std::optional<std::string> token = "acc-live", std::string installation = "inst-1") {
        HttpRequest request;
        request.url = "ws://127.0.0.1:" + cloud_.api().substr(std::string("http://127.0.0.1:").size()) + "v1/me/events";
        if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
        request.headers.emplace_back("X-Tavren-Installation", installation);
        std::shared_ptr<LiveSocket> socket;
        // The socket is returned straight after this call, so the callback has to run before the
        // opener returns. Even a refused handshake yields a socket here, and the refusal arrives
        // as the first receive result; any other alternative in the result makes std::get throw.
        QtLiveSocket::opener(queue_, QtWebSocketTransport::factory())(request, [&](LiveOpenResult r) {
            socket = std::get<std::shared_ptr<LiveSocket>>(r);
        });
        return socket;
    }
    // An open socket that has read its hello.
    std::shared_ptr<LiveSocket> connected(std::string installation = "inst-1") {
        auto socket = open("acc-live", installation);
        // The hello has to be consumed here, or a test's first receive would return it instead of
        // the frame the test asked for.
        const auto hello = next(*socket);
        EXPECT_EQ(show(hello), R"(text {"type": "hello", "heartbeatSeconds": 25})");
        return socket;
    }
    // Turns the callback into a blocking call. The 30 second wait is longer than the default 20
    // second window, so an ordinary silent result comes first; "<no answer>" equals none of the
    // expected strings and fails the comparison instead of hanging the test.
    LiveSocketInput next(LiveSocket& socket, double within = 20) {
        std::promise<LiveSocketInput> got;
        socket.receive(within, [&got](LiveSocketInput input) { got.set_value(std::move(input)); });
        auto future = got.get_future();
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return LiveSocketInput{Text{"<no answer>"}};
        return future.get();
    }
    void live(const nlohmann::json& step) { testing::control(http_, timers_, cloud_.api() + "_fake/live", step.dump()); }
    // The close codes the fake's sockets received, waiting until `count` have ended.
    nlohmann::json closes(std::size_t count) {
        // At most 200 polls with 0.05 s between them, so about 10 s plus the requests themselves.
        // The server notes a close some time after the client acts, so a single look could come
        // too early.
        for (int i = 0; i < 200; ++i) {
            auto seen = testing::control(http_, timers_, cloud_.api() + "_fake/live");
            if (seen["closes"].size() >= count) return seen["closes"];
            // A promise can be fulfilled only once, so each round needs a new one.
            std::promise<void> tick;
            timers_.after(0.05, [&] { tick.set_value(); });
            tick.get_future().wait();
        }
        // Callers assert the size before indexing, so a timeout shows up there as an empty array.
        return nlohmann::json::array();
    }
    void script(const nlohmann::json& step) { testing::control(http_, timers_, cloud_.api() + "_fake/next", step.dump()); }

    // Declared first and therefore destroyed last: the server outlives the queues and the HTTP
    // client.
    testing::FakeCloud cloud_;
    QtTaskQueue timers_{"com.quarn.test.timers"};
    QtTaskQueue queue_{"com.quarn.live-events"};
    QtHttpTransport http_;
};

TEST_F(LiveSocketLoopback, FramesReadAsUtf8Text) {
    auto socket = connected();
    live({{"text", R"({"type":"ping"})"}});
    EXPECT_EQ(show(next(*socket)), R"(text {"type":"ping"})");
    live({{"binary", "7b2274797065223a2270696e67227d"}}); // {"type":"ping"}
    EXPECT_EQ(show(next(*socket)), R"(text {"type":"ping"})");
    live({{"binary", "61ff62"}});
    // The byte ff never occurs in UTF-8, so it becomes U+FFFD (EF BF BD) while "a" and "b"
    // survive. The literal is split because "\xBDb" would be read as one longer hex escape.
    EXPECT_EQ(show(next(*socket)), "text a\xEF\xBF\xBD" "b");
    live({{"close", 4409}, {"reason", "replaced by another window"}});
    EXPECT_EQ(show(next(*socket)), "closed 4409 replaced by another window");
    // Once ended, every receive gives the same end.
    EXPECT_EQ(show(next(*socket)), "closed 4409 replaced by another window");
}

TEST_F(LiveSocketLoopback, EndsReadAsTheirCodes) {
    struct Row {
        const char* name;
        nlohmann::json step;
        std::string expected;
    };
    // Code 1006 never travels in a close frame; it stands for a connection that ended without one.
    // 6f6bff is "ok" followed by an invalid byte, and 2 << 20 is 2097152 bytes, twice the limit.
    // Unlike the binary frame above, invalid bytes in a text frame end the connection instead of
    // being replaced.
    const Row rows[] = {
        {"a close frame without reason", {{"close", 4403}}, "closed 4403 <none>"},
        {"a dropped connection", {{"drop", true}}, "closed 1006 <none>"},
        {"a close frame with reason", {{"close", 4401}, {"reason", "token_expired"}}, "closed 4401 token_expired"},
        // Qt checks text frames and close reasons itself and ends such a connection as invalid data.
        {"a reason that is not UTF-8", {{"close", 4401}, {"reasonHex", "6f6bff"}},
         "closed 1007 Invalid UTF-8 code encountered."},
        {"a text frame that is not UTF-8", {{"textHex", "61ff62"}}, "closed 1007 Invalid UTF-8 code encountered."},
        // Refused from its header, never read into memory.
        {"a message past 1 MiB", {{"size", 2 << 20}}, "closed 1009 Maximum framesize exceeded."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row ends its connection, so the next one needs a new socket.
        auto socket = connected();
        live(row.step);
        EXPECT_EQ(show(next(*socket)), row.expected);
    }
}

TEST_F(LiveSocketLoopback, ARefusedHandshakeGivesItsStatus) {
    auto unsigned_ = open(std::nullopt);
    // An HTTP answer other than the upgrade is reported as 1006 with "http_" and the status as
    // reason; the response body does not appear.
    EXPECT_EQ(show(next(*unsigned_)), "closed 1006 http_401");
    script({{"status", 403}, {"body", R"({"error":{"code":"forbidden","message":"No."}})"}});
    auto refused = open();
    EXPECT_EQ(show(next(*refused)), "closed 1006 http_403");
    HttpRequest request;
    // Nothing is expected to listen on port 1, so there is no HTTP status to report and the reason
    // stays empty.
    request.url = "ws://127.0.0.1:1/v1/me/events";
    std::shared_ptr<LiveSocket> socket;
    QtLiveSocket::opener(queue_, QtWebSocketTransport::factory())(request, [&](LiveOpenResult r) {
        socket = std::get<std::shared_ptr<LiveSocket>>(r);
    });
    EXPECT_EQ(show(next(*socket)), "closed 1006 <none>");
}

TEST_F(LiveSocketLoopback, AnEmptyWindowIsSilentAndTheServerHearsGoingAway) {
    // A negative window counts as one that is already over, just like zero, and does not end the
    // socket. Each pass drops its socket at the closing brace without calling close(), and that
    // release is what sends 1001.
    for (const double within : {0.0, -5.0}) {
        auto socket = connected(within == 0 ? "zero" : "negative");
        EXPECT_EQ(show(next(*socket, within)), "silent");
    }
    const auto seen = closes(2);
    ASSERT_EQ(seen.size(), 2u) << seen.dump();
    for (const auto& c : seen) EXPECT_EQ(c["code"], 1001) << c.dump();
}

TEST_F(LiveSocketLoopback, CloseEndsAPendingReceiveAndSendsTheCode) {
    auto socket = connected();
    std::promise<LiveSocketInput> got;
    socket->receive(20, [&got](LiveSocketInput input) { got.set_value(std::move(input)); });
    // The receive is already waiting when close() runs. The 10 second limit below is shorter than
    // the 20 second window, so only the close can complete it in time, not the window running out.
    socket->close(1000);
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(show(future.get()), "closed 1000 <none>");
    const auto seen = closes(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["code"], 1000);
}

TEST(LiveSocketLoopbackTls, OnlyTheGivenAuthorityIsTrusted) {
    const ScratchFolder scratch("fakecloud-live-tls");
    const auto dir = scratch.path();
    std::filesystem::create_directories(dir);
    testing::FakeCloud cloud(dir.string());
    ASSERT_TRUE(cloud.ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
    // Read only after ready(), because the fake is handed this folder at start and the certificate
    // is expected there by then.
    std::ifstream in(dir / "ca.pem");
    const std::string ca((std::istreambuf_iterator<char>(in)), {});
    QtTaskQueue queue("com.quarn.live-events");
    HttpRequest request;
    request.url = "wss://127.0.0.1:" + cloud.api().substr(std::string("http://127.0.0.1:").size()) + "v1/me/events";
    request.headers.emplace_back("Authorization", "Bearer acc-live");
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "with the test CA" : "with the system store");
        const WebSocketFactory factory = [&]() -> std::unique_ptr<WebSocketTransport> {
            // The only difference between the two passes: the first hands over the test CA, the
            // second gives no CA and leaves the system store in charge.
            return std::make_unique<QtWebSocketTransport>(trusted ? std::optional(ca) : std::nullopt);
        };
        std::shared_ptr<LiveSocket> socket;
        QtLiveSocket::opener(queue, factory)(request, [&](LiveOpenResult r) { socket = std::get<std::shared_ptr<LiveSocket>>(r); });
        std::promise<LiveSocketInput> got;
        socket->receive(20, [&](LiveSocketInput input) { got.set_value(std::move(input)); });
        auto future = got.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // A failed TLS handshake ends before any HTTP exchange, so it reads like an unreachable
        // port: 1006 with no status in the reason.
        EXPECT_EQ(show(future.get()), trusted ? R"(text {"type": "hello", "heartbeatSeconds": 25})" : "closed 1006 <none>");
    }
}

} // namespace
} // namespace quarn
