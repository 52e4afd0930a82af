#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuarnCore/Buildbotics/Buildbotics.h"

namespace quarn {

class NetworkConnector;
class TaskQueue;

// The controllers' small HTTP/1.1 client: one request per connection with
// "Connection: close", the reply read until complete or closed, the result
// given exactly once.
namespace BuildboticsHTTP {

// Replies are small JSON documents; anything larger is not one.
inline constexpr std::size_t replyLimit = 4u << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;

    bool ok() const { return status >= 200 && status <= 299; }
    // The body as UTF-8, invalid sequences replaced.
    std::string text() const;
    std::optional<std::string> header(const std::string& lowerName) const;
};

struct Failure {
    enum class Kind { unreachable, timedOut, badReply, tooLarge };
    Kind kind = Kind::unreachable;
    std::string detail; // unreachable: the network layer's words, "closed" or "bad port"

    std::string reason() const;
    bool operator==(const Failure&) const = default;
};

using Result = std::variant<Reply, Failure>;

struct Request {
    std::string method;
    std::string path; // already escaped
    Headers headers = {};
    std::optional<std::string> contentType = {};
    std::optional<std::string> body = {};
    double timeout = 5;
    // The time limit counts from the last byte the controller took or gave, not from the start.
    bool idleTimeout = false;
};

// The request's head bytes; the body follows them on the wire.
std::string head(const BuildboticsEndpoint& endpoint, const Request& request);

// Reads a reply as it arrives: the head is parsed once, when its end comes.
class ReplyReader {
  public:
    void append(std::string_view bytes);
    // The reply once complete; `closed` says the controller ended the connection.
    std::optional<Reply> reply(bool closed) const;
    bool empty() const { return buffer_.empty(); }
    bool tooLarge() const { return buffer_.size() > replyLimit; }

  private:
    void readHead();

    std::string buffer_;
    std::size_t headEnd_ = std::string::npos; // offset of the body
    bool headRead_ = false;
    bool headValid_ = false;
    Reply head_;
    std::optional<std::size_t> contentLength_;
    bool chunked_ = false;
};

std::optional<Reply> parse(std::string_view bytes, bool closed);

// What a successful login reply hands out for the later requests: a bearer
// token from the body's "sid", "session" or "token", and its first cookie.
Headers loginHeaders(const Reply& reply);
// Whether the file-system path answered with a listing, which only firmware
// with the file system does.
bool isListing(const Reply& reply);

// Ends a request still in flight; its completion never runs once this returns.
// Empty where the request ended before it started.
using Cancel = std::function<void()>;

// Sends one request on a connection and queue of its own from `network`; the
// completion runs on `deliver`. Returns at once. `deliver` must outlive the
// request, or the request must be cancelled first.
Cancel request(NetworkConnector& network, TaskQueue& deliver, const BuildboticsEndpoint& endpoint, Request request,
             std::function<void(Result)> completion);

} // namespace BuildboticsHTTP

} // namespace quarn
