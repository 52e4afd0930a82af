/*
 * Runs one QWebSocket on a thread of its own and reports its events on the caller's queue. open
 * starts the thread, creates the socket there and connects its signals; sendText, ping and the
 * close calls post their work to the same thread. Signals travel the other way through
 * Shared::deliver, which posts to the queue and drops whatever comes after a close. Shared is
 * owned jointly with the queued callbacks, so they can still check it once the transport is gone.
 */
#include "QuarnPlatform/Network/QtWebSocketTransport.h"

#include <algorithm>
#include <mutex>

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QUrl>
#include <QWebSocket>

#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnPlatform/Network/CertificateFaults.h"
#include "QuarnPlatform/Tasks/QtHandOff.h"

namespace quarn {

namespace {

// The refused certificate's fault, named with its fingerprint.
std::string certificateRefusal(const QList<QSslError>& errors, const std::string& host,
                               const QList<QSslCertificate>& trusted) {
    const auto refused = refusedCertificate(errors);
    // With no single certificate to blame, Qt's own words for the first error are used; the list
    // must not be empty, which the sslErrors handler checks.
    if (!refused) return errors.front().errorString().toStdString();
    const std::string fingerprint = refused->digest(QCryptographicHash::Sha256).toHex(':').toUpper().toStdString();
    switch (certificateFault(errors, *refused, trusted)) {
    case CertificateFault::untrusted: return NetworkError::untrusted(fingerprint).description;
    case CertificateFault::otherHost: return NetworkError::otherHost(host, fingerprint).description;
    case CertificateFault::expired: return NetworkError::expired(fingerprint).description;
    // Leaves the switch for the return below it, so the function also returns a text for a value
    // outside the listed cases.
    case CertificateFault::notYetValid: break;
    }
    return NetworkError::notYetValid(fingerprint).description;
}

} // namespace

// What queued callbacks check before running: after close nothing more is heard.
struct QtWebSocketTransport::Shared : std::enable_shared_from_this<Shared> {
    // Guards the fields below: closing threads set closed, the socket's thread records errors and
    // the end, and the queue reads the callbacks.
    std::mutex lock;
    bool closed = false;
    bool ended = false;
    bool closeFrame = false; // Qt reports 1000 when none came, so this is the only witness
    std::optional<std::string> error;
    TaskQueue* queue = nullptr;
    Callbacks callbacks;

    void deliver(std::function<void(const Callbacks&)> call) {
        TaskQueue* q;
        {
            std::lock_guard guard(lock);
            if (closed || !queue) return;
            q = queue;
        }
        q->post([self = shared_from_this(), call = std::move(call)] {
            Callbacks cb;
            {
                std::lock_guard guard(self->lock);
                // Checked a second time because close may come between the posting and the running
                // of this task.
                if (self->closed) return;
                cb = self->callbacks;
            }
            // Called on a copy and without the lock, so a callback may itself call close, which
            // takes this same non-recursive mutex.
            call(cb);
        });
    }
};

QtWebSocketTransport::QtWebSocketTransport(std::optional<std::string> extraCA)
    : shared_(std::make_shared<Shared>()), extraCA_(std::move(extraCA)) {}

QtWebSocketTransport::~QtWebSocketTransport() {
    // Marks the connection closed before the teardown, so that deleting the socket is not reported
    // as an end.
    close();
    if (thread_) {
        // A QObject has to be deleted on the thread it lives in, and the wait keeps this object
        // alive while the work uses its members.
        onThread(
            [this] {
                delete socket_;
                socket_ = nullptr;
                delete context_;
                context_ = nullptr;
            },
            true);
        QtHandOffContext::finish(thread_);
        delete thread_;
    }
}

void QtWebSocketTransport::onThread(std::function<void()> work, bool wait) {
    // Before open there is no thread to run on, so the work is dropped.
    if (!context_) return;
    if (wait)
        context_->run(std::move(work));
    else
        context_->post(std::move(work));
}

void QtWebSocketTransport::open(const std::string& url, const Headers& headers, std::size_t maxMessage,
                                TaskQueue& queue, Callbacks callbacks) {
    // One connection per object: thread_ stays set until the destructor, so a second open does
    // nothing even after the first connection has ended.
    if (thread_) return;
    {
        std::lock_guard guard(shared_->lock);
        // Held by address only, so the queue has to outlive the connection.
        shared_->queue = &queue;
        shared_->callbacks = std::move(callbacks);
    }
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("com.quarn.websocket"));
    context_ = new QtHandOffContext;
    context_->moveToThread(thread_);
    thread_->start();
    onThread(
        [this, url, headers, maxMessage] {
            // Created here and not in the constructor, so that the socket belongs to the network
            // thread.
            socket_ = new QWebSocket;
            socket_->setMaxAllowedIncomingMessageSize(maxMessage);
            socket_->setMaxAllowedIncomingFrameSize(maxMessage);
            if (extraCA_) {
                QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
                // Added to the default authorities, not put in their place.
                ssl.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(*extraCA_)));
                socket_->setSslConfiguration(ssl);
            }
            auto shared = shared_;
            QObject::connect(socket_, &QWebSocket::connected, context_, [this, shared] {
                // Lines sent while the handshake ran go out first, in order.
                for (const auto& line : unsent_) socket_->sendTextMessage(QString::fromStdString(line));
                // unsent_ is touched on this thread alone and needs no lock. It is sent before
                // opened is delivered, so lines sent from that callback follow the earlier ones.
                unsent_.clear();
                shared->deliver([](const Callbacks& cb) {
                    if (cb.opened) cb.opened();
                });
            });
            QObject::connect(socket_, &QWebSocket::textMessageReceived, context_, [shared](const QString& m) {
                shared->deliver([text = m.toStdString()](const Callbacks& cb) {
                    if (cb.message && !text.empty()) cb.message(text);
                });
            });
            QObject::connect(socket_, &QWebSocket::binaryMessageReceived, context_, [shared](const QByteArray& m) {
                // Passed on as raw bytes through the same callback as text; making them valid
                // UTF-8 is left to the receiver.
                shared->deliver([bytes = m.toStdString()](const Callbacks& cb) {
                    if (cb.message && !bytes.empty()) cb.message(bytes);
                });
            });
            QObject::connect(socket_, &QWebSocket::pong, context_, [shared](quint64, const QByteArray& payload) {
                shared->deliver([bytes = payload.toStdString()](const Callbacks& cb) {
                    if (cb.pong) cb.pong(bytes);
                });
            });
            QWebSocket* socket = socket_;
            QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context_, [shared, socket](QAbstractSocket::SocketError) {
                {
                    std::lock_guard guard(shared->lock);
                    // The first error wins, so the certificate text stored by sslErrors is not
                    // replaced by the general handshake failure that follows it.
                    if (!shared->error) shared->error = socket->errorString().toStdString();
                }
                // Qt leaves a refused upgrade's connection open; end it so the refusal is heard.
                if (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState)
                    QMetaObject::invokeMethod(socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
            });
            // A TLS failure names the certificate it refused, as the HTTP requests do.
            QObject::connect(socket_, &QWebSocket::sslErrors, context_, [shared, socket](const QList<QSslError>& errors) {
                if (errors.isEmpty()) return;
                // Only the text is recorded; as ignoreSslErrors is not called, Qt goes on to fail
                // the handshake.
                const std::string text = certificateRefusal(errors, socket->requestUrl().host().toStdString(),
                                                            socket->sslConfiguration().caCertificates());
                std::lock_guard guard(shared->lock);
                if (!shared->error) shared->error = text;
            });
            // Qt answers a peer's close frame (and closes on its own for an oversized or
            // malformed message) through close(), which announces itself here.
            QObject::connect(socket_, &QWebSocket::aboutToClose, context_, [shared, socket = socket_] {
                // A handshake that fails can close the socket too, but no close frame can have
                // come before the connection was up.
                if (socket->state() != QAbstractSocket::ConnectedState) return;
                std::lock_guard guard(shared->lock);
                shared->closeFrame = true;
            });
            QObject::connect(socket_, &QWebSocket::disconnected, context_, [shared, socket] {
                std::optional<std::string> error;
                bool frame = false;
                {
                    std::lock_guard guard(shared->lock);
                    // The end is reported once, however often the socket disconnects.
                    if (shared->ended) return;
                    shared->ended = true;
                    error = shared->error;
                    frame = shared->closeFrame;
                }
                // A connect that fails reports its error only after the disconnect; the socket already knows it.
                if (!error && socket->error() != QAbstractSocket::UnknownSocketError)
                    error = socket->errorString().toStdString();
                // Read here and captured by value, because the delivery runs on the queue's
                // thread, where the socket must not be touched.
                const int code = int(socket->closeCode());
                const std::string reason = socket->closeReason().toStdString();
                shared->deliver([error, code, frame, reason](const Callbacks& cb) {
                    if (cb.ended) {
                        // A frame with 1001 and no reason gives ended(1001, nullopt, ""); a
                        // dropped connection gives no code, just the error text.
                        if (frame)
                            cb.ended(code, reason.empty() ? std::nullopt : std::optional(reason), {});
                        else
                            cb.ended(std::nullopt, std::nullopt, error.value_or(std::string()));
                        return;
                    }
                    // closed is used only when no ended callback was set, and it goes by the
                    // error, not by the frame.
                    if (!cb.closed) return;
                    if (error)
                        cb.closed(std::nullopt, false, *error);
                    else
                        cb.closed(code, true, {});
                });
            });
            QNetworkRequest request{QUrl(QString::fromStdString(url))};
            for (const auto& [name, value] : headers)
                request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
            // Opened last, with the handlers already connected, so that no signal is missed.
            socket_->open(request);
        },
        false);
}

void QtWebSocketTransport::sendText(const std::string& text) {
    onThread(
        [this, text] {
            if (!socket_) return;
            // State and list are both read on the socket's thread, so a line cannot slip between
            // this test and the sending of unsent_ on connection.
            if (socket_->state() == QAbstractSocket::ConnectedState)
                socket_->sendTextMessage(QString::fromStdString(text));
            else
                unsent_.push_back(text);
        },
        false);
}

void QtWebSocketTransport::ping(const std::string& payload) {
    onThread([this, p = QByteArray::fromStdString(payload)] {
        if (socket_) socket_->ping(p);
    }, false);
}

void QtWebSocketTransport::close() {
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->closed) return;
        // Set before the abort is posted, so deliveries already waiting in the queue are dropped
        // as well.
        shared_->closed = true;
    }
    onThread([this] {
        if (socket_) socket_->abort();
    }, false);
}

void QtWebSocketTransport::closeWith(int code) {
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->closed) return;
        // The caller hears no ended or closed after this and has to record the end itself, as
        // QtLiveSocket does. A later close returns early.
        shared_->closed = true;
    }
    onThread([this, code] {
        if (!socket_) return;
        // Only an established connection can carry a close frame with the code; an unfinished
        // handshake is simply aborted.
        if (socket_->state() == QAbstractSocket::ConnectedState)
            socket_->close(QWebSocketProtocol::CloseCode(code));
        else
            socket_->abort();
    }, false);
}

WebSocketFactory QtWebSocketTransport::factory() {
    return [] { return std::make_unique<QtWebSocketTransport>(); };
}

} // namespace quarn
