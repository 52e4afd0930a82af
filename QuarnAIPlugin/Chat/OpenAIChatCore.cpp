/*
 * Writes chat requests as chat-completions JSON and decodes the streamed chunks that answer them.
 * `body` turns the system text, messages and tools into one object, while `stream` has ChatHTTP
 * deliver the reply's events and reads each as a chunk. One OpenAIReply, shared by the handler,
 * the finisher and the test for a whole reply, passes text on at once and lets fragments of tool
 * calls pile up in a ToolCallAccumulator. The calls go out together, followed by done, when a
 * finish reason arrives or, failing that, when the reply ends.
 */
#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"

#include <memory>

#include "QuarnAIPlugin/Chat/ChatHTTP.h"
#include "QuarnAIPlugin/Chat/Locked.h"
#include "QuarnAIPlugin/Chat/OpenAIChunk.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

using Json = nlohmann::json;

namespace {

// For "  [DONE] " the first kept character is at 2 and the last at 7, so 7 + 1 - 2 = 6 characters
// remain. Text of blanks alone needs the early return, as there is no position to cut from.
std::string_view trimmedBlanks(std::string_view text) {
    const auto from = text.find_first_not_of(" \t");
    if (from == std::string_view::npos) return {};
    return text.substr(from, text.find_last_not_of(" \t") + 1 - from);
}

Json wireToolCall(const ToolCall& call) {
    Json object = {{"id", call.id},
                   {"type", "function"},
                   {"function", {{"name", call.name}, {"arguments", call.argumentsJSON}}}};
    // Hands back to the service the extra data it attached to the call. It is stored as text, so
    // it is parsed again here; text that is not an object or array is left out.
    if (call.providerDataJSON)
        if (auto extra = looseJson::parse(*call.providerDataJSON); extra && (extra->is_object() || extra->is_array()))
            object["extra_content"] = std::move(*extra);
    return object;
}

Json wireMessage(const ChatMessage& message, bool sendsPDFFiles) {
    switch (message.role) {
    case ChatRole::system: return {{"role", "system"}, {"content", message.text}};
    case ChatRole::user: {
        // Without images or attachments the content is a plain string. Otherwise it becomes a list
        // of parts: the text first, even when empty, then the images, then the attachments.
        if (message.images.empty() && message.attachments.empty())
            return {{"role", "user"}, {"content", message.text}};
        Json parts = Json::array({{{"type", "text"}, {"text", message.text}}});
        for (const auto& image : message.images)
            parts.push_back({{"type", "image_url"},
                             {"image_url", {{"url", "data:image/png;base64," + base64::encode(*image)}}}});
        for (const auto& attachment : message.attachments)
            parts.push_back(OpenAIChatCore::part(attachment, sendsPDFFiles));
        return {{"role", "user"}, {"content", std::move(parts)}};
    }
    case ChatRole::assistant: {
        Json object = {{"role", "assistant"}, {"content", message.text}};
        if (!message.toolCalls.empty()) {
            Json calls = Json::array();
            for (const auto& call : message.toolCalls) calls.push_back(wireToolCall(call));
            object["tool_calls"] = std::move(calls);
            // A turn that only calls tools has null content; an empty turn without calls keeps its
            // empty string.
            if (message.text.empty()) object["content"] = nullptr;
        }
        return object;
    }
    case ChatRole::tool:
        return {{"role", "tool"}, {"tool_call_id", message.toolCallID.value_or("")}, {"content", message.text}};
    }
    return {};
}

// The state one reply's handler and finisher share.
struct OpenAIReply {
    ToolCallAccumulator calls;
    Locked<bool> replyEnded{false};
    Locked<bool> sawDone{false};

    // Reports the calls and done once per reply.
    void end(const std::string& stopReason, const ChatHTTP::ChatContinuation& out) {
        // Both a finish reason and the finisher come here. The exchange lets the first through and
        // makes later calls do nothing, so the finisher's "stop" does not replace a reason already
        // reported.
        const bool first = replyEnded.with([](bool& ended) { return !std::exchange(ended, true); });
        if (!first) return;
        for (auto& call : calls.toolCalls()) out.yield(ChatEvent::toolCall(std::move(call)));
        out.yield(ChatEvent::done(stopReason));
    }

    void handle(const SSEEvent& event, const ChatHTTP::ChatContinuation& out) {
        const std::string_view data = trimmedBlanks(event.data);
        // Marks the reply as whole and no more; done comes from a finish reason or from the
        // finisher.
        if (data == "[DONE]") {
            sawDone.set(true);
            return;
        }
        auto chunk = openAIChunk::read(data);
        if (!chunk) return;
        // Thrown before anything else in the chunk is passed on.
        if (chunk->errorObject)
            throw ChatError::badResponse(ChatHTTP::clipped(chunk->errorMessage.value_or("error")));
        // Comes before the test for a choice, because the chunk that carries usage may have an
        // empty choices list. One count without the other is not reported.
        if (chunk->promptTokens && chunk->completionTokens)
            out.yield(ChatEvent::usage(*chunk->promptTokens, *chunk->completionTokens));
        if (!chunk->choice) return;
        if (chunk->delta) {
            if (chunk->content && !chunk->content->empty()) out.yield(ChatEvent::text(std::move(*chunk->content)));
            for (const auto& call : chunk->toolCalls) calls.append(call);
        }
        // Handled last, so that text and call fragments in the same chunk go ahead of done.
        if (chunk->finishReason) end(*chunk->finishReason, out);
    }
};

} // namespace

void ToolCallAccumulator::append(const Json& delta) {
    append(openAIChunk::delta(delta));
}

void ToolCallAccumulator::append(const ToolCallDelta& delta) {
    const std::lock_guard guard(lock_);
    if (delta.index == ToolCallDelta::Index::outside) return;
    std::size_t position = delta.position;
    // Without an index, a known id picks its slot, a new id or a name opens the next one, and bare
    // arguments go to the latest. The fragments {id a, name}, {arguments}, {id b, name} thus land
    // in slots 0, 0 and 1.
    if (delta.index == ToolCallDelta::Index::absent) {
        std::optional<std::size_t> byId;
        if (delta.id)
            for (std::size_t i = 0; i < calls_.size() && !byId; ++i)
                if (calls_[i].id == *delta.id) byId = i;
        if (byId) position = *byId;
        else if (delta.id || delta.name) position = calls_.size();
        else position = calls_.empty() ? 0 : calls_.size() - 1;
        // Slots opened without an index stay within the same bound.
        if (position > static_cast<std::size_t>(maxIndex)) return;
    }
    // A position beyond the end opens empty slots before it; toolCalls passes over those that get
    // no name.
    if (calls_.size() <= position) calls_.resize(position + 1);
    Slot& slot = calls_[position];
    // A later id, name or extra replaces the earlier one, and an empty id or name is ignored.
    // Arguments are joined instead: {"a and ":1} become {"a":1}.
    if (delta.id && !delta.id->empty()) slot.id = *delta.id;
    if (delta.extra) slot.extra = *delta.extra;
    if (delta.name && !delta.name->empty()) slot.name = *delta.name;
    if (delta.arguments) slot.arguments += *delta.arguments;
}

std::vector<ToolCall> ToolCallAccumulator::toolCalls() const {
    const std::lock_guard guard(lock_);
    std::vector<ToolCall> out;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        const Slot& slot = calls_[i];
        if (slot.name.empty()) continue;
        // A made-up id counts slots from one, skipped ones included, so a call in slot 1 becomes
        // "call_2". Empty arguments become an empty object, so the text is still JSON.
        out.push_back(ToolCall{slot.id.empty() ? "call_" + std::to_string(i + 1) : slot.id, slot.name,
                               slot.arguments.empty() ? "{}" : slot.arguments, slot.extra});
    }
    return out;
}

namespace OpenAIChatCore {

Json part(const ChatAttachment& attachment, bool sendsPDFFiles) {
    switch (attachment.kind) {
    case ChatAttachment::Kind::image:
        return {{"type", "image_url"}, {"image_url", {{"url", attachment.dataURL()}}}};
    case ChatAttachment::Kind::pdf:
        // A service that takes no PDF files gets the attachment as text, through the same return
        // as text attachments.
        if (sendsPDFFiles)
            return {{"type", "file"}, {"file", {{"filename", attachment.name}, {"file_data", attachment.dataURL()}}}};
        break;
    case ChatAttachment::Kind::text: break;
    }
    return {{"type", "text"}, {"text", attachment.wrappedText()}};
}

// The system text leads the messages when there is one. include_usage asks the server to send
// token counts within the stream, where they are otherwise left out.
Json body(const ChatRequest& request, const BodyOptions& options) {
    Json messages = Json::array();
    if (!request.system.empty()) messages.push_back({{"role", "system"}, {"content", request.system}});
    for (const auto& message : request.messages) messages.push_back(wireMessage(message, options.sendsPDFFiles));
    Json object = {{"model", options.model},
                   {"messages", std::move(messages)},
                   {"stream", true},
                   {"stream_options", {{"include_usage", true}}},
                   {options.outputLimitKey, request.maxOutputTokens}};
    // Needs both a service that takes a temperature and a request that sets one.
    if (options.sendsTemperature && request.temperature) object["temperature"] = *request.temperature;
    if (!request.tools.empty()) {
        Json tools = Json::array();
        for (const auto& tool : request.tools)
            tools.push_back({{"type", "function"},
                             {"function",
                              {{"name", tool.name}, {"description", tool.description}, {"parameters", tool.parameters()}}}});
        object["tools"] = std::move(tools);
        object["tool_choice"] = "auto";
    }
    return object;
}

AsyncStream<ChatEvent> stream(HttpRequest request, HttpTransport& transport, TaskQueue& queue) {
    // Shared by the three callbacks below and kept alive by them. If the connection's end is
    // unconfirmed, either a finish reason or [DONE] shows the reply whole.
    auto reply = std::make_shared<OpenAIReply>();
    return ChatHTTP::chatStream(
        ChatHTTP::events(std::move(request), transport, queue), queue,
        [reply](const SSEEvent& event, const ChatHTTP::ChatContinuation& out) { reply->handle(event, out); },
        [reply](const ChatHTTP::ChatContinuation& out) { reply->end("stop", out); },
        [reply] { return reply->replyEnded.get() || reply->sawDone.get(); });
}

} // namespace OpenAIChatCore
} // namespace quarn
