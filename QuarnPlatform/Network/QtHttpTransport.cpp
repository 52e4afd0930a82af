#include "QuarnPlatform/Network/QtHttpTransport.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "QuarnPlatform/Network/CertificateFaults.h"
#include "QuarnPlatform/Tasks/QtHandOff.h"
#include "QuarnPlatform/Tasks/QtTimerTable.h"

namespace quarn {

namespace {

constexpr qint64 saveBufferBytes = 512 * 1024;
// A streamed body is read at its reader's pace: pieces of at most this size,
// at most `streamPiecesAhead` of them handed on and not yet taken, and Qt
// asked to hold no more than `streamBufferBytes` of its own.
constexpr qint64 streamPieceBytes = 64 * 1024;
constexpr int streamPiecesAhead = 4;
constexpr qint64 streamBufferBytes = 256 * 1024;

bool carriesKey(const HttpHeaders& headers) {
    for (const char* name : {"Authorization", "x-api-key", "x-goog-api-key"})
        if (httpHeader(headers, name))
            return true;
    return false;
}

// Qt keeps POST's body on a 307 or 308 and turns other methods into GET on
// 301 and 302: either way, only the origin that was asked may have them.
bool redirectsStayOnOrigin(const HttpRequest& request) {
    return request.sameOriginRedirectsOnly || carriesKey(request.headers) ||
           (request.method != "GET" && request.method != "HEAD");
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(a.scheme() == "https" ? 443 : 80) == b.port(b.scheme() == "https" ? 443 : 80);
}

} // namespace

struct QtHttpTransport::Reach {
    std::mutex lock;
    QtHandOffContext* context = nullptr; // null once the transport is gone

    void call(std::function<void()> work) {
        const std::lock_guard guard(lock);
        if (context)
            context->call(std::move(work));
    }
};

// One request in flight. Lives on the network thread; the stream ends hold it
// through their cancellation callbacks.
struct QtHttpTransport::Transfer {
    HttpRequest request;
    std::string host;
    bool whole = false;
    std::optional<AsyncStream<HttpStreamReply>::Continuation> head;
    std::optional<AsyncStream<std::string>::Continuation> body;
    std::optional<AsyncStream<HttpResponse>::Continuation> wholeReply;
    std::string collected;
    std::size_t received = 0;
    // The body's length when the client counts it (plain bytes of a stated length).
    std::optional<std::size_t> statedLength;
    std::unique_ptr<QFile> saveFile;
        HttpResponseHead responseHead;
    bool headSent = false;
    bool timedOut = false;
    bool tooLarge = false;
    bool redirectRefused = false;
    bool certificateRefused = false;
    std::string certificateWhy; // the refused certificate's fault, in words
    bool saveFailed = false;
    bool ended = false;
    // Pieces of a streamed body handed on and not yet taken; `held` once
    // reading waits for the reader. Both touched from the reader's queue too.
    struct Pace {
        std::atomic<int> waiting = 0;
        std::atomic<bool> held = false;
    };
    std::shared_ptr<Pace> pace = std::make_shared<Pace>();
    // Qt finished while a held body still had bytes to hand on.
    bool finishHeld = false;
    std::function<void()> pump, complete;
    QPointer<QNetworkReply> reply;
    // On the network thread, like the reply it watches.
    QPointer<QTimer> idleTimer;

    void stopIdleTimer() {
        if (idleTimer) {
            idleTimer->stop();
            idleTimer->deleteLater();
        }
    }

    // Ends whichever stream the reader holds now.
    void fail(std::exception_ptr failure) {
        if (saveFile) {
            saveFile->remove();
            saveFile.reset();
        }
        if (whole)
            wholeReply->finish(failure);
        else if (headSent)
            body->finish(failure);
        else
            head->finish(failure);
    }
};

namespace {
// Holds a transfer for as long as its reply lives; a child of the reply, so
// the transfer ends on the network thread, with the reply.
struct TransferOwner : QObject {
    TransferOwner(std::shared_ptr<QtHttpTransport::Transfer> transfer, QObject* reply)
        : QObject(reply), transfer(std::move(transfer)) {}
    std::shared_ptr<QtHttpTransport::Transfer> transfer;
};
} // namespace

QtHttpTransport::QtHttpTransport(const std::string& trustedCertificatesPem) : trustedPem_(trustedCertificatesPem) {
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("com.quarn.http"));
    context_ = new QtHandOffContext;
    context_->moveToThread(thread_);
    thread_->start();
    context_->run([this] { manager_ = new QNetworkAccessManager(context_); });
    reach_ = std::make_shared<Reach>();
    reach_->context = context_;
}

QtHttpTransport::~QtHttpTransport() {
    {
        const std::lock_guard guard(reach_->lock);
        reach_->context = nullptr;
    }
    context_->run([this] {
        for (const auto& weak : live_) {
            const auto t = weak.lock();
            if (!t || t->ended)
                continue;
            t->ended = true;
            t->stopIdleTimer();
            t->fail(std::make_exception_ptr(TransportError(TransportError::Kind::cancelled, t->host)));
        }
        delete context_; // the manager and every reply with it
        context_ = nullptr;
    });
    QtHandOffContext::finish(thread_);
    delete thread_;
}

AsyncStream<HttpStreamReply> QtHttpTransport::stream(HttpRequest request) {
    auto parts = AsyncStream<HttpStreamReply>::make();
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->head = parts.continuation;
    start(transfer);
    return std::move(parts.stream);
}

AsyncStream<HttpResponse> QtHttpTransport::send(HttpRequest request) {
    auto parts = AsyncStream<HttpResponse>::make();
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->whole = true;
    transfer->wholeReply = parts.continuation;
    start(transfer);
    return std::move(parts.stream);
}

void QtHttpTransport::whenReadingWaits(std::function<void()> waits) {
    readingWaits_ = std::make_shared<const std::function<void()>>(std::move(waits));
}

void QtHttpTransport::start(std::shared_ptr<Transfer> t) {
    const QUrl url(QString::fromStdString(t->request.url));
    t->host = url.host().toStdString();
    QtHandOffContext* context = context_;
    const std::weak_ptr<Transfer> weak = t;
    const auto cancelToken = t->whole ? t->wholeReply->cancellation() : t->head->cancellation();
    cancelToken.onCancel([weak, context] {
        context->call([weak] {
            const auto t = weak.lock();
            if (t && !t->ended && t->reply)
                t->reply->abort();
        });
    });
    // Runs on the network thread, where the timer lives.
    const auto restartIdleTimer = [](Transfer& transfer) {
        if (const auto wait = QtTimerTable::interval(transfer.request.timeout, false))
            transfer.idleTimer->start(*wait);
    };

    context_->call([this, t, url, restartIdleTimer] {
        const auto& token = t->whole ? t->wholeReply->cancellation() : t->head->cancellation();
        if (token.isCancelled())
            return; // the caller left before anything was sent
        QNetworkRequest request(url);
        for (const auto& [name, value] : t->request.headers)
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        if (t->request.noCache) {
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        }
        if (!trustedPem_.empty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(trustedPem_)));
            request.setSslConfiguration(tls);
        }
        // Qt's HTTP/2 grants the server more window as soon as data lands,
        // whatever its reader has taken: a streamed body goes over HTTP/1.1,
        // whose socket Qt stops reading while its buffer is full.
        if (!t->whole)
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        const bool keyed = redirectsStayOnOrigin(t->request);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             keyed ? QNetworkRequest::UserVerifiedRedirectPolicy
                                   : QNetworkRequest::NoLessSafeRedirectPolicy);
        const auto refuse = [&t](const std::string& detail) {
            t->ended = true;
            t->fail(std::make_exception_ptr(TransportError(TransportError::Kind::other, t->host, detail)));
        };
        if (!t->request.saveTo.empty()) {
            t->saveFile = std::make_unique<QFile>(QString::fromStdString(t->request.saveTo));
            if (!t->saveFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                t->saveFile.reset();
                return refuse("the reply's file can't be written");
            }
        }
        QNetworkReply* reply = nullptr;
        if (!t->request.bodyFile.empty()) {
            auto file = std::make_unique<QFile>(QString::fromStdString(t->request.bodyFile));
            if (!file->open(QIODevice::ReadOnly))
                return refuse("the file to send can't be read");
            request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
            reply = manager_->sendCustomRequest(request, QByteArray::fromStdString(t->request.method), file.get());
            file.release()->setParent(reply);
        } else {
            // Qt keeps its own copy of the body: ours, megabytes after a long chat, goes now.
            reply = manager_->sendCustomRequest(request, QByteArray::fromStdString(t->request.method),
                                                QByteArray::fromStdString(std::exchange(t->request.body, {})));
        }
        // A reply bound for a file is read as it is written, and a streamed one
        // at its reader's pace: Qt keeps at most this much in memory. Qt hands
        // the limit to its HTTP thread only once the request has been handed
        // there, which for a request with a body happens on a later turn of
        // this loop; a limit set before is never passed on, and one set after
        // data came is counted wrong. A call queued now runs just after that
        // hand-off and reaches the HTTP thread before its first read.
        if (const qint64 limit = t->saveFile ? saveBufferBytes : t->whole ? 0 : streamBufferBytes) {
            QMetaObject::invokeMethod(
                context_, [weak = QPointer<QNetworkReply>(reply), limit] {
                    if (weak)
                        weak->setReadBufferSize(limit);
                },
                Qt::QueuedConnection);
        }
        t->reply = reply;
        std::erase_if(live_, [](const std::weak_ptr<Transfer>& w) { return w.expired(); });
        live_.push_back(t);
        t->idleTimer = new QTimer(context_);
        t->idleTimer->setSingleShot(true);
        const std::weak_ptr<Transfer> weakIdle = t;
        QObject::connect(t->idleTimer, &QTimer::timeout, context_, [weakIdle] {
            const auto t = weakIdle.lock();
            if (!t || t->ended || !t->reply)
                return;
            t->timedOut = true;
            t->reply->abort();
        });
        restartIdleTimer(*t);

        // The reply's slots hold the transfer weakly: Qt may free a slot on
        // a thread of its own, and the transfer goes with the reply, below.
        const std::weak_ptr<Transfer> held = t;
        new TransferOwner(t, reply);
        const auto deliverHead = [held, context = context_, reach = reach_] {
            const auto t = held.lock();
            if (!t)
                return;
            if (t->headSent)
                return;
            t->headSent = true;
            t->responseHead.status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            for (const auto& [name, value] : t->reply->rawHeaderPairs())
                t->responseHead.headers.emplace_back(name.toStdString(), value.toStdString());
            bool counted = false;
            const int status = t->responseHead.status;
            if (t->reply->hasRawHeader("Content-Length") && !t->reply->hasRawHeader("Content-Encoding") &&
                t->request.method != "HEAD" && status != 204 && status != 304) {
                bool ok = false;
                const auto length = t->reply->rawHeader("Content-Length").trimmed().toULongLong(&ok);
                if (ok) {
                    t->statedLength = static_cast<std::size_t>(length);
                    counted = true;
                }
            }
            // HTTP/2 reports a reset stream as a failure.
            t->responseHead.endUnconfirmed =
                !counted && !t->reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
            if (t->whole)
                return;
            auto body = AsyncStream<std::string>::make();
            t->body = body.continuation;
            const std::weak_ptr<Transfer> weakBody = t;
            body.continuation.cancellation().onCancel([weakBody, context] {
                context->call([weakBody] {
                    const auto t = weakBody.lock();
                    if (t && !t->ended && t->reply)
                        t->reply->abort();
                });
            });
            body.continuation.onTaken([pace = t->pace, weakBody, reach] {
                if (pace->waiting.fetch_sub(1) <= streamPiecesAhead && pace->held.exchange(false))
                    reach->call([weakBody] {
                        if (const auto t = weakBody.lock(); t && t->pump) t->pump();
                    });
            });
            t->head->yield(HttpStreamReply{t->responseHead, std::move(body.stream)});
            t->head->finish();
        };
        const auto takeBytes = [held, deliverHead, restartIdleTimer, readingWaits = readingWaits_] {
            const auto t = held.lock();
            if (!t || t->ended)
                return;
            if (!t->finishHeld)
                restartIdleTimer(*t);
            const bool paced = !t->whole;
            while (!t->ended && t->reply->isReadable() && t->reply->bytesAvailable() > 0) {
                if (paced && t->pace->waiting.load() >= streamPiecesAhead) {
                    // Set before the second look, so that a piece taken in between resumes us.
                    t->pace->held = true;
                    if (t->pace->waiting.load() >= streamPiecesAhead) {
                        // The reader is slow, not the server.
                        if (t->idleTimer)
                            t->idleTimer->stop();
                        if (readingWaits)
                            (*readingWaits)();
                        return;
                    }
                    t->pace->held = false;
                }
                const QByteArray bytes = paced ? t->reply->read(streamPieceBytes) : t->reply->readAll();
                if (bytes.isEmpty())
                    break;
                t->received += static_cast<std::size_t>(bytes.size());
                const auto cap = t->request.maxReplyBytes ? t->request.maxReplyBytes
                                                          : t->whole ? std::optional(maxWholeBody) : std::nullopt;
                if (cap && t->received > *cap) {
                    t->tooLarge = true;
                    t->reply->abort();
                    return;
                }
                deliverHead();
                if (!t->whole) {
                    ++t->pace->waiting;
                    t->body->yield(bytes.toStdString());
                    continue;
                }
                if (t->saveFile) {
                    if (t->saveFile->write(bytes) != bytes.size()) {
                        t->saveFailed = true;
                        t->reply->abort();
                        return;
                    }
                    if (t->request.progress)
                        t->request.progress.report(static_cast<std::int64_t>(t->received),
                                                   t->statedLength ? static_cast<std::int64_t>(*t->statedLength) : -1);
                    continue;
                }
                t->collected.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            }
            if (t->finishHeld && !t->ended && t->reply->bytesAvailable() == 0)
                t->complete();
        };
        t->pump = takeBytes;
        QObject::connect(reply, &QNetworkReply::readyRead, context_, takeBytes);
        // The head goes out as soon as it is final, before any body byte.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, context_, [held, deliverHead] {
            const auto t = held.lock();
            if (!t)
                return;
            const int status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool followed = status >= 300 && status < 400 && t->reply->hasRawHeader("Location");
            if (status > 0 && !followed && !t->whole)
                deliverHead();
        });
        QObject::connect(reply, &QNetworkReply::sslErrors, context_, [held, reply](const QList<QSslError>& errors) {
            const auto t = held.lock();
            if (!t) return;
            t->certificateRefused = true;
            if (const auto refused = refusedCertificate(errors)) {
                switch (certificateFault(errors, *refused, reply->sslConfiguration().caCertificates())) {
                case CertificateFault::untrusted: t->certificateWhy = "its certificate isn't one this computer trusts"; break;
                case CertificateFault::otherHost: t->certificateWhy = "its certificate is for another host"; break;
                case CertificateFault::expired: t->certificateWhy = "its certificate has expired"; break;
                case CertificateFault::notYetValid: t->certificateWhy = "its certificate isn't valid yet"; break;
                }
            }
        });
        // Qt signals every redirect it follows; only those bound to their origin wait for our word.
        if (keyed) {
            QObject::connect(reply, &QNetworkReply::redirected, context_, [held, url](const QUrl& target) {
                const auto t = held.lock();
                if (!t)
                    return;
                if (sameOrigin(url, target)) {
                    Q_EMIT t->reply->redirectAllowed();
                } else {
                    t->redirectRefused = true;
                    t->reply->abort();
                }
            });
        }
        QObject::connect(reply, &QNetworkReply::finished, context_, [held, takeBytes] {
            const auto t = held.lock();
            if (!t || t->ended)
                return;
            if (!t->tooLarge && t->reply->isReadable()) {
                takeBytes();
                // What Qt read before it finished goes on first, at the reader's pace.
                if (!t->ended && t->reply->isReadable() && t->reply->bytesAvailable() > 0) {
                    t->finishHeld = true;
                    if (t->idleTimer)
                        t->idleTimer->stop();
                    return;
                }
            }
            if (!t->ended)
                t->complete();
        });
        t->complete = [held, deliverHead] {
            const auto t = held.lock();
            if (!t || t->ended)
                return;
            t->ended = true;
            t->stopIdleTimer();
            const auto error = t->reply->error();
            const int status = t->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // 4xx and 5xx are replies, not failures.
            const bool httpStatusOnly =
                status > 0 &&
                ((error >= QNetworkReply::ContentAccessDenied &&
                  error <= QNetworkReply::UnknownContentError) ||
                 (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError));
            std::exception_ptr failure;
            if (error != QNetworkReply::NoError && !httpStatusOnly) {
                using Kind = TransportError::Kind;
                Kind kind = Kind::other;
                if (t->timedOut || error == QNetworkReply::TimeoutError)
                    kind = Kind::timedOut;
                else if (t->tooLarge)
                    kind = Kind::tooLarge;
                else if (t->saveFailed)
                    kind = Kind::other;
                else if (t->certificateRefused || error == QNetworkReply::SslHandshakeFailedError)
                    kind = Kind::tls;
                else if (t->redirectRefused)
                    kind = Kind::other;
                else if (error == QNetworkReply::OperationCanceledError)
                    kind = Kind::cancelled;
                else if (error == QNetworkReply::HostNotFoundError)
                    kind = Kind::hostNotFound;
                else if (error == QNetworkReply::ConnectionRefusedError ||
                         error == QNetworkReply::NetworkSessionFailedError ||
                         error == QNetworkReply::TemporaryNetworkFailureError ||
                         error == QNetworkReply::UnknownNetworkError)
                    kind = Kind::cannotConnect;
                else if (error == QNetworkReply::RemoteHostClosedError ||
                         error == QNetworkReply::ProtocolFailure)
                    kind = Kind::connectionLost;
                const std::string detail = kind == Kind::tls       ? t->certificateWhy
                                           : t->redirectRefused ? "a redirect to another site was refused"
                                           : t->saveFailed    ? "the reply's file can't be written"
                                                              : t->reply->errorString().toStdString();
                failure = std::make_exception_ptr(TransportError(kind, t->host, detail));
            }
            if (!failure) {
                deliverHead();
                // Qt may report a body cut short as complete; a counted one shows it.
                if (t->statedLength && t->received != *t->statedLength)
                    failure = std::make_exception_ptr(TransportError(TransportError::Kind::connectionLost, t->host));
            }
            t->reply->deleteLater();
            if (failure) {
                t->fail(failure);
                return;
            }
            deliverHead();
            if (t->saveFile) {
                const bool flushed = t->saveFile->flush();
                t->saveFile->close();
                if (!flushed) {
                    t->fail(std::make_exception_ptr(
                        TransportError(TransportError::Kind::other, t->host, "the reply's file can't be written")));
                    return;
                }
                t->saveFile.reset();
            }
            if (t->whole) {
                t->wholeReply->yield(HttpResponse{t->responseHead, std::move(t->collected)});
                t->wholeReply->finish();
            } else {
                t->body->finish();
            }
        };
    });
}

} // namespace quarn
