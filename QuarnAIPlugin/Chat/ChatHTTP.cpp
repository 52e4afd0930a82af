/*
 * Sends one chat request and turns its reply, chunk by chunk, first into server-sent events and
 * then into chat events. `events` waits for the reply's head, notes its status, and passes the
 * body to an EventsRun, which gathers an error body, holds back an opening that looks like JSON,
 * or feeds the SSE parser. `chatStream` then runs a provider's handler over those events and sends
 * the result through a second stage that counts the text. The small functions between check
 * settings and pull readable messages out of error bodies, mostly by giving ChatError and the
 * limits to the shared http helpers.
 */
#include "QuarnAIPlugin/Chat/ChatHTTP.h"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "QuarnAIPlugin/Chat/StreamRelay.h"
#include "QuarnAIPlugin/Image/ImageHTTP.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn::ChatHTTP {

namespace {

constexpr std::string_view blanks = " \t\r\n\f\v";

bool isBlank(char c) {
    return blanks.find(c) != std::string_view::npos;
}

[[noreturn]] void replyTooLarge() {
    throw ChatError::badResponse("the reply was too large");
}

// Finds where a JSON document that opens a reply closes, without parsing it
// again for every line: the bracket depth outside strings, kept across chunks.
class OpeningScanner {
  public:
    // Brackets inside strings are passed over, and an escaped quote does not close its string:
    // {"a":"}"} goes to depth 1 and back to 0 at its last brace. Both kinds of bracket share one
    // count, so this is a cheap sieve that a real parse has to confirm.
    void scan(std::string_view chunk) {
        for (const char c : chunk) {
            if (inString_) {
                if (escaped_) escaped_ = false;
                else if (c == '\\') escaped_ = true;
                else if (c == '"') inString_ = false;
                continue;
            }
            if (c == '"') inString_ = true;
            else if (c == '{' || c == '[') ++depth_;
            else if (c == '}' || c == ']') --depth_;
            // Blanks leave last_ alone, so a closing bracket followed by a line break still counts
            // as the end of the text.
            if (!isBlank(c)) last_ = c;
        }
    }
    // Whether the text could be one whole document: balanced and ending in a bracket.
    bool mayBeComplete() const { return depth_ <= 0 && !inString_ && (last_ == '}' || last_ == ']'); }

  private:
    long depth_ = 0;
    bool inString_ = false;
    // Kept between calls because a chunk may end right after a backslash.
    bool escaped_ = false;
    char last_ = 0;
};

// The error must not be null, since it is rethrown to learn its type. A transport time-out is
// replaced by the chat one; a lost connection, a ChatError or anything else comes back unchanged.
std::exception_ptr translated(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        if (e.kind() == TransportError::Kind::timedOut) return std::make_exception_ptr(ChatError::timedOut());
    } catch (...) {
    }
    return error;
}

// The state of one reply, shared by the callbacks in `events`. The status is set from the head
// before the chunks are consumed, and onChunk relies on that to tell an error body from events.
struct EventsRun {
    explicit EventsRun(AsyncStream<SSEEvent>::Continuation o) : out(std::move(o)) {}

    AsyncStream<SSEEvent>::Continuation out;
    chatStreams::Upstreams upstreams;
    int status = 0;
    bool endUnconfirmed = false;
    std::string host;
    std::string errorBody;
    SSEParser parser;
    std::string opening;
    OpeningScanner scanner;
    // True until the opening proves not to be JSON. A reply that opens with a bracket stays held
    // back to its end.
    bool inspecting = true;
    bool sawText = false; // a byte other than a blank reached the opening
    bool looksLikeJson = false;

    void yieldAll(std::vector<SSEEvent> events) const {
        for (auto& e : events)
            if (!out.yield(std::move(e))) return;
    }

    // Leaves inspection for good: the held text goes to the parser in one piece, and later chunks
    // go straight there.
    void release() {
        inspecting = false;
        yieldAll(parser.feed(opening));
        opening.clear();
        opening.shrink_to_fit();
    }

    void onChunk(std::string chunk) {
        if (status < 200 || status > 299) {
            // Checked before appending, so the kept error body does not grow past the limit.
            if (errorBody.size() + chunk.size() > maxErrorBody) replyTooLarge();
            errorBody += chunk;
            return;
        }
        if (!inspecting) {
            yieldAll(parser.feed(chunk));
            return;
        }
        opening += chunk;
        if (!sawText) {
            const auto first = std::find_if(opening.begin(), opening.end(), [](char c) { return !isBlank(c); });
            // Blanks alone do not tell yet what follows, so they are held as well, under the same
            // limit.
            if (first == opening.end()) {
                if (opening.size() > maxErrorBody) replyTooLarge();
                return;
            }
            sawText = true;
            looksLikeJson = *first == '{' || *first == '[';
            // Events go on at once, however much of them the first read brought.
            if (!looksLikeJson) {
                release();
                return;
            }
            // The first scan takes the whole opening, with any blanks held from earlier chunks;
            // later scans take just the new chunk, so no character is counted twice.
            scanner.scan(opening);
        } else {
            scanner.scan(chunk);
        }
        if (opening.size() > maxErrorBody) replyTooLarge();
        if (scanner.mayBeComplete()) {
            // An error member is looked for first, so that its message wins; any other whole
            // document is refused with its own first 200 characters. When the parse fails, the
            // sieve was wrong and gathering goes on.
            if (auto message = bodyError(opening)) throw ChatError::badResponse(clipped(*message));
            if (looseJson::parse(opening)) {
                const std::string trimmed = text::trim(text::repairedUtf8(opening), blanks);
                throw ChatError::badResponse(clipped(text::utf8(text::scalars(trimmed).substr(0, 200))));
            }
        }
    }

    // Runs when the chunks end without a failure. The parser is flushed before an unconfirmed end
    // is thrown, so the last event is out before `complete` is asked whether the reply was whole.
    void onEnd() {
        if (status < 200 || status > 299) throw ChatError::http(status, clipped(errorMessage(errorBody)));
        // What is still held here is blanks, or a JSON-like opening that did not parse as a whole.
        if (inspecting && !opening.empty()) {
            if (auto message = bodyError(opening)) throw ChatError::badResponse(clipped(*message));
            yieldAll(parser.feed(opening));
        }
        yieldAll(parser.finish());
        if (endUnconfirmed) throw UnconfirmedEnd(host);
        out.finish();
    }
};

} // namespace

WebUrl endpoint(std::string_view text, const std::string& provider) {
    return http::endpoint<ChatError>(text, provider);
}

std::string requireKey(const ImageGeneratorConfig& config, const std::string& provider) {
    return http::requireKey<ChatError>(config, provider);
}

void requireSafeForKey(const WebUrl& url) {
    http::checkKeyTransport(url);
}

std::string appendingPath(WebUrl base, std::string_view path) {
    return http::appendingPath(base, path);
}

// Accepts an object, or an array whose first element is one: [{"error":{"message":"busy"}}] gives
// "busy". Text that is not JSON and documents without the member give nullopt.
std::optional<std::string> bodyError(std::string_view body) {
    const auto document = looseJson::parse(body);
    if (!document) return std::nullopt;
    const nlohmann::json* object = &*document;
    if (object->is_array()) {
        if (object->empty() || !object->front().is_object()) return std::nullopt;
        object = &object->front();
    }
    if (!object->is_object()) return std::nullopt;
    const nlohmann::json* error = looseJson::member(*object, "error");
    if (!error) return std::nullopt;
    if (error->is_string()) return error->get<std::string>();
    if (error->is_object()) {
        if (auto message = looseJson::string(*error, "message")) return message;
        if (auto type = looseJson::string(*error, "type")) return type;
    }
    // An error member with neither a message nor a type, or of another kind such as a number,
    // still counts as an error.
    return "error";
}

std::string errorMessage(std::string_view body) {
    return http::errorMessage(body);
}

std::string clipped(std::string_view text) {
    return http::clipped(text, maxServerText);
}

AsyncStream<SSEEvent> events(HttpRequest request, HttpTransport& transport, TaskQueue& queue) {
    auto parts = AsyncStream<SSEEvent>::make();
    auto run = std::make_shared<EventsRun>(parts.continuation);
    // Read before the request is moved into the transport; an unconfirmed end names this host.
    if (const auto url = WebUrl::parse(request.url)) run->host = url->host;
    // The hook holds the run weakly, because the run itself holds the continuation the hook is
    // registered on.
    parts.continuation.cancellation().onCancel([weak = std::weak_ptr<EventsRun>(run)] {
        if (const auto r = weak.lock()) r->upstreams.cancelAll();
    });
    auto fail = [run](std::exception_ptr error) { run->out.finish(translated(std::move(error))); };
    // Tells a transport that ended without any head from the ordinary end of the head stream,
    // after which the chunks decide how the reply finishes.
    auto gotHead = std::make_shared<bool>(false);
    run->upstreams.adopt(transport.stream(std::move(request)))
        .consume(
            queue,
            [run, &queue, fail, gotHead](HttpStreamReply reply) {
                *gotHead = true;
                run->status = reply.head.status;
                run->endUnconfirmed = reply.head.endUnconfirmed;
                run->upstreams.adopt(std::move(reply.chunks))
                    .consume(
                        queue, [run](std::string chunk) { run->onChunk(std::move(chunk)); },
                        [run, fail](std::exception_ptr error) {
                            // A failed transfer skips onEnd, so its leftovers are neither flushed
                            // as events nor reported as an HTTP status.
                            if (error) return fail(error);
                            try {
                                run->onEnd();
                            } catch (...) {
                                fail(std::current_exception());
                            }
                        });
            },
            [fail, gotHead](std::exception_ptr error) {
                if (error) fail(error);
                else if (!*gotHead) fail(std::make_exception_ptr(ChatError::badResponse("not an HTTP response")));
            });
    return std::move(parts.stream);
}

AsyncStream<ChatEvent> chatStream(AsyncStream<SSEEvent> events, TaskQueue& queue,
                                  std::function<void(const SSEEvent&, const ChatContinuation&)> handler,
                                  std::function<void(const ChatContinuation&)> finisher,
                                  std::function<bool()> complete) {
    AsyncStream<ChatEvent> chat = chatStreams::relay<ChatEvent>(
        std::move(events), queue,
        std::function<void(SSEEvent, const ChatContinuation&)>(
            [handler = std::move(handler)](SSEEvent e, const ChatContinuation& out) { handler(e, out); }),
        std::move(finisher), [complete = std::move(complete)](const std::exception_ptr& error) {
            // Rethrown to learn its type. Returning true makes the failure a normal end, after
            // which the finisher runs; false lets it through.
            try {
                std::rethrow_exception(error);
            } catch (const UnconfirmedEnd&) {
                // The reply's own end marks it whole; without one it was cut.
                return !complete || complete();
            } catch (...) {
                return false;
            }
        });
    // The text's cap is kept here, where the reply is read: behind a window
    // busy laying out large pieces the connection would otherwise go on
    // downloading everything the server sends.
    auto text = std::make_shared<std::size_t>(0);
    return chatStreams::relay<ChatEvent>(
        std::move(chat), queue,
        std::function<void(ChatEvent, const ChatContinuation&)>([text](ChatEvent e, const ChatContinuation& out) {
            // Counts bytes, not characters, and of text events alone; tool calls and usage pass
            // uncounted.
            if (const auto* piece = std::get_if<ChatEvent::Text>(&e.value)) {
                *text += piece->text.size();
                if (*text > AssistantConversation::maxReplyTextBytes)
                    throw Error(AssistantConversation::replyTooLong);
            }
            out.yield(std::move(e));
        }),
        std::function<void(const ChatContinuation&)>([](const ChatContinuation&) {}));
}

} // namespace quarn::ChatHTTP
