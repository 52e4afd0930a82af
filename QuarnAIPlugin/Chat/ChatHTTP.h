#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuarnAIPlugin/Stream/SSEParser.h"
#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/AI/ImageGeneratorConfig.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {

class TaskQueue;

// The plumbing every streaming chat provider shares: settings checks, the
// reply as server-sent events, error bodies, and the handler loop that makes
// chat events of them. Failures raised here are ChatError values.
namespace ChatHTTP {

// An error body or a reply's opening held back past this ends the reply with
// badResponse "the reply was too large".
inline constexpr std::size_t maxErrorBody = std::size_t{1} << 20;
// Server texts longer than this many characters are cut, with "…".
inline constexpr std::size_t maxServerText = 300;

// A server address as typed: trimmed, one trailing "/" dropped, http or https
// with a host. Throws missingEndpoint (with `provider`) or badEndpoint.
WebUrl endpoint(std::string_view text, const std::string& provider);
// The key trimmed of blanks and line breaks; throws missingAPIKey when empty.
std::string requireKey(const ImageGeneratorConfig& config, const std::string& provider);
// Throws when `url` is plain http to another computer: a key must not travel
// there in the clear.
void requireSafeForKey(const WebUrl& url);
// `base` with "/" and `path` appended to its path.
std::string appendingPath(WebUrl base, std::string_view path);

// The error a JSON body carries in its "error" member, if any.
std::optional<std::string> bodyError(std::string_view body);
// A readable message from an error reply: "error", "detail" or "message" of
// a JSON object, else the trimmed start of the body, else "no detail".
std::string errorMessage(std::string_view body);
// `text` cut to maxServerText characters, with "…" when it was longer.
std::string clipped(std::string_view text);

// Sends `request` at once and yields the reply's events, on `queue`. A status
// outside 2xx ends with http; a 2xx JSON document instead of events ends with
// badResponse; the transport's time-out ends with timedOut. Dropping the
// stream cancels the transfer.
AsyncStream<SSEEvent> events(HttpRequest request, HttpTransport& transport, TaskQueue& queue);

// How `events` ends a reply whose end the transport could not confirm
// (HttpResponseHead::endUnconfirmed): the lost connection, unless the
// reply's own format shows it whole.
class UnconfirmedEnd : public TransportError {
  public:
    explicit UnconfirmedEnd(std::string host) : TransportError(Kind::connectionLost, std::move(host)) {}
};

using ChatContinuation = AsyncStream<ChatEvent>::Continuation;
// Runs `handler` over the events in order, then `finisher` when they end
// without failure. A failure, or a handler that throws, ends the stream
// without the finisher. Events ending with UnconfirmedEnd count as a normal
// end when `complete` (asked then, after the handler's last call) says the
// reply reached its own end, or when there is no `complete`. Text past
// AssistantConversation::maxReplyTextBytes ends the stream, and the transfer
// with it, with an Error saying replyTooLong; the piece that passed it is not
// handed on.
AsyncStream<ChatEvent> chatStream(AsyncStream<SSEEvent> events, TaskQueue& queue,
                                  std::function<void(const SSEEvent&, const ChatContinuation&)> handler,
                                  std::function<void(const ChatContinuation&)> finisher,
                                  std::function<bool()> complete = {});

} // namespace ChatHTTP
} // namespace quarn
