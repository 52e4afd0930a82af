/*
 * Exercises a small blocking HTTP client at two levels. Tables of literal replies go straight into
 * the parsing functions, which need no network. The get tests run the blocking call on a second
 * thread while the test thread plays the network through a ScriptedConnector: it waits for the
 * connection to start, then feeds it states and data in order. The outcome comes back through a
 * future.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "QuarnCore/Links/TinyHTTP.h"
#include "ScriptedNetwork.h"

using namespace quarn;
using quarn::scripted::ScriptedConnector;
using State = NetworkConnection::State;

namespace {

TEST(TinyHTTPBody, StatusLineHeadersAndChunking) {
    struct Row {
        const char* name;
        std::string response;
        // nullopt means the reply was turned down, while an empty string is a successful reply
        // without content, as in the 204 row. The two must stay distinct.
        std::optional<std::string> body;
    };
    // Only header lines are searched for chunked, so the row that mentions it in the status line
    // keeps its body "1\r\nz" undecoded. The binary row passes its length because a plain literal
    // would end at the NUL: 19 head bytes plus 3 body bytes make 22.
    const std::vector<Row> rows = {
        {"plain 200", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhello\r\nworld", "hello\r\nworld"},
        {"204 empty", "HTTP/1.0 204 No Content\r\n\r\n", ""},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\nmissing", std::nullopt},
        {"300", "HTTP/1.1 300 Multiple\r\n\r\nx", std::nullopt},
        {"not HTTP", "ICY 200 OK\r\n\r\nx", std::nullopt},
        {"status not a number", "HTTP/1.1 2OO OK\r\n\r\nx", std::nullopt},
        {"status alone", "HTTP/1.1\r\n\r\nx", std::nullopt},
        {"extra spaces", "HTTP/1.1   200   OK\r\n\r\nbody", "body"},
        {"no header end", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", std::nullopt},
        {"chunked any case", "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         "abcde"},
        {"chunked in a list", "HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n", "z"},
        {"status line mentioning chunked", "HTTP/1.1 200 transfer-encoding: chunked\r\n\r\n1\r\nz", "1\r\nz"},
        {"binary body kept", std::string("HTTP/1.1 200 OK\r\n\r\n\0\xff\x01", 22), std::string("\0\xff\x01", 3)},
    };
    for (const Row& r : rows) EXPECT_EQ(TinyHTTP::body(r.response), r.body) << r.name;
}

TEST(TinyHTTPBody, Dechunking) {
    struct Row {
        const char* name;
        std::string chunked;
        std::string joined;
    };
    // Bad framing ends decoding but keeps what was joined before it. In "closing bytes not
    // checked", size 2 takes "ab", the next two bytes "XY" are skipped whatever they are, and "1"
    // starts the next chunk. Seventeen f digits need 68 bits, more than a 64-bit size holds, and
    // must give nothing rather than wrap around.
    const std::vector<Row> rows = {
        {"sizes", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
        {"extension", "3;name=x\r\nabc\r\nA ; q\r\n0123456789\r\n0\r\n", "abc0123456789"},
        {"upper and lower hex", "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n", "0123456789abcdefghijk"},
        {"trailers ignored", "1\r\nx\r\n0\r\nX-Sum: 1\r\n\r\n", "x"},
        {"not hex ends", "3\r\nabc\r\nzz\r\nde\r\n", "abc"},
        {"negative ends", "2\r\nab\r\n-2\r\nde\r\n", "ab"},
        {"empty size ends", "2\r\nab\r\n\r\nde\r\n", "ab"},
        {"cut inside a chunk", "5\r\nabc", "abc"},
        {"no size line end", "5", ""},
        {"closing bytes not checked", "2\r\nabXY1\r\nc\r\n", "abc"},
        {"huge size ends", "fffffffffffffffff\r\nab\r\n", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(TinyHTTP::dechunk(r.chunked), r.joined) << r.name;
}

// A reply of `size` body bytes, delivered in pieces, against the reply limit.
std::optional<std::string> scriptedGet(std::size_t size) {
    ScriptedConnector net;
    // get blocks until the reply is complete, so it needs its own thread. The future is declared
    // after net and its destructor waits for the task, so the captured reference stays valid.
    auto result = std::async(std::launch::async, [&] { return TinyHTTP::get(net, "10.0.0.7", 80, "/x", 30); });
    // Stays null until get has asked for a connection. Driving it before it has started would race
    // with get, hence the loop below.
    std::shared_ptr<scripted::ScriptedConnection> c;
    while (!(c = net.last()) || !c->started()) std::this_thread::yield();
    c->state(State::ready);
    // The request has to be recorded by the time state(ready) returns.
    EXPECT_EQ(c->sent, std::vector<std::string>{TinyHTTP::request("10.0.0.7", "/x")});
    c->completeSend();
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    std::string reply = head + std::string(size, 'a');
    for (std::size_t at = 0; at < reply.size(); at += 65536)
        if (!c->deliver(reply.substr(at, 65536))) break;
    c->deliver("", true);
    EXPECT_EQ(net.queueLabels, std::vector<std::string>{"com.quarn.tiny-http"});
    return result.get();
}

TEST(TinyHTTPGet, RepliesBeyondTheLimitGiveNone) {
    // The limit covers the head too, so the largest body is replyLimit minus the 19 head bytes.
    // One byte more loses the whole reply instead of cutting it short.
    const std::size_t room = TinyHTTP::replyLimit - std::string("HTTP/1.1 200 OK\r\n\r\n").size();
    const auto fits = scriptedGet(room);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), room);
    EXPECT_EQ(scriptedGet(room + 1), std::nullopt);
}

TEST(TinyHTTPGet, ConnectFailureFinishesAtOnce) {
    ScriptedConnector net;
    auto result = std::async(std::launch::async, [&] { return TinyHTTP::get(net, "10.0.0.7", 80, "/x", 30); });
    std::shared_ptr<scripted::ScriptedConnection> c;
    while (!(c = net.last()) || !c->started()) std::this_thread::yield();
    // A waiting state that carries an error has to end the call. Nothing else is scripted after
    // it, so a get that kept waiting would hold up the next line.
    c->state(State::waiting, NetworkError::posix(111));
    EXPECT_EQ(result.get(), std::nullopt);
    EXPECT_GE(c->cancels, 1);
    // Port 0 has to fail by itself: the call runs on the test thread, where nobody is left to
    // drive a connection.
    EXPECT_EQ(TinyHTTP::get(net, "10.0.0.7", 0, "/x", 30), std::nullopt);
}

} // namespace
