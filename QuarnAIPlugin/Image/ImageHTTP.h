#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/ImageGenerator.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"

// The request plumbing the image generators share, and the parts of it the
// chat side reuses (addresses, error bodies, keys).
namespace quarn::http {

// Server texts longer than this many characters are cut, with "…", before
// they enter a description.
inline constexpr std::size_t maxServerText = 300;
// Error bodies larger than this are not parsed as JSON; their first bytes speak.
inline constexpr std::size_t maxErrorBody = std::size_t{1} << 20;

// A key refused because it would travel in the clear to another computer.
class PlainTextKeyError : public Error {
public:
    PlainTextKeyError() : Error("Use an https:// address to send a key to another computer.") {}
};

// The text cut to `limit` user-perceived characters, "…" added when cut.
std::string clipped(std::string_view text, std::size_t limit = maxServerText);

// A server address as typed: trimmed, one trailing "/" dropped, http or
// https with a host. Fails with missingEndpoint (blank) or badEndpoint
// carrying the trimmed text.
template <class ServiceError> WebUrl endpoint(std::string_view text, const std::string& provider);

// The trimmed key; missingAPIKey when nothing is left.
template <class ServiceError> std::string requireKey(const ImageGeneratorConfig& config, const std::string& provider);

// Whether a key may go to `url`: always over https, over plain http only to
// this computer (127.0.0.0/8, ::1, "localhost"). Throws PlainTextKeyError otherwise.
void checkKeyTransport(const WebUrl& url);
bool isLoopbackHost(std::string_view host);

// Scheme, host (without case) and port, default ports filled in.
bool sameOrigin(const WebUrl& a, const WebUrl& b);

// `base` with `component` appended as path text ("a/b" appends two segments),
// one "/" between them.
std::string appendingPath(const WebUrl& base, std::string_view component);

// A model text as URL path segments: each "/"-separated piece percent-encoded;
// "." and ".." refused with badEndpoint carrying the model text.
template <class ServiceError> std::string modelPath(std::string_view model);

// The readable message of an error reply: "error", "detail" or "message" of
// a JSON object, else the body's first 300 bytes trimmed, else "no detail".
// Cut to maxServerText characters.
std::string errorMessage(std::string_view body);

// The reply as a JSON object; badResponse with its first 200 bytes otherwise.
nlohmann::json json(std::string_view body);

// A picture side as the size-taking services accept it: at least 256, at
// most 2048, else cut down to a multiple of 16.
std::int64_t clampedSide(std::int64_t pixels);

// The body of a JSON object with sorted keys.
HttpRequest postJson(std::string url, HttpHeaders headers, const nlohmann::json& body, double timeout);

// Where a hosted service's generation starts: the trimmed key, the model
// chosen (the default when none), and the service's root, checked fit to
// carry the key.
struct HostedCall {
    std::string key, model;
    WebUrl root;
};
HostedCall hostedCall(const ImageGeneratorConfig& config, const std::string& provider,
                      const std::string& defaultModel, const std::string& base);

// One generation in flight: requests and pauses, one at a time, each next
// step running on `queue`. A step that throws ends the generation with that
// error. Dropping the generation's stream cancels the request or pause in
// flight and runs no further step.
class ImageRun : public std::enable_shared_from_this<ImageRun> {
public:
    using Bytes = ImageGenerator::Bytes;
    using Step = std::function<void(ImageRun&)>;

    // Runs `first` on `queue`; the stream yields what the run finishes with.
    static AsyncStream<Bytes> start(TaskQueue& queue, Step first);

    // Sends the request; `next` gets the body of a 2xx reply. Other statuses
    // end the run with http(status, errorMessage), an idle time-out with
    // timedOut, a body past the transport's cap with badResponse; other
    // transport failures pass unchanged.
    void send(HttpTransport& transport, HttpRequest request, std::function<void(std::string)> next);
    // Finishes with the picture of a data URI, or of a URL fetched with
    // `headers` (http and https only).
    void finishWithImage(std::string_view text, HttpHeaders headers, HttpTransport& transport);
    // Waits `seconds` on the queue's clock.
    void pause(double seconds, std::function<void()> next);
    void finish(Bytes picture);
    void fail(std::exception_ptr error);

    ImageRun(TaskQueue& queue, AsyncStream<Bytes>::Continuation out);

private:
    void run(const std::function<void()>& step);
    void stop();

    TaskQueue& queue_;
    AsyncStream<Bytes>::Continuation out_;
    // Touched on the queue only.
    std::optional<AsyncStream<HttpResponse>> inflight_;
    std::optional<TaskQueue::TimerId> timer_;
    bool stopped_ = false;
};

} // namespace quarn::http

namespace quarn {

// A generator whose requests go through a transport, their next steps and
// pauses on a queue; `base` is the service's root where it has a fixed one.
class TransportImageGenerator : public ImageGenerator {
protected:
    TransportImageGenerator(std::shared_ptr<HttpTransport> send, TaskQueue& queue, std::string base = {})
        : send_(std::move(send)), queue_(queue), base_(std::move(base)) {}

    std::shared_ptr<HttpTransport> send_;
    TaskQueue& queue_;
    std::string base_;
};

} // namespace quarn
