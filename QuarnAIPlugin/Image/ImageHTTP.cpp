/*
 * Checks addresses, keys and replies for the image generators and drives one generation through
 * its requests and pauses. A generator gives ImageRun::start its first step; that step calls send
 * or pause, whose callbacks run the following step on the same queue until finish or fail closes
 * the stream. Steps go through run(), which turns a throw into the stream's error, so the helpers
 * here simply throw. Once stopped_ is set, no further step begins.
 */
#include "QuarnAIPlugin/Image/ImageHTTP.h"

#include <algorithm>

#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/PercentEncoding.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn::http {

namespace {

// RFC 3986's unreserved set. "%" is outside it, so "%2e" in a model text becomes "%252e" and does
// not decode to a dot in one pass.
bool unreservedInPath(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string defaultPort(const WebUrl& url) {
    if (url.port) return *url.port;
    if (url.scheme == "https") return "443";
    if (url.scheme == "http") return "80";
    return {};
}

// The host without IPv6 brackets or a port written inside them.
std::string_view bareHost(std::string_view host) {
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        return host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    return host;
}

// Rethrowing is the way to look at the type behind an exception_ptr. Errors that match neither
// kind, other types included, fall out of the try block and come back as the same pointer.
std::exception_ptr mappedTransportFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        if (e.kind() == TransportError::Kind::timedOut)
            return std::make_exception_ptr(ImageGenerationError::timedOut());
        if (e.kind() == TransportError::Kind::tooLarge)
            return std::make_exception_ptr(ImageGenerationError::badResponse("the reply was too large"));
    } catch (...) {
    }
    return error;
}

} // namespace

std::string clipped(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text); // fewer bytes than characters allowed
    const auto bounds = characters::boundaries(text);
    // n characters have n + 1 boundaries. With limit 3, "abcde" has six, more than four, so the
    // cut falls at bounds[3] = 3 and gives "abc…".
    if (bounds.size() <= limit + 1) return std::string(text);
    return std::string(text.substr(0, bounds[limit])) + "…";
}

template <class ServiceError> WebUrl endpoint(std::string_view text, const std::string& provider) {
    const std::string trimmed = characters::trimmedWhitespace(text);
    if (trimmed.empty()) throw ServiceError::missingEndpoint(provider);
    std::string_view address = trimmed;
    if (address.ends_with('/')) address.remove_suffix(1);
    auto url = WebUrl::parse(address);
    if (!url || url->host.empty() || (url->scheme != "http" && url->scheme != "https"))
        throw ServiceError::badEndpoint(trimmed);
    return *url;
}

template <class ServiceError> std::string requireKey(const ImageGeneratorConfig& config, const std::string& provider) {
    std::string key = characters::trimmedWhitespace(config.apiKey);
    if (key.empty()) throw ServiceError::missingAPIKey(provider);
    return key;
}

bool isLoopbackHost(std::string_view host) {
    const std::string lower = text::asciiLower(bareHost(host));
    if (lower == "localhost" || lower == "::1") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (!lower.starts_with("127.")) return false;
    int parts = 0;
    std::size_t start = 0;
    // Running to start == size() makes a trailing dot yield an empty part, so "127.0.0.1." is
    // refused. When no dot is left, min() turns npos into size() and the next start ends the loop.
    while (start <= lower.size()) {
        const auto dot = std::min(lower.find('.', start), lower.size());
        const std::string_view part = std::string_view(lower).substr(start, dot - start);
        // The order matters: stoi sees one to three digits only, so it can neither throw nor
        // overflow. "127.1" passes here but ends with two parts and is refused.
        if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        start = dot + 1;
    }
    return parts == 4;
}

void checkKeyTransport(const WebUrl& url) {
    if (url.scheme == "https") return;
    if (url.scheme == "http" && isLoopbackHost(url.host)) return;
    throw PlainTextKeyError();
}

bool sameOrigin(const WebUrl& a, const WebUrl& b) {
    return a.scheme == b.scheme && text::asciiLower(a.host) == text::asciiLower(b.host) &&
           defaultPort(a) == defaultPort(b);
}

std::string appendingPath(const WebUrl& base, std::string_view component) {
    WebUrl url = base;
    if (!url.path.ends_with('/')) url.path += '/';
    while (component.starts_with('/')) component.remove_prefix(1);
    url.path += component;
    return url.text();
}

template <class ServiceError> std::string modelPath(std::string_view model) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto slash = model.find('/', start);
        const std::string_view segment = model.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // Dots are unreserved, so encoding would let "../x" through and change the path the
        // request reaches. Empty pieces are kept: "a//b" stays "a//b".
        if (segment == "." || segment == "..") throw ServiceError::badEndpoint(std::string(model));
        out += percentEncoded(segment, unreservedInPath);
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

std::string errorMessage(std::string_view body) {
    if (body.size() <= maxErrorBody) {
        const auto parsed = looseJson::parse(body);
        if (parsed && parsed->is_object()) {
            // The first key that gives a readable text wins; a value of another shape falls
            // through to the next key. {"detail": [{"msg": "bad size"}]} gives "bad size".
            for (const char* key : {"error", "detail", "message"}) {
                const nlohmann::json* value = looseJson::member(*parsed, key);
                if (!value) continue;
                if (value->is_string()) return clipped(value->get<std::string>());
                if (value->is_object())
                    if (const auto message = looseJson::string(*value, "message")) return clipped(*message);
                if (value->is_array() && !value->empty() && value->front().is_object())
                    if (const auto msg = looseJson::string(value->front(), "msg")) return clipped(*msg);
            }
        }
    }
    // A cut after 300 bytes can split a UTF-8 character, hence the repair before the text enters
    // an error.
    const std::string head = characters::trimmedWhitespace(text::repairedUtf8(body.substr(0, 300)));
    return head.empty() ? "no detail" : head;
}

nlohmann::json json(std::string_view body) {
    auto parsed = looseJson::parse(body);
    if (!parsed || !parsed->is_object())
        throw ImageGenerationError::badResponse(text::repairedUtf8(body.substr(0, 200)));
    return std::move(*parsed);
}

std::int64_t clampedSide(std::int64_t pixels) {
    if (pixels < 256) return 256;
    if (pixels >= 2048) return 2048;
    // Integer division drops the remainder: 1000 / 16 * 16 is 992, and 2047 becomes 2032. Both
    // limits are multiples of 16 themselves, so every result is one.
    return pixels / 16 * 16;
}

HttpRequest postJson(std::string url, HttpHeaders headers, const nlohmann::json& body, double timeout) {
    HttpRequest request;
    request.url = std::move(url);
    request.method = "POST";
    request.headers = std::move(headers);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = looseJson::write(body);
    request.timeout = timeout;
    return request;
}

HostedCall hostedCall(const ImageGeneratorConfig& config, const std::string& provider,
                      const std::string& defaultModel, const std::string& base) {
    std::string key = requireKey<ImageGenerationError>(config, provider);
    auto root = WebUrl::parse(base);
    if (!root) throw ImageGenerationError::badEndpoint(base);
    checkKeyTransport(*root);
    return {std::move(key), config.model.empty() ? defaultModel : config.model, std::move(*root)};
}

ImageRun::ImageRun(TaskQueue& queue, AsyncStream<Bytes>::Continuation out) : queue_(queue), out_(std::move(out)) {}

// The posted step owns the run at first; afterwards the pending callbacks of send and pause do. A
// step that calls neither of them lets the run go when it returns. `queue` is held by reference
// and must outlive the run.
AsyncStream<ImageRun::Bytes> ImageRun::start(TaskQueue& queue, Step first) {
    auto parts = AsyncStream<Bytes>::make();
    auto run = std::make_shared<ImageRun>(queue, parts.continuation);
    // The consumer may leave on any thread; the run's own state lives on the queue.
    std::weak_ptr<ImageRun> weak = run;
    // The pointer is weak because the run holds the continuation this handler is registered with;
    // a strong one could keep both alive.
    parts.continuation.cancellation().onCancel([weak, &queue] {
        queue.post([weak] {
            if (const auto r = weak.lock()) r->stop();
        });
    });
    queue.post([run, first = std::move(first)] { run->run([&] { first(*run); }); });
    return std::move(parts.stream);
}

void ImageRun::run(const std::function<void()>& step) {
    // The consumer may have left while this step waited on the queue.
    if (stopped_ || out_.cancellation().isCancelled()) return;
    try {
        step();
    } catch (...) {
        fail(std::current_exception());
    }
}

void ImageRun::stop() {
    stopped_ = true;
    if (timer_) queue_.cancel(*timer_);
    timer_.reset();
    // Ends the transfer in flight.
    inflight_.reset();
}

void ImageRun::send(HttpTransport& transport, HttpRequest request, std::function<void(std::string)> next) {
    if (stopped_) return;
    // The reply arrives in the first callback and is used in the second, at the end of the stream;
    // the shared slot joins them. A slot still empty at an end without error means no reply came.
    auto reply = std::make_shared<std::optional<HttpResponse>>();
    inflight_.emplace(transport.send(std::move(request)));
    auto self = shared_from_this();
    inflight_->consume(
        queue_, [reply](HttpResponse response) { *reply = std::move(response); },
        [self, reply, next = std::move(next)](std::exception_ptr error) {
            // A failure is rethrown inside run(), so it takes the same way to fail() as a step's
            // own error.
            self->run([&] {
                if (error) std::rethrow_exception(mappedTransportFailure(error));
                if (!*reply) throw ImageGenerationError::badResponse("no reply");
                HttpResponse& response = **reply;
                if (response.head.status < 200 || response.head.status > 299)
                    throw ImageGenerationError::http(response.head.status, errorMessage(response.body));
                next(std::move(response.body));
            });
        });
}

void ImageRun::finishWithImage(std::string_view text, HttpHeaders headers, HttpTransport& transport) {
    if (text.starts_with("data:")) {
        // Everything after the first comma is decoded as Base64; the media type before it is not
        // looked at. Without a comma `bytes` stays empty and ends in the same error as bad Base64.
        const auto comma = text.find(',');
        std::optional<Bytes> bytes;
        if (comma != std::string_view::npos) bytes = base64::decode(text.substr(comma + 1));
        if (!bytes) throw ImageGenerationError::badResponse("unreadable data URI");
        finish(std::move(*bytes));
        return;
    }
    // Only the web: a reply naming a file: URL must not make us read a local file.
    const auto url = WebUrl::parse(text);
    if (!url || url->host.empty() || (url->scheme != "http" && url->scheme != "https"))
        throw ImageGenerationError::badResponse("bad image URL " + clipped(text));
    HttpRequest request;
    request.url = std::string(text);
    request.headers = std::move(headers);
    request.timeout = 120;
    // `this` stays valid: send's own callback holds the run by shared pointer and carries this one
    // inside it.
    send(transport, std::move(request), [this](std::string body) { finish(Bytes(body.begin(), body.end())); });
}

void ImageRun::pause(double seconds, std::function<void()> next) {
    if (stopped_) return;
    auto self = shared_from_this();
    timer_ = queue_.after(seconds, [self, next = std::move(next)] {
        // The timer has fired; clearing its id keeps stop() from cancelling a spent one.
        self->timer_.reset();
        self->run(next);
    });
}

void ImageRun::finish(Bytes picture) {
    stopped_ = true;
    out_.yield(std::move(picture));
    out_.finish();
}

void ImageRun::fail(std::exception_ptr error) {
    stopped_ = true;
    out_.finish(std::move(error));
}

// The template bodies live in this .cpp, so other sources can link only the instantiations named
// here. A further error type needs its own lines.
template WebUrl endpoint<ImageGenerationError>(std::string_view, const std::string&);
template WebUrl endpoint<ChatError>(std::string_view, const std::string&);
template std::string requireKey<ImageGenerationError>(const ImageGeneratorConfig&, const std::string&);
template std::string requireKey<ChatError>(const ImageGeneratorConfig&, const std::string&);
template std::string modelPath<ImageGenerationError>(std::string_view);
template std::string modelPath<ChatError>(std::string_view);

} // namespace quarn::http
