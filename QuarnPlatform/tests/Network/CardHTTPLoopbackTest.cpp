#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "LoopbackServers.h"
#include "QuarnPlatform/Network/CardHTTP.h"

using namespace quarn;
using quarn::loopback::Listener;
using quarn::loopback::readRequestHead;

namespace {

CardRequest cardGet(std::uint16_t port, double timeout = 3) {
    CardRequest r;
    r.host = "127.0.0.1";
    r.port = port;
    r.path = "/command?commandText=%5BESP200%5D";
    r.timeout = timeout;
    return r;
}

void sendText(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<CardHTTPError> errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const CardHTTPError& e) {
        return e;
    }
    return std::nullopt;
}

// Each reply is sent and the connection held open until the client has its
// answer, so a client that waited for the close would time out instead.
TEST(CardHTTPLoopback, RepliesEndWhereTheirHeadSays) {
    struct Row {
        const char* name;
        std::string reply;
        bool close;
        std::string body;
        std::optional<CardHTTPError> error;
    };
    const Row rows[] = {
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, "", std::nullopt},
        {"chunked with the end's bytes in its data",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n0\r\n\r\n\r\n2\r\nok\r\n0\r\n\r\n", false,
         "0\r\n\r\nok", std::nullopt},
        {"read to the close", "HTTP/1.1 200 OK\r\n\r\n{\"files\":[]}", true, "{\"files\":[]}", std::nullopt},
        {"closed without a byte", "", true, "", CardHTTPError::connectionLost()},
        {"not HTTP", "OK", true, "", CardHTTPError::badReply()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Listener listener;
        std::promise<void> answered;
        std::string head;
        std::thread server([&] {
            const int fd = listener.accept();
            head = readRequestHead(fd);
            sendText(fd, row.reply);
            if (!row.close) answered.get_future().wait_for(std::chrono::seconds(10));
            ::close(fd);
        });
        CardRequest r = cardGet(listener.port());
        CardHTTPResponse response;
        const auto error = errorOf([&] { response = CardHTTP::perform(r); });
        answered.set_value();
        server.join();
        EXPECT_EQ(error, row.error);
        if (!row.error) {
            EXPECT_EQ(response.body, row.body);
        }
        EXPECT_EQ(head, "GET /command?commandText=%5BESP200%5D HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                        "close\r\nAccept: */*\r\n\r\n");
    }
}

std::string uploadBody(std::size_t size) {
    std::string body(size, 'x');
    for (std::size_t i = 0; i < size; i += 97) body[i] = static_cast<char>('0' + i % 10);
    return body;
}

// A board that stops reading mid-upload times out; one that reads slowly but
// steadily never does, and progress climbs to the whole body.
TEST(CardHTTPLoopback, StalledAndSlowUploads) {
    for (bool stall : {true, false}) {
        SCOPED_TRACE(stall ? "stalls" : "slow");
        Listener listener;
        const std::string file = uploadBody(stall ? 4 << 20 : 200 << 10);
        std::promise<void> finish; // the client has its answer
        const std::shared_future<void> finished = finish.get_future().share();
        std::size_t received = 0;
        std::thread server([&] {
            const int fd = listener.accept();
            const int small = 16384;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            const std::string head = readRequestHead(fd);
            received = head.size() - head.find("\r\n\r\n") - 4;
            char buffer[16384];
            while (!stall) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0) received += static_cast<std::size_t>(n);
                if (received >= file.size()) {
                    sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                    break;
                }
                // A slow reader's pace, ended early once the client gave up.
                if (finished.wait_for(std::chrono::milliseconds(15)) == std::future_status::ready) break;
            }
            finished.wait();
            ::close(fd);
        });
        // A steady reader gets a generous limit, so a loaded machine cannot fail it.
        CardRequest r = cardGet(listener.port(), stall ? 0.4 : 5);
        r.method = "POST";
        r.path = "/upload";
        r.body = {file};
        std::vector<std::int64_t> progress;
        r.progress = [&](std::int64_t n) { progress.push_back(n); };
        CardHTTPResponse response;
        const auto error = errorOf([&] { response = CardHTTP::perform(r); });
        finish.set_value();
        server.join();
        if (stall) {
            EXPECT_EQ(error, CardHTTPError::timedOut());
        } else {
            EXPECT_FALSE(error);
            EXPECT_EQ(response.body, "ok");
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), static_cast<std::int64_t>(file.size()));
        }
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        for (auto p : progress) {
            EXPECT_GE(p, 0);
            EXPECT_LE(p, static_cast<std::int64_t>(file.size()));
        }
    }
}

TEST(CardHTTPLoopback, CancelEndsAWaitingExchange) {
    Listener listener;
    std::promise<void> finished;
    CardRequest r = cardGet(listener.port(), 15);
    r.cancel = std::make_shared<CardCancel>();
    std::thread server([&, cancel = r.cancel] {
        const int fd = listener.accept();
        readRequestHead(fd);
        cancel->cancel(); // the request is in: the exchange waits for an answer
        finished.get_future().wait_for(std::chrono::seconds(20)); // never answers
        ::close(fd);
    });
    const auto error = errorOf([&] { CardHTTP::perform(r); });
    finished.set_value();
    server.join();
    EXPECT_TRUE(error.has_value());
    EXPECT_TRUE(r.cancel->isCancelled());

    // Cancelled before: no connection is made at all.
    Listener untouched;
    CardRequest again = cardGet(untouched.port());
    again.cancel = r.cancel;
    EXPECT_EQ(errorOf([&] { CardHTTP::perform(again); }), CardHTTPError::cancelled());
    EXPECT_FALSE(untouched.hasWaiting(100));
}

// A board trickling its reply a byte every 10 ms never went quiet for the
// idle limit, so the client read for ever: the whole reply has a limit too.
// A reply that arrives in time, however it is cut, is read whole.
TEST(CardHTTPLoopback, TricklingReplyStopsAtTheWholeReplyLimit) {
    struct Row { const char* name; std::size_t bytes; double whole; bool readWhole; };
    for (const Row& r : {Row{"trickles on", 1'000, 0.3, false}, Row{"short enough", 20, 30, true}}) {
        Listener listener;
        std::promise<void> finish; // the client has its answer
        const std::shared_future<void> finished = finish.get_future().share();
        const std::string body(r.bytes, 'a');
        std::thread server([&] {
            const int fd = listener.accept();
            readRequestHead(fd);
            sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
            for (std::size_t i = 0; i < body.size(); ++i) {
                sendText(fd, body.substr(i, 1));
                // A byte each 10 ms, ended early once the client gave up.
                if (finished.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
            }
            finished.wait();
            ::close(fd);
        });
        CardRequest request = cardGet(listener.port(), 5);
        request.wholeReplyTimeout = r.whole;
        CardHTTPResponse response;
        const auto error = errorOf([&] { response = CardHTTP::perform(request); });
        finish.set_value();
        server.join();
        if (r.readWhole) {
            EXPECT_FALSE(error) << r.name;
            EXPECT_EQ(response.body, body) << r.name;
        } else {
            EXPECT_EQ(error, CardHTTPError::timedOut()) << r.name;
        }
    }
}

TEST(CardHTTPLoopback, OverlongReplyIsRefused) {
    Listener listener;
    std::thread server([&] {
        const int fd = listener.accept();
        readRequestHead(fd);
        sendText(fd, "HTTP/1.1 200 OK\r\n\r\n" + std::string(100000, 'a'));
        ::close(fd);
    });
    CardRequest r = cardGet(listener.port());
    r.replyLimit = 65536;
    EXPECT_EQ(errorOf([&] { CardHTTP::perform(r); }), CardHTTPError::badReply());
    server.join();
}

} // namespace
