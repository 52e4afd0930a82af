/*
 * Builds the request for a new prompt out of the stored chat, stores finished turns, and turns a
 * stream of events into one reply. A turn runs in order: request copies and shrinks the history,
 * collect gathers the answer, and the caller then hands the reply and its tool results to record
 * or recordContinuation. Collecting writes nothing to the history, so a reply that failed or was
 * cancelled leaves no trace there. Two limits act separately: collapseAttachments swaps old files
 * for placeholders by bytes, and trim drops old turns by estimated tokens.
 */
#include "QuarnCore/AI/AssistantConversation.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <variant>

#include "QuarnCore/AI/AssistantPrompt.h"
#include "QuarnCore/AI/AssistantTools.h"
#include "QuarnCore/AI/ToolCallFallback.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

// A rough estimate at four characters a token and a flat 1000 for each image, so 400 characters
// and one image count as 1100. Divisions round down for the text and for each call apart.
std::int64_t conversationTokens(const ChatMessage& m) {
    // The text's count is kept as it grew: a long reply is not walked at every prompt.
    std::int64_t tokens = static_cast<std::int64_t>(m.text.characters() / 4);
    for (const ToolCall& call : m.toolCalls)
        tokens += static_cast<std::int64_t>(characters::count(call.argumentsJSON) / 4);
    tokens += 1000 * static_cast<std::int64_t>(m.images.size());
    for (const ChatAttachment& a : m.attachments) tokens += a.tokenEstimate();
    return tokens;
}

} // namespace

ChatRequest AssistantConversation::request(std::string_view prompt, const std::vector<ChatAttachment>& attachments,
                                           const AssistantContext& context, std::string_view scene,
                                           const std::optional<ChatMessage::Bytes>& snapshot, bool editing,
                                           std::int64_t maxOutputTokens) const {
    // The new message is charged first and the history gets the rest: with 4,680,064 new bytes,
    // the default budget leaves 10,000,000. Collapsing comes before trimming, so a collapsed file
    // weighs only its placeholder's characters and more old turns fit.
    std::int64_t newBytes = snapshot ? static_cast<std::int64_t>(snapshot->size()) : 0;
    for (const ChatAttachment& a : attachments) newBytes += static_cast<std::int64_t>(a.byteCount());
    std::vector<ChatMessage> messages =
        trim(collapseAttachments(history, std::max<std::int64_t>(attachmentByteBudget - newBytes, 0)),
             historyTokenBudget);

    // The scene goes into this request only; record is given the prompt without it, so old scenes
    // do not pile up in the history.
    std::string text = scene.empty() ? std::string(prompt) : std::string(scene) + "\n\nUSER REQUEST:\n" + std::string(prompt);
    std::vector<Cow<ChatMessage::Bytes>> images;
    if (snapshot) images.emplace_back(*snapshot);
    messages.push_back(ChatMessage::user(std::move(text), std::move(images), attachments));

    ChatRequest request;
    request.system = AssistantPrompt::system(context);
    request.messages = std::move(messages);
    request.tools = AssistantTools::schemas(context.creativeLicense(), editing);
    request.maxOutputTokens = maxOutputTokens;
    return request;
}

void AssistantConversation::record(std::string prompt, std::vector<ChatAttachment> attachments,
                                   AssistantReply reply, const std::vector<ToolResult>& toolResults) {
    history.push_back(ChatMessage::user(std::move(prompt), {}, std::move(attachments)));
    appendReply(std::move(reply), toolResults);
}

void AssistantConversation::recordContinuation(AssistantReply reply, const std::vector<ToolResult>& toolResults) {
    appendReply(std::move(reply), toolResults);
}

// Both record paths end here. Results must follow the reply that made their calls, since trim
// treats everything up to the next user message as one turn.
void AssistantConversation::appendReply(AssistantReply reply, const std::vector<ToolResult>& toolResults) {
    history.push_back(ChatMessage::assistant(std::move(reply.text), std::move(reply.toolCalls)));
    for (const ToolResult& r : toolResults) history.push_back(ChatMessage::toolResult(r.result, r.call));
    // What no request can carry any more goes now, not at the end of the chat.
    history = collapseAttachments(std::move(history), attachmentByteBudget);
}

std::vector<ChatMessage> AssistantConversation::collapseAttachments(std::vector<ChatMessage> messages,
                                                                    std::int64_t budget) {
    std::int64_t remaining = budget;
    bool collapsing = false;
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->attachments.empty()) continue;
        std::int64_t bytes = 0;
        for (const ChatAttachment& a : it->attachments) bytes += static_cast<std::int64_t>(a.byteCount());
        // After one message fails to fit, older ones collapse even if small. With a budget of 10
        // and sizes 6, 5 and 1 from the newest back, 6 stays, 5 does not fit the 4 left, and 1
        // collapses too.
        if (!collapsing && bytes <= remaining) {
            remaining -= bytes;
            continue;
        }
        collapsing = true;
        // The placeholders are read from the attachments, so this must come before the clear. A
        // collapsed message has no attachments and is passed over next time, which keeps its
        // placeholders from being added twice.
        it->text = summarized(it->text, it->attachments);
        it->attachments.clear();
    }
    return messages;
}

std::vector<ChatMessage> AssistantConversation::trim(std::vector<ChatMessage> messages, std::int64_t budget) {
    // Turn starts: a user message opens one; anything before the first opens the oldest.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (i == 0 || messages[i].role == ChatRole::user) starts.push_back(i);
    std::int64_t total = 0;
    std::size_t keepFrom = messages.size();
    for (std::size_t g = starts.size(); g-- > 0;) {
        const std::size_t end = g + 1 < starts.size() ? starts[g + 1] : messages.size();
        for (std::size_t i = starts[g]; i < end; ++i) total += conversationTokens(messages[i]);
        // keepFrom still equals the size only while the newest turn is being counted, which is how
        // that turn stays whatever its cost. With a budget of 24000 and turns of 20000, 3000 and
        // 5000 from the newest back, the first two stay and the third, reaching 28000, ends the
        // walk.
        if (total > budget && keepFrom != messages.size()) break;
        keepFrom = starts[g];
    }
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    return messages;
}

std::string AssistantConversation::summarized(std::string_view text, const std::vector<ChatAttachment>& attachments) {
    std::string placeholders;
    for (const ChatAttachment& a : attachments) {
        if (!placeholders.empty()) placeholders += ' ';
        placeholders += a.placeholder();
    }
    if (text.empty()) return placeholders;
    return std::string(text) + "\n" + placeholders;
}

// Stops the build if the reply limit is raised to the room ChatText sets aside or beyond.
static_assert(ChatText::replyRoom > AssistantConversation::maxReplyTextBytes);

void AssistantConversation::collect(AsyncStream<ChatEvent> stream, TaskQueue& queue, CancellationToken cancellation,
                                    std::function<void(AssistantReply)> onReply,
                                    std::function<void(std::exception_ptr)> onError,
                                    std::function<void(std::string_view, const ChatText&)> onText) {
    struct Collecting {
        AsyncStream<ChatEvent> stream;
        CancellationToken cancellation;
        CancellationToken::CallbackId cancelCallback = 0;
        std::function<void(AssistantReply)> onReply;
        std::function<void(std::exception_ptr)> onError;
        std::function<void(std::string_view, const ChatText&)> onText;
        AssistantReply reply;
        bool over = false;

        // The first ending wins: the stream's end and a cancellation can both arrive, and the flag
        // lets one callback through.
        void end(std::exception_ptr error) {
            if (over) return;
            over = true;
            cancellation.removeCallback(cancelCallback);
            if (error) onError(error);
            else onReply(std::move(reply));
        }
    };
    auto c = std::make_shared<Collecting>(
        Collecting{std::move(stream), cancellation, 0, std::move(onReply), std::move(onError), std::move(onText), {}, false});

    const auto onEvent = [c](ChatEvent event) {
        // Thrown out of the handler, it ends the stream and comes back through the end handler.
        c->cancellation.throwIfCancelled();
        std::visit(
            [&](auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, ChatEvent::Text>) {
                    ChatText& text = c->reply.text;
                    // Checked before appending, so the stored text never passes the limit; a text
                    // of exactly the limit is accepted.
                    if (text.size() + e.text.size() > maxReplyTextBytes) throw Error(replyTooLong);
                    text.append(e.text);
                    if (c->onText) c->onText(e.text, text);
                } else if constexpr (std::is_same_v<T, ToolCall>) {
                    c->reply.toolCalls.push_back(std::move(e));
                } else if constexpr (std::is_same_v<T, ChatEvent::Usage>) {
                    c->reply.usage = e;
                } else {
                    c->reply.stopReason = std::move(e.stopReason);
                }
            },
            event.value);
    };
    const auto onEnd = [c](std::exception_ptr error) {
        // Calls written as text are looked for only after a clean end without native calls. If
        // none can be parsed, the text stays as it came.
        if (!error && c->reply.toolCalls.empty() && ToolCallFallback::hasSimulatedCalls(c->reply.text)) {
            std::vector<ToolCall> calls = ToolCallFallback::parse(c->reply.text);
            if (!calls.empty()) {
                c->reply.toolCalls = std::move(calls);
                std::string cleaned = ToolCallFallback::sanitize(c->reply.text);
                c->reply.sanitized = cleaned != c->reply.text;
                c->reply.text = std::move(cleaned);
            }
        }
        c->end(error);
    };
    // Stopping should not wait for a stream that has gone quiet.
    c->cancelCallback = cancellation.onCancel([weak = std::weak_ptr<Collecting>(c), &queue] {
        // Posted so that the ending runs on the queue like the other events, not on the thread
        // that cancels. The weak pointer keeps a waiting callback from holding a finished
        // collection alive.
        queue.post([weak] {
            const auto c = weak.lock();
            if (!c || c->over) return;
            c->stream.cancel();
            c->end(std::make_exception_ptr(CancelledError()));
        });
    });
    // Started last, so the callback id is already stored when an ending wants to remove it.
    c->stream.consume(queue, onEvent, onEnd);
}

} // namespace quarn
