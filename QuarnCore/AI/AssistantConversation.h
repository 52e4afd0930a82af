#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/AI/AssistantContext.h"
#include "QuarnCore/AI/ChatMessage.h"
#include "QuarnCore/AI/ReplyChecks.h"
#include "QuarnCore/Platform/AsyncStream.h"
#include "QuarnCore/Foundation/Cancellation.h"

namespace quarn {

class TaskQueue;

// The assistant's memory of one chat, in memory only, and the two budgets that
// keep a request small: estimated tokens of history and bytes of attachments.
//
// The history keeps each user prompt as typed with its attachments (never the
// design summary or the snapshot), each reply and each tool result. Attachments
// that fall outside `attachmentByteBudget` are replaced by their placeholders
// in the history itself at every `record`, so a long chat does not hold every
// file it was ever given; a request collapses with a budget no larger, so what
// it sends is the same as collapsing the whole history would give. Raising the
// budget later cannot bring back what was collapsed before; it applies to later
// collapses only.
struct AssistantConversation {
    struct ToolResult {
        ToolCall call;
        std::string result;
    };

    std::vector<ChatMessage> history; // oldest first
    std::int64_t historyTokenBudget = 24000;
    std::int64_t attachmentByteBudget = 14'680'064; // as ChatAttachment's total limit

    bool operator==(const AssistantConversation&) const = default;

    void clear() { history.clear(); }

    // The request for a new prompt: the system prompt, the tools (the editing
    // ones when `editing`), the history within both budgets and the new user
    // message with the scene, the snapshot and the attachments. Changes nothing.
    ChatRequest request(std::string_view prompt, const std::vector<ChatAttachment>& attachments,
                        const AssistantContext& context, std::string_view scene,
                        const std::optional<ChatMessage::Bytes>& snapshot, bool editing,
                        std::int64_t maxOutputTokens) const;

    // A user turn and its first reply, then each tool result in order.
    void record(std::string prompt, std::vector<ChatAttachment> attachments, AssistantReply reply,
                const std::vector<ToolResult>& toolResults);
    // A further reply of the same turn and its tool results.
    void recordContinuation(AssistantReply reply, const std::vector<ToolResult>& toolResults);

    // Keeps the newest attachments within `budget` bytes; from the first
    // message that does not fit, every older one with attachments keeps only
    // its text and placeholders.
    static std::vector<ChatMessage> collapseAttachments(std::vector<ChatMessage> messages, std::int64_t budget);
    // Drops whole old turns past `budget` estimated tokens; the newest turn stays however large.
    static std::vector<ChatMessage> trim(std::vector<ChatMessage> messages, std::int64_t budget);
    // The text, a line feed and the attachments' placeholders joined by spaces;
    // only the placeholders when the text is empty.
    static std::string summarized(std::string_view text, const std::vector<ChatAttachment>& attachments);

    // A reply's text past this many bytes ends the stream: no chat service
    // writes so much within an output limit, so it is a fault, and the text
    // would otherwise grow without end.
    static constexpr std::size_t maxReplyTextBytes = std::size_t{16} << 20;
    static constexpr const char* replyTooLong =
        "The reply grew past 16 MB of text, so Tavren stopped reading it.";

    // Gathers a reply's events as they arrive on `queue`: `onText` gets each
    // new piece of text and the reply's text so far, whose buffer a copy
    // shares (the reply's text is the pieces in order); tool calls
    // written as text are made real when no native ones came. Exactly one of
    // `onReply` and `onError` runs, once, on `queue`: the stream's own error
    // unchanged, an Error saying `replyTooLong` when the text passes
    // `maxReplyTextBytes` (its last piece is not handed on), or CancelledError
    // at the next event (or at once, on the queue) after `cancellation` is
    // raised, which also abandons the stream. Nothing is recorded. `queue`
    // must outlive the collection.
    static void collect(AsyncStream<ChatEvent> stream, TaskQueue& queue, CancellationToken cancellation,
                        std::function<void(AssistantReply)> onReply, std::function<void(std::exception_ptr)> onError,
                        std::function<void(std::string_view piece, const ChatText& text)> onText = nullptr);

private:
    void appendReply(AssistantReply reply, const std::vector<ToolResult>& toolResults);
};

} // namespace quarn
