// The WebSocket transport alone, against Qt's own WebSocket server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include "TestCertificate.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnPlatform/Network/QtWebSocketTransport.h"
#include "QuarnPlatform/Tasks/QtHandOff.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;

namespace {

// Every report of the server or of the transport wakes `eventually`, which
// looks at `done` again then, for up to `seconds`.
struct Wakes {
    // One mutex serves every wait, while the reported values stay under the locks of SocketServer
    // and Heard. The order is this lock first, then theirs.
    std::mutex lock;
    std::condition_variable changed;
};
Wakes& wakes() {
    static Wakes w;
    return w;
}
// Called with the reporter's own lock released: `done` takes it under ours.
void wake() {
    // Nothing is written under this lock, yet it must be taken: a report landing after `done` said
    // false but before the wait began would otherwise notify nobody, and `eventually` could sleep
    // until its time ran out. Calling this with the reporter's lock held would reverse the lock
    // order and could deadlock.
    std::lock_guard g(wakes().lock);
    wakes().changed.notify_all();
}
// Gives the last answer of `done`, so a timeout returns false unless the condition holds at that
// final look. `done` must not call wake(), which takes the same non-recursive mutex.
bool eventually(const std::function<bool()>& done, double seconds = 5) {
    std::unique_lock g(wakes().lock);
    return wakes().changed.wait_for(g, std::chrono::duration<double>(seconds), done);
}

QByteArray fileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A WebSocket server on 127.0.0.1 with a thread of its own; it serves one client at
// a time, over TLS with the given certificate.
class SocketServer {
  public:
    // The server is created inside onThread because a QObject belongs to the thread that makes it
    // and needs that thread's event loop. port_ is written there without a lock and read by port()
    // and url(), so this relies on the work being finished when onThread returns.
    explicit SocketServer(const loopback::TestCertificate* tls = nullptr) : secure_(tls != nullptr) {
        context_.moveToThread(&thread_);
        thread_.start();
        onThread([this, tls] {
            server_ = new QWebSocketServer(QStringLiteral("loopback"),
                                           tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode);
            if (tls) {
                QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
                ssl.setLocalCertificate(QSslCertificate(fileBytes(tls->certificate)));
                // QSslKey has to be told the algorithm: the file must hold an elliptic-curve key,
                // as another kind would load as a null key.
                ssl.setPrivateKey(QSslKey(fileBytes(tls->key), QSsl::Ec));
                server_->setSslConfiguration(ssl);
            }
            // Port 0 lets the system pick a free one, so serverPort() has the real number only
            // after listen().
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
            QObject::connect(server_, &QWebSocketServer::newConnection, server_, [this] {
                QWebSocket* peer = server_->nextPendingConnection();
                {
                    std::lock_guard guard(lock_);
                    peer_ = peer;
                    authorization_ = peer->request().rawHeader("Authorization").toStdString();
                }
                wake();
                QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [this](const QString& text) {
                    {
                        std::lock_guard g(lock_);
                        received_.push_back(text.toStdString());
                    }
                    wake();
                });
                // Qt raises this when the client answers a ping, so the payloads collected here
                // show which of the server's pings were answered.
                QObject::connect(peer, &QWebSocket::pong, peer, [this](quint64, const QByteArray& payload) {
                    {
                        std::lock_guard g(lock_);
                        pongs_.push_back(payload.toStdString());
                    }
                    wake();
                });
            });
        });
    }
    ~SocketServer() {
        // Both objects must be deleted on the thread they live on, before finish() ends it. The
        // peer goes first: as the server's child it would be deleted along with the server,
        // leaving peer_ dangling for a second delete.
        onThread([this] {
            delete peer_;
            delete server_;
        });
        QtHandOffContext::finish(&thread_);
    }

    std::uint16_t port() const { return port_; }
    std::string url() const {
        return std::string(secure_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + "/websocket";
    }
    // True means the server has taken the connection; the transport may not have reported `opened`
    // yet. peer_ isn't reset, so this stays true after the client has gone.
    bool waitForPeer() {
        return eventually([this] {
            std::lock_guard guard(lock_);
            return peer_ != nullptr;
        });
    }
    // Runs `work` with the client's socket on the server's thread.
    void withPeer(std::function<void(QWebSocket&)> work) {
        // peer_ is read without lock_ here because it is written only on this same thread. With no
        // client yet the work is silently skipped, so call waitForPeer() first.
        onThread([this, work = std::move(work)] {
            if (peer_) work(*peer_);
        });
    }
    std::vector<std::string> received() {
        std::lock_guard guard(lock_);
        return received_;
    }
    std::vector<std::string> pongs() {
        std::lock_guard guard(lock_);
        return pongs_;
    }
    std::string authorization() {
        std::lock_guard guard(lock_);
        return authorization_;
    }

  private:
    void onThread(std::function<void()> work) {
        context_.run(std::move(work));
    }

    bool secure_;
    QThread thread_;
    QtHandOffContext context_;
    QWebSocketServer* server_ = nullptr;
    QWebSocket* peer_ = nullptr;
    std::uint16_t port_ = 0;
    std::mutex lock_;
    std::vector<std::string> received_, pongs_;
    std::string authorization_;
};

// What the transport reported, in order.
struct Heard {
    std::mutex lock;
    int opened = 0;
    std::vector<std::string> messages, pongs;
    struct Close {
        std::optional<int> code;
        bool closeFrame = false;
        std::string error;
    };
    std::vector<Close> closes;

    // The callbacks hold a plain pointer to this Heard, so it has to outlive the transport. The
    // tests declare it before the socket, which is therefore destroyed first.
    WebSocketTransport::Callbacks callbacks() {
        WebSocketTransport::Callbacks cb;
        cb.opened = [this] { note([&] { ++opened; }); };
        cb.message = [this](const std::string& m) { note([&] { messages.push_back(m); }); };
        cb.pong = [this](const std::string& p) { note([&] { pongs.push_back(p); }); };
        cb.closed = [this](std::optional<int> code, bool frame, const std::string& error) {
            note([&] { closes.push_back({code, frame, error}); });
        };
        return cb;
    }
    template <class F> auto read(F f) {
        std::lock_guard g(lock);
        return f();
    }
    template <class F> void note(F f) {
        read(f);
        wake();
    }
};

// 1 MiB, or 1048576 bytes: far above what the tests using it send, so the limit plays no part in
// them.
constexpr std::size_t generousLimit = 1u << 20;

TEST(QtWebSocketTransport, MessagesArriveWholeEmptyOnesAreDroppedAndPingsAreAnswered) {
    SocketServer server;
    QtTaskQueue queue("com.quarn.websocket-test");
    Heard heard;
    QtWebSocketTransport socket;
    socket.open(server.url(), {{"Authorization", "Bearer abc"}, {"Cookie", "bbctrl-sid=abc"}}, generousLimit, queue,
                heard.callbacks());
    // Lines given during the handshake go out once it is done, in order.
    socket.sendText("first");
    ASSERT_TRUE(server.waitForPeer());
    ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.opened; }) == 1; }));
    EXPECT_EQ(server.authorization(), "Bearer abc");
    socket.sendText("second");

    // The length is given because the text holds a zero byte: built from the pointer alone, the
    // string would stop after `b` with 1 byte instead of 3.
    const std::string binary("b\0c", 3);
    server.withPeer([&](QWebSocket& peer) {
        peer.sendTextMessage(QStringLiteral("a"));
        peer.sendBinaryMessage(QByteArray(binary.data(), int(binary.size())));
        peer.sendTextMessage(QString());
        peer.sendBinaryMessage(QByteArray());
        peer.ping("from the server");
        peer.sendTextMessage(QStringLiteral("d \u00e9"));
    });
    // `>=` leaves a surplus message to the exact comparison below: if the empty ones got through,
    // the first three would be `a`, the binary and an empty string.
    ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.messages.size(); }) >= 3; }));
    socket.ping("tavren");
    // This pong also orders the other direction: the server reads the stream in order, so an
    // answer to its own ping sent before `tavren` has been noted by now, and server.pongs() needs
    // no wait.
    ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.pongs.size(); }) == 1; }));
    EXPECT_TRUE(eventually([&] { return server.received().size() == 2; }));

    // U+00E9 arrives as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(heard.read([&] { return heard.messages; }), (std::vector<std::string>{"a", binary, "d \xC3\xA9"}));
    EXPECT_EQ(heard.read([&] { return heard.pongs; }), std::vector<std::string>{"tavren"});
    EXPECT_EQ(server.pongs(), std::vector<std::string>{"from the server"}) << "the server's ping went unanswered";
    EXPECT_EQ(server.received(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(heard.read([&] { return heard.closes.empty(); }));
}

TEST(QtWebSocketTransport, HowTheSocketEndedIsReportedOnce) {
    // close() sends a close frame, so its code 1001 reaches the client; abort() drops the
    // connection without one, which leaves no code and calls for an error text instead.
    const struct {
        const char* name;
        std::function<void(QWebSocket&)> end;
        std::optional<int> code;
        bool closeFrame;
    } rows[] = {
        {"close frame", [](QWebSocket& p) { p.close(QWebSocketProtocol::CloseCodeGoingAway); }, 1001, true},
        {"connection dropped", [](QWebSocket& p) { p.abort(); }, std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SocketServer server;
        QtTaskQueue queue("com.quarn.websocket-test");
        Heard heard;
        QtWebSocketTransport socket;
        socket.open(server.url(), {}, generousLimit, queue, heard.callbacks());
        ASSERT_TRUE(server.waitForPeer());
        ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.opened; }) == 1; }));
        server.withPeer(row.end);
        ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.closes.size(); }) == 1; }));
        // A second report would be a fault with no event to wait for, so it is given time to turn
        // up before the count is checked again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto closes = heard.read([&] { return heard.closes; });
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].code, row.code);
        EXPECT_EQ(closes[0].closeFrame, row.closeFrame);
        // The error must be empty exactly when a close frame came: true equals true for the first
        // row, false equals false for the second.
        EXPECT_EQ(closes[0].error.empty(), row.closeFrame) << closes[0].error;
    }
}

TEST(QtWebSocketTransport, AServerThatIsNotThereEndsWithTheNetworksWords) {
    std::uint16_t port;
    {
        SocketServer gone;
        port = gone.port();
    }
    QtTaskQueue queue("com.quarn.websocket-test");
    Heard heard;
    QtWebSocketTransport socket;
    socket.open("ws://127.0.0.1:" + std::to_string(port) + "/websocket", {}, generousLimit, queue, heard.callbacks());
    ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.closes.size(); }) == 1; }));
    const auto closes = heard.read([&] { return heard.closes; });
    EXPECT_FALSE(closes[0].closeFrame);
    EXPECT_FALSE(closes[0].error.empty());
    EXPECT_EQ(heard.read([&] { return heard.opened; }), 0);
}

TEST(QtWebSocketTransport, AfterCloseNothingMoreIsHeard) {
    SocketServer server;
    QtTaskQueue queue("com.quarn.websocket-test");
    Heard heard;
    QtWebSocketTransport socket;
    auto callbacks = heard.callbacks();
    // The recording callback is copied out before callbacks.message is replaced, so the new one
    // can record through Heard without calling itself.
    auto record = callbacks.message;
    // Closed from the first message's own callback, while the rest are already on their way.
    callbacks.message = [&socket, record](const std::string& m) {
        record(m);
        socket.close();
    };
    socket.open(server.url(), {}, generousLimit, queue, callbacks);
    ASSERT_TRUE(server.waitForPeer());
    server.withPeer([](QWebSocket& peer) {
        // Sent in one batch, messages 1 to 49 follow close behind 0 and can reach the transport
        // before its close() has run; they must still be dropped.
        for (int i = 0; i < 50; ++i) peer.sendTextMessage(QString::number(i));
        peer.flush();
    });
    ASSERT_TRUE(eventually([&] { return !heard.read([&] { return heard.messages.empty(); }); }));
    // This would be a reportable end if the transport were still reporting. As silence is
    // expected, a fixed pause stands in for a wait.
    server.withPeer([](QWebSocket& peer) { peer.close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(heard.read([&] { return heard.messages; }), std::vector<std::string>{"0"});
    EXPECT_TRUE(heard.read([&] { return heard.closes.empty(); }));
}

TEST(QtWebSocketTransport, AMessageOverTheLimitEndsTheSocketUndelivered) {
    SocketServer server;
    QtTaskQueue queue("com.quarn.websocket-test");
    Heard heard;
    QtWebSocketTransport socket;
    socket.open(server.url(), {}, 1024, queue, heard.callbacks());
    ASSERT_TRUE(server.waitForPeer());
    server.withPeer([](QWebSocket& peer) {
        // 1000 ASCII letters are 1000 bytes, under the limit of 1024, and must arrive; 4096 exceed
        // it and must end the socket.
        peer.sendTextMessage(QString(1000, QChar('a')));
        peer.sendTextMessage(QString(4096, QChar('b')));
    });
    ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.closes.size(); }) == 1; }));
    const auto messages = heard.read([&] { return heard.messages; });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string(1000, 'a'));
}

TEST(QtWebSocketTransport, SecureSocketsOpenOnlyToATrustedCertificateAndSayWhyNot) {
    for (const loopback::CertificateCase& row : loopback::certificateCases()) {
        SCOPED_TRACE(row.name);
        loopback::TestCertificate made(row.subjectAltName, row.expired);
        ASSERT_FALSE(made.pem.empty()) << "the test certificate needs the openssl program";
        SocketServer server(&made);
        QtTaskQueue queue("com.quarn.websocket-test");
        Heard heard;
        QtWebSocketTransport socket(row.trusted ? std::optional<std::string>(made.pem) : std::nullopt);
        socket.open(server.url(), {}, generousLimit, queue, heard.callbacks());
        // A null refusal marks a case that must connect; otherwise it is the start of the expected
        // error, which ends with the certificate's fingerprint.
        if (!row.refusal) {
            ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.opened; }) == 1; }));
            server.withPeer([](QWebSocket& peer) { peer.sendTextMessage(QStringLiteral("over tls")); });
            ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.messages.size(); }) == 1; }));
            EXPECT_EQ(heard.read([&] { return heard.messages; }), std::vector<std::string>{"over tls"});
        } else {
            ASSERT_TRUE(eventually([&] { return heard.read([&] { return heard.closes.size(); }) == 1; }));
            const auto closes = heard.read([&] { return heard.closes; });
            EXPECT_EQ(closes[0].error, std::string(row.refusal) + " (SHA-256 " + made.fingerprint + ").");
            EXPECT_EQ(heard.read([&] { return heard.opened; }), 0);
        }
    }
}

} // namespace
