/*
 * Runs the Qt HTTP transport against real servers on loopback and checks what reaches the caller:
 * bytes, status, kind of failure and its sentence. Most tests queue a scripted reply on a fake
 * server, start a request, and let StreamedReply gather the result on a task queue while the test
 * thread waits. A reply's end has to be awaited before its failure is read, since no failure is
 * also what a running request shows. The later tests add TLS servers with certificates made on the
 * spot, to check pacing and certificate refusal.
 */
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <condition_variable>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>
#include <future>
#include <mutex>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FakeHttpServer.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/TestCertificate.h"

namespace quarn {
namespace {

using testing::FakeHttpServer;

// What one streamed request delivered, gathered on a queue of its own.
class StreamedReply {
  public:
    // A reply comes as two nested streams: the outer one delivers the head together with a second
    // stream of body chunks. Both are consumed on queue_, and what they bring is stored under
    // lock_ for the test thread.
    StreamedReply(HttpTransport& transport, HttpRequest request, TaskQueue& queue) : queue_(queue) {
        outer_.emplace(transport.stream(std::move(request)));
        outer_->consume(
            queue_,
            [this](HttpStreamReply reply) {
                std::lock_guard guard(lock_);
                head_ = reply.head;
                chunks_.emplace(std::move(reply.chunks));
                chunks_->consume(
                    queue_,
                    [this](std::string chunk) {
                        std::lock_guard guard(lock_);
                        body_ += chunk;
                        changed_.notify_all();
                    },
                    [this](std::exception_ptr error) { end(error); });
                changed_.notify_all();
            },
            [this](std::exception_ptr error) {
                // A clean end of the outer stream only means that the head has been handed over;
                // the body may still be running. Without an error here, the end of the chunk
                // stream decides.
                if (error)
                    end(error);
            });
    }
    ~StreamedReply() {
        // Handlers run on the queue: drop the streams there, after any running one.
        std::promise<void> done;
        // Waiting makes this safe only from another thread than queue_'s, and the queue has to
        // outlive this object.
        queue_.post([&] {
            outer_.reset();
            chunks_.reset();
            done.set_value();
        });
        done.get_future().wait();
    }

    // The condition is evaluated with lock_ held, so it reads the fields themselves. Calling
    // body() or status() from inside it would lock the same mutex twice.
    bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), condition);
    }
    bool waitForEnd() {
        return waitFor([this] { return ended_; });
    }
    bool waitForBody(const std::string& text) {
        return waitFor([&] { return body_.find(text) != std::string::npos; });
    }
    // The cancel runs on the queue, between chunk handlers and not beside one, and the call
    // returns once it is done. Before the head has arrived there is no chunk stream and nothing
    // happens.
    void cancelBody() {
        std::promise<void> done;
        queue_.post([&] {
            if (chunks_)
                chunks_->cancel();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Gives 0 until a head has arrived, which no real status equals.
    int status() {
        std::lock_guard guard(lock_);
        return head_ ? head_->status : 0;
    }
    std::optional<HttpResponseHead> head() {
        std::lock_guard guard(lock_);
        return head_;
    }
    std::string body() {
        std::lock_guard guard(lock_);
        return body_;
    }
    // The failure's kind and sentence; none for a clean end.
    std::optional<std::pair<TransportError::Kind, std::string>> failure() {
        std::lock_guard guard(lock_);
        if (!error_)
            return std::nullopt;
        // An exception_ptr can't be inspected directly, so it is thrown again to learn its type.
        // Anything but a TransportError is reported as other with a marked text, so a comparison
        // with an expected sentence fails visibly.
        try {
            std::rethrow_exception(error_);
        } catch (const TransportError& e) {
            return std::pair(e.kind(), std::string(e.what()));
        } catch (const std::exception& e) {
            return std::pair(TransportError::Kind::other, "not a transport error: " + std::string(e.what()));
        }
    }

  private:
    // Reached from either stream. A null error is the clean end, so ended_ is kept apart from
    // error_.
    void end(std::exception_ptr error) {
        std::lock_guard guard(lock_);
        ended_ = true;
        error_ = error;
        changed_.notify_all();
    }

    TaskQueue& queue_;
    std::mutex lock_;
    std::condition_variable changed_;
    // After construction both streams are touched on queue_ alone; the test thread reaches them by
    // posting.
    std::optional<AsyncStream<HttpStreamReply>> outer_;
    std::optional<AsyncStream<std::string>> chunks_;
    std::optional<HttpResponseHead> head_;
    std::string body_;
    bool ended_ = false;
    std::exception_ptr error_;
};

class QtHttpTransportTest : public ::testing::Test {
  protected:
    // Declared first and so destroyed last: the transport and the server go while the queue still
    // runs.
    QtTaskQueue queue_{"com.quarn.test.http"};
    QtHttpTransport transport_;
    FakeHttpServer server_;

    // The three headers have a fixed order, which the first test looks for on the wire. The
    // timeout is in seconds and limits how long the transport waits without new data.
    HttpRequest post(const std::string& body, double timeout = 10) {
        HttpRequest request;
        request.url = server_.url("/v1/chat/completions");
        request.method = "POST";
        request.headers = {
            {"Content-Type", "application/json"}, {"Authorization", "Bearer k-1"}, {"X-Order", "2"}};
        request.body = body;
        request.timeout = timeout;
        return request;
    }
};

TEST_F(QtHttpTransportTest, ChunkedStreamArrivesWholeWithTheRequestAsSent) {
    // "é" is cut between two chunks; the transport passes bytes, not characters.
    server_.enqueue(FakeHttpServer::Reply::chunked(
        200, {"data: {\"t\":\"caf\xC3", "\xA9\"}\r\n\r\n", "data: [DONE]\r\n\r\n"}));
    StreamedReply reply(transport_, post("{\"stream\":true}"), queue_);
    ASSERT_TRUE(reply.waitForEnd());
    EXPECT_EQ(reply.failure(), std::nullopt);
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.body(), "data: {\"t\":\"caf\xC3\xA9\"}\r\n\r\ndata: [DONE]\r\n\r\n");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].body, "{\"stream\":true}");
    const auto& head = requests[0].head;
    const auto type = head.find("Content-Type: application/json"),
               key = head.find("Authorization: Bearer k-1"), order = head.find("X-Order: 2");
    // find gives npos, the largest value, for a header that is missing. Ruling that out for the
    // last one is enough, because type < key < order then fails if either of the others is absent.
    ASSERT_NE(order, std::string::npos);
    EXPECT_LT(type, key);
    EXPECT_LT(key, order);
}

TEST_F(QtHttpTransportTest, StallEndsWithOurIdleTimeOutAfterTheDeliveredBytes) {
    auto stalled = FakeHttpServer::Reply::chunked(200, {"data: 1\n\n", "data: 2\n\n"}, false, false);
    // The server sends both events and then goes quiet with the connection open, so nothing but
    // the client's own 0.3 s limit can end this request.
    stalled.then(FakeHttpServer::Step::Kind::stall);
    server_.enqueue(stalled);
    StreamedReply reply(transport_, post("{}", 0.3), queue_);
    ASSERT_TRUE(reply.waitForEnd());
    // The time-out does not discard what came before it: the two events are delivered first, then
    // the failure.
    EXPECT_EQ(reply.body(), "data: 1\n\ndata: 2\n\n");
    const auto failure = reply.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->first, TransportError::Kind::timedOut);
    EXPECT_EQ(failure->second, "127.0.0.1 took too long to answer. Try again.");
}

TEST_F(QtHttpTransportTest, CancellingTheBodyClosesTheConnection) {
    // The second chunk waits for a release() that this test never makes. The body must therefore
    // hold the first event alone when the cancel arrives.
    server_.enqueue(FakeHttpServer::Reply::chunked(200, {"data: first\n\n", "data: second\n\n"}, true));
    StreamedReply reply(transport_, post("{}"), queue_);
    ASSERT_TRUE(reply.waitForBody("data: first\n\n"));
    reply.cancelBody();
    // Checked from the server's side: dropping the stream inside the client is not enough, the
    // socket itself has to close.
    EXPECT_TRUE(server_.waitForClientClose(2000));
    EXPECT_EQ(reply.body(), "data: first\n\n");
}

TEST_F(QtHttpTransportTest, DropMidStreamIsALostConnectionAfterTheDeliveredBytes) {
    auto dropped = FakeHttpServer::Reply::chunked(200, {"data: one\n\n", "data: two\n\n"}, true, false);
    dropped.then(FakeHttpServer::Step::Kind::waitForRelease).then(FakeHttpServer::Step::Kind::drop);
    server_.enqueue(dropped);
    StreamedReply reply(transport_, post("{}"), queue_);
    ASSERT_TRUE(reply.waitForBody("data: one\n\n"));
    // The first release lets the second event out, and the next one lets the script go on to the
    // drop. Waiting for the second event in between matters, since a reset can throw away bytes
    // the client has not read yet.
    server_.release();
    ASSERT_TRUE(reply.waitForBody("data: two\n\n"));
    server_.release();
    ASSERT_TRUE(reply.waitForEnd());
    EXPECT_EQ(reply.body(), "data: one\n\ndata: two\n\n");
    const auto failure = reply.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->first, TransportError::Kind::connectionLost) << failure->second;
    EXPECT_EQ(failure->second,
              "The connection to 127.0.0.1 was lost before the reply was complete. Try again.");
    EXPECT_EQ(server_.requests().size(), 1u) << "a dropped request is never sent again";
}

// Qt hides an HTTP/1.1 body's chunks, and may report one cut by a reset as
// complete; the head says so. A body of a stated length is counted instead.
TEST_F(QtHttpTransportTest, ABodyOfAStatedLengthCutShortIsALostConnection) {
    FakeHttpServer::Reply cut;
    // The head promises 100 bytes and 5 are sent, so the transport can tell by counting that 95
    // are missing.
    cut.steps.push_back({FakeHttpServer::Step::Kind::send,
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"a\":"});
    cut.then(FakeHttpServer::Step::Kind::waitForRelease).then(FakeHttpServer::Step::Kind::drop);
    server_.enqueue(cut);
    StreamedReply reply(transport_, post("{}"), queue_);
    ASSERT_TRUE(reply.waitForBody("{\"a\":"));
    ASSERT_TRUE(reply.head());
    EXPECT_FALSE(reply.head()->endUnconfirmed);
    server_.release();
    ASSERT_TRUE(reply.waitForEnd());
    const auto failure = reply.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->first, TransportError::Kind::connectionLost) << failure->second;

    server_.enqueue(FakeHttpServer::Reply::whole(200, "{\"a\":1}"));
    StreamedReply whole(transport_, post("{}"), queue_);
    ASSERT_TRUE(whole.waitForEnd());
    EXPECT_EQ(whole.failure(), std::nullopt);
    // A full body of stated length ends cleanly and the length confirms it, so the flag stays
    // false.
    EXPECT_FALSE(whole.head()->endUnconfirmed);

    server_.enqueue(FakeHttpServer::Reply::chunked(200, {"data: 1\n\n"}));
    StreamedReply chunked(transport_, post("{}"), queue_);
    ASSERT_TRUE(chunked.waitForEnd());
    EXPECT_EQ(chunked.failure(), std::nullopt);
    // The chunked reply also ends without an error, but its head warns the reader that a cut could
    // have looked the same. A caller then has to find the end in the content, such as a closing
    // event.
    EXPECT_TRUE(chunked.head()->endUnconfirmed);
}

TEST_F(QtHttpTransportTest, ErrorStatusIsAReplyWithItsBody) {
    const std::string page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    // Queued twice because the page is fetched twice, once as a stream and once whole through
    // send().
    server_.enqueue(FakeHttpServer::Reply::whole(502, page, "text/html"));
    server_.enqueue(FakeHttpServer::Reply::whole(502, page, "text/html"));
    StreamedReply reply(transport_, post("{}"), queue_);
    ASSERT_TRUE(reply.waitForEnd());
    EXPECT_EQ(reply.failure(), std::nullopt);
    EXPECT_EQ(reply.status(), 502);
    EXPECT_EQ(reply.body(), page);

    std::promise<std::pair<int, std::string>> whole;
    auto stream = transport_.send(post("{}"));
    stream.consume(
        queue_,
        [&](HttpResponse r) {
            whole.set_value({r.head.status, r.body});
        },
        [&](std::exception_ptr error) {
            // On success the end arrives with a null error after the reply has filled the promise.
            // Setting it a second time would throw, so only a real error is passed on.
            if (error)
                whole.set_exception(error);
        });
    auto future = whole.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::pair(502, page));
}

// A whole reply gathered on `queue`, the call made from whatever thread runs this.
std::pair<std::optional<HttpResponse>, std::exception_ptr> sendAndWait(HttpTransport& transport, HttpRequest request,
                                                                       TaskQueue& queue) {
    // The reply is only stored when it arrives, and the promise is filled at the end of the
    // stream. The caller thus gets the reply and the final error together, and a null error means
    // success.
    std::promise<std::pair<std::optional<HttpResponse>, std::exception_ptr>> done;
    std::optional<HttpResponse> got;
    auto stream = transport.send(std::move(request));
    const std::string label = queue.label();
    stream.consume(
        queue, [&](HttpResponse r) { got = std::move(r); },
        [&](std::exception_ptr error) { done.set_value({std::move(got), error}); });
    auto future = done.get_future();
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return {std::nullopt, std::make_exception_ptr(std::runtime_error("no end"))};
    return future.get();
}

TEST_F(QtHttpTransportTest, FileBodiesRepliesIntoFilesAndPerRequestCaps) {
    namespace fs = std::filesystem;
    const ScratchFolder scratch("qt-http-files");
    const fs::path dir = scratch.path();
    fs::create_directories(dir);
    // 300,000 bytes are far more than one socket read brings, so the upload has to arrive in
    // several pieces and still match.
    const std::string sent(300'000, 'q');
    std::ofstream(dir / "up.bin", std::ios::binary) << sent;

    // The upload streams from its file; the reply lands in another, from a call on a thread of its own.
    server_.enqueue(FakeHttpServer::Reply::whole(200, "stored body", "application/octet-stream"));
    HttpRequest put;
    put.url = server_.url("/bucket/key");
    put.method = "PUT";
    put.bodyFile = (dir / "up.bin").string();
    put.saveTo = (dir / "down.bin").string();
    put.noCache = true;
    std::pair<std::optional<HttpResponse>, std::exception_ptr> result;
    // Joined at once, so the references in the lambda stay valid. The point is that send() is
    // called from a plain thread that belongs neither to the transport nor to the queue.
    std::thread([&] { result = sendAndWait(transport_, put, queue_); }).join();
    ASSERT_FALSE(result.second);
    ASSERT_TRUE(result.first);
    EXPECT_EQ(result.first->head.status, 200);
    // With saveTo set the content goes to the file, and the body in memory stays empty.
    EXPECT_EQ(result.first->body, "");
    std::ifstream saved(dir / "down.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "stored body");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].body, sent);

    // One byte past the request's own cap ends it as too large, and its file goes.
    server_.enqueue(FakeHttpServer::Reply::whole(200, std::string(1001, 'x'), "application/octet-stream"));
    HttpRequest capped;
    capped.url = server_.url("/big");
    // The server sends 1001 bytes against a cap of 1000, the smallest excess there is.
    capped.maxReplyBytes = 1000;
    capped.saveTo = (dir / "big.bin").string();
    const auto over = sendAndWait(transport_, capped, queue_);
    ASSERT_TRUE(over.second);
    try {
        std::rethrow_exception(over.second);
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::tooLarge) << e.what();
    }
    // A part of a reply must not stay behind, where it could be taken for a complete download.
    EXPECT_FALSE(fs::exists(dir / "big.bin"));

    // A file that can't be read fails before anything is sent.
    HttpRequest missing;
    missing.url = server_.url("/none");
    missing.method = "PUT";
    missing.bodyFile = (dir / "absent.bin").string();
    const auto unread = sendAndWait(transport_, missing, queue_);
    EXPECT_TRUE(unread.second);
    // The two requests are the upload and the capped one. A third would mean that the PUT went out
    // although its file could not be opened.
    EXPECT_EQ(server_.requests().size(), 2u);
}

std::string redirectTo(const std::string& location, int status = 302) {
    // Content-Length: 0 completes the reply at the blank line, so the client need not wait for a
    // body or a close before it follows.
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// A request with a key, one other than GET or HEAD, or one that asks for it
// follows a redirect only within its origin; any other follows Qt's
// no-less-safe rule, so to another port as well.
TEST_F(QtHttpTransportTest, BoundRequestsFollowRedirectsOnlyWithinTheirOrigin) {
    // The same address on another port, which already makes it another origin.
    FakeHttpServer elsewhere;
    // bound sets the request's own flag, sameOrigin picks the target, and followed is the expected
    // outcome. methodThere is looked at only in rows that are followed.
    struct Row {
        const char* name;
        HttpHeaders headers;
        std::string method;
        int status;
        bool bound;
        bool sameOrigin;
        bool followed;
        std::string methodThere;
    };
    const std::vector<Row> rows = {
        {"authorization elsewhere", {{"Authorization", "Bearer k"}}, "GET", 302, false, false, false, ""},
        {"x-api-key elsewhere", {{"x-api-key", "k"}}, "GET", 302, false, false, false, ""},
        {"x-goog-api-key elsewhere", {{"X-Goog-Api-Key", "k"}}, "GET", 302, false, false, false, ""},
        {"authorization same origin", {{"Authorization", "Bearer k"}}, "GET", 302, false, true, true, "GET"},
        {"no key elsewhere", {{"Accept", "*/*"}}, "GET", 302, false, false, true, "GET"},
        {"bound GET elsewhere", {{"Accept", "*/*"}}, "GET", 301, true, false, false, ""},
        {"bound GET same origin", {{"Accept", "*/*"}}, "GET", 308, true, true, true, "GET"},
        {"POST elsewhere on 307", {{"Accept", "*/*"}}, "POST", 307, false, false, false, ""},
        {"POST elsewhere on 308", {{"Accept", "*/*"}}, "POST", 308, false, false, false, ""},
        {"POST elsewhere on 302", {{"Accept", "*/*"}}, "POST", 302, false, false, false, ""},
        {"PUT elsewhere on 307", {{"Accept", "*/*"}}, "PUT", 307, false, false, false, ""},
        {"POST same origin on 307", {{"Accept", "*/*"}}, "POST", 307, false, true, true, "POST"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHttpServer& target = row.sameOrigin ? server_ : elsewhere;
        // Both servers serve all rows and keep their request lists, so each row is judged by what
        // it adds to these counts.
        const std::size_t targetBefore = target.requests().size();
        const std::size_t elsewhereBefore = elsewhere.requests().size();
        FakeHttpServer::Reply moved;
        moved.steps.push_back({FakeHttpServer::Step::Kind::send, redirectTo(target.url("/moved"), row.status)});
        server_.enqueue(moved);
        // Queued only where the redirect should be followed. A reply nobody fetched would stay in
        // the queue and answer a request of a later row.
        if (row.followed) target.enqueue(FakeHttpServer::Reply::whole(200, "{\"ok\":true}"));
        HttpRequest request;
        request.url = server_.url("/start");
        request.method = row.method;
        // The body carries a password, so a wrongly followed redirect would hand content to the
        // other server and not just a bare request.
        if (row.method != "GET") request.body = "{\"password\":\"pw\"}";
        request.headers = row.headers;
        request.sameOriginRedirectsOnly = row.bound;
        StreamedReply reply(transport_, request, queue_);
        ASSERT_TRUE(reply.waitForEnd());
        if (row.followed) {
            EXPECT_EQ(reply.failure(), std::nullopt);
            EXPECT_EQ(reply.body(), "{\"ok\":true}");
            // Within one origin the same server sees both /start and /moved, hence 2. Otherwise
            // the target sees only the second request, hence 1.
            ASSERT_EQ(target.requests().size(), targetBefore + (row.sameOrigin ? 2 : 1));
            EXPECT_EQ(target.requests().back().method, row.methodThere);
        } else {
            const auto failure = reply.failure();
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->first, TransportError::Kind::other);
            EXPECT_EQ(failure->second,
                      "The request to 127.0.0.1 failed: a redirect to another site was refused.");
            EXPECT_EQ(elsewhere.requests().size(), elsewhereBefore) << "nothing reaches the other site";
        }
    }
}

// A TLS server on its own thread that offers HTTP/2 first and, over HTTP/1.1,
// writes one long chunked reply as fast as the client takes it, keeping
// little in its own buffers so that what it wrote shows what the client read.
class TlsFloodServer {
  public:
    TlsFloodServer(const loopback::TestCertificate& certificate, std::string piece, std::size_t pieces)
        : piece_(std::move(piece)), pieces_(pieces) {
        std::promise<void> listening;
        // A QObject belongs to the thread that creates it, and its signals are served by that
        // thread's event loop. The server is therefore made on the queue, and the constructor
        // waits until the port is known, since url() needs it.
        thread_.post([&] {
            server_ = new QSslServer;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(QSslCertificate::fromData(QByteArray::fromStdString(certificate.pem)).value(0));
            tls.setPrivateKey(
                QSslKey(QByteArray::fromStdString(loopback::TestCertificate::read(certificate.key)), QSsl::Ec));
            // A client that offers h2 as well would end up on HTTP/2, which serve() detects. Only
            // a client that keeps to HTTP/1.1 gets the long reply.
            tls.setAllowedNextProtocols({"h2", "http/1.1"});
            server_->setSslConfiguration(tls);
            QObject::connect(server_, &QSslServer::pendingConnectionAvailable, server_, [this] {
                while (server_->hasPendingConnections())
                    serve(static_cast<QSslSocket*>(server_->nextPendingConnection()));
            });
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
            listening.set_value();
        });
        listening.get_future().wait();
    }
    ~TlsFloodServer() {
        std::promise<void> stopped;
        thread_.post([&] {
            // Deleted on its own thread, as Qt requires for an object with live sockets. Its
            // accepted sockets are its children and go with it.
            delete server_;
            stopped.set_value();
        });
        stopped.get_future().wait();
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/v1/chat/completions"; }
    // Body bytes that left the server's own buffer.
    std::size_t sentBytes() const { return sent_; }
    bool sawHttp2() const { return http2_; }
    // `changed` runs on the server's thread after each write.
    void whenSendChanges(std::function<void()> changed) {
        const std::lock_guard guard(lock_);
        changed_ = std::move(changed);
    }

  private:
    void serve(QSslSocket* socket) {
        // A small kernel buffer limits how much can leave this side unread and still be counted as
        // sent.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        auto request = std::make_shared<QByteArray>();
        // Shared by both handlers of this socket. Empty means that no head has gone out yet, which
        // differs from 0 pieces written.
        auto written = std::make_shared<std::optional<std::size_t>>(); // pieces, once the head went
        const auto topUp = [this, socket, written] {
            if (!*written) return;
            // Tops up to about 64 KiB of unsent data and then stops, so a slow client leaves the
            // rest of the pieces unqueued.
            while (socket->bytesToWrite() < 64 * 1024 && **written < pieces_) {
                // Each chunk starts with its size in hexadecimal: a piece of 65,536 bytes is
                // announced as "10000".
                const QByteArray chunk = QByteArray::number(qulonglong(piece_.size()), 16) + "\r\n" +
                                         QByteArray::fromStdString(piece_) + "\r\n";
                // The count goes up before the comparison, so the last piece, and no other,
                // carries the closing zero-size chunk.
                socket->write(++**written == pieces_ ? chunk + "0\r\n\r\n" : chunk);
            }
            const std::size_t queued = **written * piece_.size();
            // The socket's backlog includes head and chunk framing, so it can exceed the body
            // bytes queued. One piece of 65,536 bytes with 65,545 still unsent would wrap below
            // zero; min makes it 0.
            sent_ = queued - std::min(queued, std::size_t(socket->bytesToWrite()));
            std::function<void()> changed;
            {
                // The callback is copied under the lock and called without it, so that it can take
                // locks of its own without holding this one.
                const std::lock_guard guard(lock_);
                changed = changed_;
            }
            if (changed)
                changed();
        };
        // Each time encrypted bytes leave, there is room for more. This signal drives the whole
        // reply after the first top-up.
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, topUp);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, request, written, topUp] {
            *request += socket->readAll();
            // These are the opening bytes of an HTTP/2 connection. The flag is what the test looks
            // at, and the socket is closed because no HTTP/2 is spoken here.
            if (request->startsWith("PRI * HTTP/2.0")) {
                http2_ = true;
                socket->disconnectFromHost();
                return;
            }
            // A request may come in several reads, so the reply waits for the blank line. Once it
            // has started, further input, such as the rest of the body, must not start it again.
            if (*written || !request->contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
            *written = 0;
            topUp();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::string piece_;
    std::size_t pieces_;
    QtTaskQueue thread_{"com.quarn.test.tls"};
    QSslServer* server_ = nullptr;
    // Written on the server's thread and read from the test's, as are the two values below, hence
    // the atomics.
    std::atomic<std::uint16_t> port_ = 0;
    std::atomic<std::size_t> sent_ = 0;
    std::atomic<bool> http2_ = false;
    std::mutex lock_;
    std::function<void()> changed_;
};

// A reader that takes nothing holds the server back, over plain HTTP and
// over TLS (where Qt would pick HTTP/2, whose window Qt opens whatever was
// read); once it reads, the whole body comes, in order. What the server sent
// is looked at once the transport waits for the reader and the server's send
// waits for the client, or once it all went, never after a set time.
TEST(QtHttpTransport, AStreamedBodyGoesAtItsReadersPace) {
    const std::string piece(64 * 1024, 'p');
    const std::size_t pieces = 256; // 16 MiB
    const loopback::TestCertificate certificate("IP:127.0.0.1");
    ASSERT_FALSE(certificate.pem.empty()) << "openssl could not make a certificate";
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        std::mutex lock;
        std::condition_variable changed;
        bool readerHeld = false;
        // Taking the lock for a moment before notifying closes a gap: the byte counts change
        // outside it, so a change between the waiter's check and its sleep would otherwise go
        // unnoticed.
        const auto wake = [&] {
            { const std::lock_guard guard(lock); }
            changed.notify_all();
        };
        FakeHttpServer plain;
        std::optional<TlsFloodServer> secure;
        HttpRequest request;
        if (tls) {
            secure.emplace(certificate, piece, pieces);
            request.url = secure->url();
        } else {
            // Keeps the kernel's share small, as on the TLS side; otherwise much of the body could
            // count as sent without the client reading it.
            plain.setSendBuffer(64 * 1024);
            plain.enqueue(FakeHttpServer::Reply::chunked(200, std::vector<std::string>(pieces, piece)));
            request.url = plain.url("/v1/chat/completions");
        }
        const auto sent = [&] { return tls ? secure->sentBytes() : plain.sentBytes(); };
        // Qt's socket tells nothing when the kernel refuses more: over TLS the
        // transport's held reading is the only sign, over plain HTTP the
        // server's blocked send too. The TLS server counts what left it only
        // when its socket next says so, which can come after the client holds
        // the bytes: its count is waited for.
        const auto serverWaits = [&] { return tls ? sent() > 0 : plain.sendWaiting(); };
        if (tls)
            secure->whenSendChanges(wake);
        else
            plain.whenSendChanges(wake);
        request.method = "POST";
        request.body = "{}";
        QtHttpTransport transport(certificate.pem);
        // Runs when the transport stops reading because its consumer is behind. The flag is set
        // under the lock, as the wait below reads it there.
        transport.whenReadingWaits([&] {
            {
                const std::lock_guard guard(lock);
                readerHeld = true;
            }
            changed.notify_all();
        });
        QtTaskQueue reader("com.quarn.test.reader");
        std::promise<void> go;
        // This task occupies the reader's queue until go is set. The handlers of the reply line up
        // behind it, so nothing of the body is taken in the meantime.
        reader.post([ready = go.get_future().share()] { ready.wait(); });
        std::optional<StreamedReply> reply;
        reply.emplace(transport, request, reader);
        std::size_t held = 0;
        {
            // A failed wait must not leave the test here, so it is an EXPECT. The reply's
            // destructor waits for the reader's queue, which is blocked until go is set further
            // down.
            std::unique_lock guard(lock);
            // The time only ends a stuck wait.
            EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] {
                // The second half covers a transport that doesn't hold back: the whole body is
                // then sent, the wait ends at once, and the limit on held fails with a number to
                // show.
                return (readerHeld && serverWaits()) || sent() >= pieces * piece.size();
            }));
            // Taken before the reader is let go, so it is the amount sent while nothing was read.
            held = sent();
        }
        go.set_value();
        ASSERT_TRUE(reply->waitForEnd());
        EXPECT_EQ(reply->failure(), std::nullopt);
        if (tls) {
            EXPECT_FALSE(secure->sawHttp2());
        }
        EXPECT_GT(held, 0u);
        // The limit is 4 MiB of the 16 MiB body. It leaves room for the buffers along the way, but
        // not for a transport that collects everything.
        EXPECT_LT(held, std::size_t{4} << 20) << "sent while nothing was read, of " << pieces * piece.size();
        EXPECT_EQ(reply->body().size(), pieces * piece.size());
        EXPECT_EQ(reply->body().find_first_not_of('p'), std::string::npos);
        reply.reset();
    }
}

TEST(QtHttpTransport, ATransferStillRunningEndsAsCancelledWhenTheTransportGoes) {
    FakeHttpServer server;
    auto stalled = FakeHttpServer::Reply::chunked(200, {"data: 1\n\n"}, false, false);
    stalled.then(FakeHttpServer::Step::Kind::stall);
    server.enqueue(stalled);
    QtTaskQueue queue("com.quarn.test.http");
    // Held by pointer so that the transport can be destroyed while the reply and its queue live
    // on.
    auto transport = std::make_unique<QtHttpTransport>();
    HttpRequest request;
    request.url = server.url("/");
    StreamedReply reply(*transport, request, queue);
    ASSERT_TRUE(reply.waitForBody("data: 1\n\n"));
    transport.reset();
    // The consumer has to hear of the end even though the transport is gone. Without that, whoever
    // waits for this reply would wait forever.
    ASSERT_TRUE(reply.waitForEnd());
    const auto failure = reply.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->first, TransportError::Kind::cancelled);
}

TEST(QtHttpTransport, RefusedConnectionNamesTheHost) {
    QtTaskQueue queue("com.quarn.test.http");
    QtHttpTransport transport;
    HttpRequest request;
    // The port was just bound and closed again, so the connection is refused straight away and no
    // time-out is involved.
    request.url = "http://127.0.0.1:" + std::to_string(loopback::closedPort()) + "/";
    StreamedReply reply(transport, request, queue);
    ASSERT_TRUE(reply.waitForEnd());
    const auto failure = reply.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->first, TransportError::Kind::cannotConnect);
    EXPECT_EQ(failure->second, "Couldn't reach 127.0.0.1. Check the internet connection and try again.");
}

// A refused certificate sends nothing and says why: its own fault, as the
// controller's connection says it.
TEST(QtHttpTransport, UnverifiedCertificateSendsNothingAndSaysWhy) {
    // The first three rows have one fault each. The last has two, and fixes which is named: the
    // missing trust comes before the expiry.
    const struct {
        const char* name;
        const char* subjectAltName;
        bool trusted, expired;
        const char* why;
    } rows[] = {
        {"not trusted", "IP:127.0.0.1", false, false, "its certificate isn't one this computer trusts"},
        {"trusted, for another host", "DNS:cnc.example", true, false, "its certificate is for another host"},
        {"trusted, expired", "IP:127.0.0.1", true, true, "its certificate has expired"},
        {"not trusted and expired", "IP:127.0.0.1", false, true,
         "its certificate isn't one this computer trusts"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const loopback::TestCertificate certificate(row.subjectAltName, row.expired);
        ASSERT_FALSE(certificate.pem.empty()) << "openssl could not make a certificate";
        QtTaskQueue serverQueue("com.quarn.test.tls");
        QSslServer* server = nullptr;
        std::atomic<std::uint16_t> port = 0;
        // The socket handlers run on the server's thread and share the text and its lock by
        // shared_ptr, so both stay alive as long as a handler needs them.
        auto received = std::make_shared<std::string>();
        auto receivedLock = std::make_shared<std::mutex>();
        std::promise<void> listening;
        serverQueue.post([&] {
            server = new QSslServer;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(
                QSslCertificate::fromData(QByteArray::fromStdString(certificate.pem)).value(0));
            tls.setPrivateKey(QSslKey(
                QByteArray::fromStdString(loopback::TestCertificate::read(certificate.key)), QSsl::Ec));
            server->setSslConfiguration(tls);
            QObject::connect(server, &QSslServer::pendingConnectionAvailable, server,
                             [server, received, receivedLock] {
                                 while (server->hasPendingConnections()) {
                                     auto* socket = static_cast<QSslSocket*>(server->nextPendingConnection());
                                     QObject::connect(socket, &QSslSocket::readyRead, socket,
                                                      [socket, received, receivedLock] {
                                                          std::lock_guard guard(*receivedLock);
                                                          *received += socket->readAll().toStdString();
                                                      });
                                 }
                             });
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
            listening.set_value();
        });
        listening.get_future().wait();

        QtTaskQueue queue("com.quarn.test.http");
        // Rows marked trusted hand the server's own certificate to the transport as one to accept.
        // What is left to refuse is then the host name or the date.
        QtHttpTransport transport(row.trusted ? certificate.pem : std::string());
        HttpRequest request;
        request.url = "https://127.0.0.1:" + std::to_string(port.load()) + "/v1/chat/completions";
        request.method = "POST";
        // The key in the header and the prompt in the body are two separate markers, both searched
        // for at the end.
        request.headers = {{"Authorization", "Bearer secret-key"}};
        request.body = "{\"secret\":\"prompt text\"}";
        StreamedReply reply(transport, request, queue);
        ASSERT_TRUE(reply.waitForEnd());
        const auto failure = reply.failure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->first, TransportError::Kind::tls) << failure->second;
        EXPECT_EQ(failure->second, "The secure connection to 127.0.0.1 couldn't be verified (" +
                                       std::string(row.why) + "), so nothing was sent.");
        std::promise<void> stopped;
        // The server is deleted on its thread before the text is examined, so no handler can add
        // to it afterwards.
        serverQueue.post([&] {
            delete server;
            stopped.set_value();
        });
        stopped.get_future().wait();
        std::lock_guard guard(*receivedLock);
        // The client's word that nothing was sent is compared with what the server could decrypt.
        EXPECT_EQ(received->find("prompt text"), std::string::npos);
        EXPECT_EQ(received->find("secret-key"), std::string::npos);
    }
}

} // namespace
} // namespace quarn
