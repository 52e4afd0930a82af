#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"
#include "../Links/ScriptedNetwork.h"

using namespace quarn;
namespace fs = std::filesystem;
using BuildboticsHTTP::Failure;
using BuildboticsHTTP::Reply;
using BuildboticsHTTP::Request;
using BuildboticsHTTP::Result;

namespace {

std::string golden(const std::string& name) {
    std::ifstream in(fs::path(QUARN_FIXTURES_DIR) / "buildbotics" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Exchange {
    ManualTaskQueue queue{"com.quarn.buildbotics"};
    scripted::ScriptedConnector network;
    std::vector<Result> results;

    Exchange() {
        network.forwardTo = &queue;
        network.autoCompleteSends = true;
    }

    scripted::ScriptedConnection& send(const BuildboticsEndpoint& endpoint, Request request) {
        BuildboticsHTTP::request(network, queue, endpoint, std::move(request),
                                 [this](Result r) { results.push_back(std::move(r)); });
        queue.runPending();
        return *network.last();
    }
};

Request put(std::string path, std::optional<std::string> type = std::nullopt,
            std::optional<std::string> body = std::nullopt) {
    return Request{"PUT", std::move(path), {}, std::move(type), std::move(body)};
}

TEST(BuildboticsHTTPBytes, RequestsMatchTheGoldenBytes) {
    const BuildboticsEndpoint onefinity{"onefinity.local", 80, false};
    const std::string program = "G21\nG0 X1 Y2\nM2\n";
    const std::string name = "tavren-20261218-052000.nc";
    const std::string boundary = "tavren-0F8E2C1A-5B7D-4E3F-9A6B-1C2D3E4F5A6B";
    const auto multipart = Buildbotics::upload(BuildboticsAPI::upstream, name, program, boundary);
    const auto raw = Buildbotics::upload(BuildboticsAPI::onefinity, name, program, boundary);
    Request logged = put("/api/position/z", "application/json", Buildbotics::positionBody(12.5));
    logged.headers = {{"Authorization", "Bearer k3y"}, {"Cookie", "bbctrl-sid=abc"}};
    const struct {
        const char* file;
        BuildboticsEndpoint endpoint;
        Request request;
    } rows[] = {
        {"config-load.http", onefinity, Request{"GET", Buildbotics::configPath}},
        {"pause.http", BuildboticsEndpoint{"10.0.0.7", 8080, false}, put("/api/pause")},
        {"position-logged-in.http", onefinity, logged},
        {"upload-multipart.http", onefinity, put(multipart.path, multipart.contentType, multipart.body)},
        {"upload-raw.http", onefinity, put(raw.path, raw.contentType, raw.body)},
        {"start-onefinity.http", onefinity, put(Buildbotics::startPath(BuildboticsAPI::onefinity, name))},
        {"start-upstream.http", onefinity, put(Buildbotics::startPath(BuildboticsAPI::upstream, name))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        Exchange x;
        auto& c = x.send(row.endpoint, row.request);
        EXPECT_EQ(c.host, row.endpoint.host);
        EXPECT_EQ(c.port, row.endpoint.port);
        EXPECT_TRUE(c.started());
        EXPECT_EQ(c.allSent(), "");
        c.state(NetworkConnection::State::ready);
        x.queue.runPending();
        EXPECT_EQ(c.allSent(), golden(row.file));
        EXPECT_TRUE(c.receiving());
    }
}

TEST(BuildboticsHTTPParse, Framing) {
    const struct {
        const char* name;
        std::string bytes;
        bool closed;
        std::optional<int> status; // none: no reply yet
        std::string body;
    } rows[] = {
        {"length completes early", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n0123456789", false, 200, "01234"},
        {"upper-case length", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 2\r\n\r\nabc", false, 200, "ab"},
        {"mixed-case length", "HTTP/1.1 200 OK\r\nContent-length:3\r\n\r\nabc", false, 200, "abc"},
        {"length short, open", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n012", false, std::nullopt, ""},
        {"length short, closed", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n012", true, std::nullopt, ""},
        {"close-delimited, open", "HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", false, std::nullopt, ""},
        {"close-delimited, closed", "HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", true, 200, "{\"a\":1}"},
        {"chunked after close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         true, 200, "abcde"},
        {"no reason phrase", "HTTP/1.1 204\r\n\r\n", true, 204, ""},
        {"reason before status", "HTTP/1.1 OK 200\r\n\r\n", true, std::nullopt, ""},
        {"not HTTP", "ICY 200 OK\r\n\r\n", true, std::nullopt, ""},
        {"no head end", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", true, std::nullopt, ""},
        {"negative length is absent", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nabcdef", true, 200, "abcdef"},
        {"negative length, open", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nabcdef", false, std::nullopt, ""},
        {"signed status", "HTTP/1.1 +401 Unauthorized\r\nContent-Length: 0\r\n\r\n", false, 401, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = BuildboticsHTTP::parse(row.bytes, row.closed);
        ASSERT_EQ(reply.has_value(), row.status.has_value());
        if (!reply) continue;
        EXPECT_EQ(reply->status, *row.status);
        EXPECT_EQ(reply->body, row.body);
    }
    const auto headers = BuildboticsHTTP::parse("HTTP/1.1 200 OK\r\nSet-Cookie:  sid=1; Path=/  \r\nbroken line\r\n"
                                                "X-A: 1\r\nx-a: 2\r\nContent-Length: 0\r\n\r\n",
                                                false);
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->header("set-cookie"), "sid=1; Path=/");
    EXPECT_EQ(headers->header("x-a"), "2");
    EXPECT_EQ(headers->headers.size(), 3u);
}

TEST(BuildboticsHTTP, LoginHandsOutItsTokenAndCookieWithoutLineBreaks) {
    struct Row {
        const char* name;
        std::string head; // header lines after the status line
        std::string body;
        BuildboticsHTTP::Headers expected;
    };
    const Row rows[] = {
        {"a token and a cookie", "Set-Cookie: bbctrl-sid=abc; Path=/\r\n", R"({"sid":"s1"})",
         {{"Authorization", "Bearer s1"}, {"Cookie", "bbctrl-sid=abc"}}},
        {"the first key that holds text", "", R"({"sid":1,"session":"s2","token":"t"})",
         {{"Authorization", "Bearer s2"}}},
        {"a token with a line break is not sent", "", "{\"sid\":\"s\\r\\nX-Evil: 1\"}", {}},
        {"a cookie with a control character is not sent", "Set-Cookie: id=\x01x\r\n", "", {}},
        {"not JSON", "", "<html>", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = "HTTP/1.1 200 OK\r\n" + row.head + "Content-Length: " +
                                  std::to_string(row.body.size()) + "\r\n\r\n" + row.body;
        const auto reply = BuildboticsHTTP::parse(bytes, true);
        ASSERT_TRUE(reply);
        EXPECT_EQ(BuildboticsHTTP::loginHeaders(*reply), row.expected);
    }
}

TEST(BuildboticsHTTP, OnlyAJsonAnswerOfTheFileSystemIsAListing) {
    const auto reply = [](int status, std::string body) {
        BuildboticsHTTP::Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    EXPECT_TRUE(BuildboticsHTTP::isListing(reply(200, R"({"files":[]})")));
    EXPECT_FALSE(BuildboticsHTTP::isListing(reply(200, "Not found")));
    EXPECT_FALSE(BuildboticsHTTP::isListing(reply(404, R"({"error":"no"})")));
}

TEST(BuildboticsHTTPExchange, RepliesInPiecesAndFailures) {
    const BuildboticsEndpoint e{"cnc", 80, false};
    {
        SCOPED_TRACE("reply in pieces, then close-delimited");
        Exchange x;
        auto& c = x.send(e, Request{"GET", "/api/config/load"});
        c.state(NetworkConnection::State::ready);
        x.queue.runPending();
        ASSERT_TRUE(c.deliver("HTTP/1.1 200 OK\r\n"));
        x.queue.runPending();
        ASSERT_TRUE(c.deliver("\r\n{\"version\""));
        x.queue.runPending();
        EXPECT_TRUE(x.results.empty());
        ASSERT_TRUE(c.deliver(": \"2\"}", true));
        x.queue.runPending();
        ASSERT_EQ(x.results.size(), 1u);
        EXPECT_EQ(std::get<Reply>(x.results[0]).body, "{\"version\": \"2\"}");
        EXPECT_EQ(c.cancels, 1);
    }
    const struct {
        const char* name;
        std::function<void(scripted::ScriptedConnection&)> act;
        Failure failure;
    } failures[] = {
        {"refused", [](auto& c) { c.state(NetworkConnection::State::waiting, NetworkError::posix(ECONNREFUSED)); },
         {Failure::Kind::unreachable, "connection refused"}},
        {"closed before a byte", [](auto& c) { c.deliver("", true); }, {Failure::Kind::unreachable, "closed"}},
        {"closed mid-reply", [](auto& c) { c.deliver("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab", true); },
         {Failure::Kind::badReply, {}}},
        {"status after reason", [](auto& c) { c.deliver("HTTP/1.1 OK 200\r\n\r\n", true); },
         {Failure::Kind::badReply, {}}},
        {"reply too large",
         [](auto& c) { c.deliver("HTTP/1.1 200 OK\r\n\r\n" + std::string(BuildboticsHTTP::replyLimit, 'x')); },
         {Failure::Kind::tooLarge, {}}},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.name);
        Exchange x;
        auto& c = x.send(e, Request{"GET", "/api/config/load"});
        c.state(NetworkConnection::State::ready);
        x.queue.runPending();
        row.act(c);
        x.queue.runPending();
        ASSERT_EQ(x.results.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<Failure>(x.results[0]));
        EXPECT_EQ(std::get<Failure>(x.results[0]), row.failure);
    }
}

TEST(BuildboticsHTTPExchange, TimeOutAndReplyRaceDeliverOnce) {
    const BuildboticsEndpoint e{"cnc", 80, false};
    Exchange x;
    Request r{"GET", "/api/config/load"};
    r.timeout = 5;
    auto& c = x.send(e, r);
    c.state(NetworkConnection::State::ready);
    x.queue.runPending();
    // The reply is delivered but not yet handled when the time-out fires.
    ASSERT_TRUE(c.deliver("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    x.queue.advance(5.0);
    x.queue.runPending();
    x.queue.advance(10);
    ASSERT_EQ(x.results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Reply>(x.results[0]));

    Exchange silent;
    auto& s = silent.send(e, r);
    s.state(NetworkConnection::State::ready);
    silent.queue.advance(5.01);
    ASSERT_EQ(silent.results.size(), 1u);
    EXPECT_EQ(std::get<Failure>(silent.results[0]).reason(), "no answer in time");
    EXPECT_FALSE(s.deliver("HTTP/1.1 200 OK\r\n\r\n", true));
    silent.queue.runPending();
    EXPECT_EQ(silent.results.size(), 1u);
}

// A cancelled request hands nothing to its queue: neither a reply still to come
// nor one already read and waiting there, nor its time-out.
TEST(BuildboticsHTTPExchange, ACancelledRequestDeliversNothing) {
    const BuildboticsEndpoint e{"cnc", 80, false};
    Request r{"GET", "/api/config/load"};
    r.timeout = 5;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    for (const bool replied : {false, true}) {
        SCOPED_TRACE(replied ? "reply read, not yet handed over" : "reply still to come");
        Exchange x;
        ManualTaskQueue deliver{"com.quarn.buildbotics.deliver"};
        const BuildboticsHTTP::Cancel cancel =
            BuildboticsHTTP::request(x.network, deliver, e, r, [&x](Result res) { x.results.push_back(res); });
        x.queue.runPending();
        auto& c = *x.network.last();
        c.state(NetworkConnection::State::ready);
        x.queue.runPending();
        if (replied) {
            ASSERT_TRUE(c.deliver(reply));
            x.queue.runPending();
            ASSERT_EQ(deliver.pendingTasks(), 1u); // read: the completion waits on its queue
        }
        ASSERT_TRUE(cancel);
        cancel();
        EXPECT_EQ(c.cancels, 1);
        EXPECT_FALSE(c.deliver(reply, true));
        x.queue.advance(10);
        deliver.runPending();
        EXPECT_TRUE(x.results.empty());
        cancel(); // again, and after its end: nothing
        x.queue.runPending();
        deliver.runPending();
        EXPECT_TRUE(x.results.empty());
    }
}

TEST(BuildboticsHTTPExchange, UploadTimesOutOnlyWhenNothingMoves) {
    const BuildboticsEndpoint e{"cnc", 80, false};
    Exchange x;
    Request r = put("/api/file/a.nc", "application/octet-stream", std::string(200 * 1024, 'G'));
    r.timeout = 120;
    r.idleTimeout = true;
    auto& c = x.send(e, r);
    c.state(NetworkConnection::State::ready);
    x.queue.advance(100);
    // The last slice was taken at 0; a reply at 100 s keeps it alive.
    ASSERT_TRUE(c.deliver("HTTP/1.1 200 OK\r\n"));
    x.queue.advance(100);
    EXPECT_TRUE(x.results.empty()) << "the exchange passed 120 s but bytes moved at 100 s";
    x.queue.advance(30);
    ASSERT_EQ(x.results.size(), 1u);
    EXPECT_EQ(std::get<Failure>(x.results[0]).kind, Failure::Kind::timedOut);
    EXPECT_EQ(c.allSent().size(), BuildboticsHTTP::head(e, r).size() + 200 * 1024);
    EXPECT_EQ(x.network.queueLabels, std::vector<std::string>{"com.quarn.buildbotics.http"});
}

} // namespace
