#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/Platform/HttpTransport.h"

class QObject;
class QThread;
class QNetworkAccessManager;

namespace quarn {

class QtHandOffContext;

// HTTP over one QNetworkAccessManager on a thread of its own, with the
// platform's certificate checks, proxy and HTTP/2 defaults. A request's idle
// time-out is a timer of the network thread (never Qt's transfer time-out,
// which ends like a cancel). Requests carrying a key (Authorization,
// x-api-key, x-goog-api-key), requests other than GET and HEAD, and those
// asking for it follow redirects only to the same scheme, host and port.
// A streamed body is read no faster than its consumer takes the chunks (a
// few pieces ahead, over HTTP/1.1), so a server faster than its reader is
// held back by TCP, and a reader that stops stops the download.
// Neither headers nor bodies are logged.
class QtHttpTransport : public HttpTransport {
  public:
    // `trustedCertificatesPem`, when not empty, replaces the system's
    // certificate authorities (a test's own CA); the checks stay on.
    explicit QtHttpTransport(const std::string& trustedCertificatesPem = {});
    // Transfers still running end as cancelled.
    ~QtHttpTransport() override;
    QtHttpTransport(const QtHttpTransport&) = delete;
    QtHttpTransport& operator=(const QtHttpTransport&) = delete;

    AsyncStream<HttpStreamReply> stream(HttpRequest request) override;
    AsyncStream<HttpResponse> send(HttpRequest request) override;
    // Runs on the network thread each time a streamed body's reading stops
    // until its reader takes a piece, so that a test can wait for that and
    // not for a clock. Set before the first request.
    void whenReadingWaits(std::function<void()> waits);

    struct Transfer;
    struct Reach;

  private:
    void start(std::shared_ptr<Transfer> transfer);

    std::string trustedPem_;
    QThread* thread_ = nullptr;
    QtHandOffContext* context_ = nullptr;
    QNetworkAccessManager* manager_ = nullptr;
    std::vector<std::weak_ptr<Transfer>> live_; // on the network thread
    std::shared_ptr<const std::function<void()>> readingWaits_;
    // The network thread for readers' callbacks that may outlive the transport.
    std::shared_ptr<Reach> reach_;
};

} // namespace quarn
