#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Foundation/Error.h"

namespace quarn {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Hears how far a reply saved to a file has come: bytes received so far and
// the length the reply announced (-1 when it announced none). Called on the
// transport's thread. A listener, not part of what is sent, so it never makes
// two requests differ.
struct HttpProgress {
    std::function<void(std::int64_t received, std::int64_t announced)> report;
    explicit operator bool() const { return static_cast<bool>(report); }
    bool operator==(const HttpProgress&) const { return true; }
};

// The value of the first header named `name` (compared without case), if any.
std::optional<std::string> httpHeader(const HttpHeaders& headers, std::string_view name);

// One HTTP request. Headers go out in their order here.
struct HttpRequest {
    std::string url;
    std::string method = "GET";
    HttpHeaders headers = {};
    std::string body = {};
    // Seconds without a byte from the server before the transfer ends with timedOut.
    double timeout = 60;
    // When set, the body is this file's content, read while it is sent (`body` stays empty).
    std::string bodyFile = {};
    // When set, a whole reply's body goes into this file (made or replaced) and
    // HttpResponse::body stays empty; the file is removed when the transfer fails.
    std::string saveTo = {};
    // Told of each piece of a reply saved through `saveTo`.
    HttpProgress progress = {};
    // Never answered from a local cache.
    bool noCache = false;
    // Body bytes past this end the transfer with tooLarge; none means
    // maxWholeBody for whole replies and no cap for streamed ones.
    std::optional<std::size_t> maxReplyBytes = {};
    // Follows redirects only to the same scheme, host and port (an API call
    // whose body or headers may carry a secret). Requests other than GET and
    // HEAD, and those carrying a key, always do.
    bool sameOriginRedirectsOnly = false;

    bool operator==(const HttpRequest&) const = default;
};

struct HttpResponseHead {
    int status = 0;
    HttpHeaders headers;
    // The client cannot tell this body cut short by a lost connection from a
    // whole one (Qt hides the chunks of an HTTP/1.1 body and may report a cut
    // one as complete); a reader whose format marks its own end checks it.
    bool endUnconfirmed = false;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

// The head of a streamed reply and its body as chunks of bytes, in order; the
// chunk boundaries mean nothing. Dropping `chunks` ends the transfer.
struct HttpStreamReply {
    HttpResponseHead head;
    AsyncStream<std::string> chunks;
};

// A transfer that did not complete; what() is the sentence for the user.
class TransportError : public Error {
  public:
    enum class Kind {
        cannotConnect,
        hostNotFound,
        tls,
        timedOut,
        tooLarge,
        connectionLost,
        cancelled,
        other
    };

    // `host` is the URL's host; `detail` the network layer's words (kind other only).
    TransportError(Kind kind, std::string host, std::string detail = {});

    Kind kind() const { return kind_; }
    const std::string& host() const { return host_; }

  private:
    Kind kind_;
    std::string host_;
};

// An HTTP client. Neither call blocks or throws: each returns a stream that
// yields one value and finishes, or finishes with a TransportError. Dropping
// the returned stream (or the chunk stream) cancels the transfer. Statuses
// outside 2xx are replies like any other. Both calls may be made from any
// thread; the reply reaches the queue its stream is consumed on.
class HttpTransport {
  public:
    // Bodies of whole replies larger than this end with tooLarge.
    static constexpr std::size_t maxWholeBody = std::size_t{64} << 20;

    virtual ~HttpTransport() = default;

    // Yields the head as soon as it arrives, then the body through its chunks.
    virtual AsyncStream<HttpStreamReply> stream(HttpRequest request) = 0;
    // Yields the whole reply.
    virtual AsyncStream<HttpResponse> send(HttpRequest request) = 0;
};

} // namespace quarn
