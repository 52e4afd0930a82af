#include "QuarnAIPlugin/Chat/OpenAIChatCore.h"

#include <memory>

#include "QuarnAIPlugin/Chat/ChatHTTP.h"
#include "QuarnAIPlugin/Chat/Locked.h"
#include "QuarnCore/AI/LooseJson.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn {

using Json = nlohmann::json;

namespace {

std::optional<std::int64_t> wireInteger(const Json& object, std::string_view key) {
    const Json* value = looseJson::member(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return value->get<std::int64_t>();
    }
    return std::nullopt;
}

Json wireToolCall(const ToolCall& call) {
    Json object = {{"id", call.id},
                   {"type", "function"},
                   {"function", {{"name", call.name}, {"arguments", call.argumentsJSON}}}};
    if (call.providerDataJSON)
        if (auto extra = looseJson::parse(*call.providerDataJSON); extra && (extra->is_object() || extra->is_array()))
            object["extra_content"] = std::move(*extra);
    return object;
}

Json wireMessage(const ChatMessage& message, bool sendsPDFFiles) {
    switch (message.role) {
    case ChatRole::system: return {{"role", "system"}, {"content", message.text}};
    case ChatRole::user: {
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

    // Reports the calls and done once per reply.
    void end(const std::string& stopReason, const ChatHTTP::ChatContinuation& out) {
        const bool first = replyEnded.with([](bool& ended) { return !std::exchange(ended, true); });
        if (!first) return;
        for (auto& call : calls.toolCalls()) out.yield(ChatEvent::toolCall(std::move(call)));
        out.yield(ChatEvent::done(stopReason));
    }

    void handle(const SSEEvent& event, const ChatHTTP::ChatContinuation& out) {
        const std::string data = text::trim(event.data, " \t");
        if (data == "[DONE]") return;
        const auto chunk = looseJson::parse(data);
        if (!chunk || !chunk->is_object()) return;
        if (const Json* error = looseJson::member(*chunk, "error"); error && error->is_object())
            throw ChatError::badResponse(ChatHTTP::clipped(looseJson::string(*error, "message").value_or("error")));
        if (const Json* usage = looseJson::member(*chunk, "usage"); usage && usage->is_object()) {
            const auto input = wireInteger(*usage, "prompt_tokens");
            const auto output = wireInteger(*usage, "completion_tokens");
            if (input && output) out.yield(ChatEvent::usage(*input, *output));
        }
        const Json* choices = looseJson::member(*chunk, "choices");
        if (!choices || !choices->is_array() || choices->empty() || !choices->front().is_object()) return;
        const Json& choice = choices->front();
        if (const Json* delta = looseJson::member(choice, "delta"); delta && delta->is_object()) {
            if (auto content = looseJson::string(*delta, "content"); content && !content->empty())
                out.yield(ChatEvent::text(std::move(*content)));
            if (const Json* toolCalls = looseJson::member(*delta, "tool_calls"); toolCalls && toolCalls->is_array())
                for (const Json& call : *toolCalls)
                    if (call.is_object()) calls.append(call);
        }
        if (auto finish = looseJson::string(choice, "finish_reason")) end(*finish, out);
    }
};

} // namespace

void ToolCallAccumulator::append(const Json& delta) {
    const std::lock_guard guard(lock_);
    const auto id = looseJson::string(delta, "id");
    const Json* function = looseJson::member(delta, "function");
    const auto name = function ? looseJson::string(*function, "name") : std::nullopt;
    const auto arguments = function ? looseJson::string(*function, "arguments") : std::nullopt;
    const Json* indexValue = looseJson::member(delta, "index");

    std::size_t position = 0;
    if (indexValue && indexValue->is_number_integer()) {
        if (indexValue->is_number_unsigned() ? indexValue->get<std::uint64_t>() > std::uint64_t(maxIndex)
                                             : (indexValue->get<std::int64_t>() < 0 || indexValue->get<std::int64_t>() > maxIndex))
            return;
        position = static_cast<std::size_t>(indexValue->get<std::int64_t>());
    } else {
        std::optional<std::size_t> byId;
        if (id)
            for (std::size_t i = 0; i < calls_.size() && !byId; ++i)
                if (calls_[i].id == *id) byId = i;
        if (byId) position = *byId;
        else if (id || name) position = calls_.size();
        else position = calls_.empty() ? 0 : calls_.size() - 1;
        // Slots opened without an index stay within the same bound.
        if (position > static_cast<std::size_t>(maxIndex)) return;
    }
    if (calls_.size() <= position) calls_.resize(position + 1);
    Slot& slot = calls_[position];
    if (id && !id->empty()) slot.id = *id;
    if (const Json* extra = looseJson::member(delta, "extra_content"); extra && (extra->is_object() || extra->is_array()))
        slot.extra = looseJson::write(*extra);
    if (name && !name->empty()) slot.name = *name;
    if (arguments) slot.arguments += *arguments;
}

std::vector<ToolCall> ToolCallAccumulator::toolCalls() const {
    const std::lock_guard guard(lock_);
    std::vector<ToolCall> out;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        const Slot& slot = calls_[i];
        if (slot.name.empty()) continue;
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
        if (sendsPDFFiles)
            return {{"type", "file"}, {"file", {{"filename", attachment.name}, {"file_data", attachment.dataURL()}}}};
        break;
    case ChatAttachment::Kind::text: break;
    }
    return {{"type", "text"}, {"text", attachment.wrappedText()}};
}

Json body(const ChatRequest& request, const BodyOptions& options) {
    Json messages = Json::array();
    if (!request.system.empty()) messages.push_back({{"role", "system"}, {"content", request.system}});
    for (const auto& message : request.messages) messages.push_back(wireMessage(message, options.sendsPDFFiles));
    Json object = {{"model", options.model},
                   {"messages", std::move(messages)},
                   {"stream", true},
                   {"stream_options", {{"include_usage", true}}},
                   {options.outputLimitKey, request.maxOutputTokens}};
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
    auto reply = std::make_shared<OpenAIReply>();
    return ChatHTTP::chatStream(
        ChatHTTP::events(std::move(request), transport, queue), queue,
        [reply](const SSEEvent& event, const ChatHTTP::ChatContinuation& out) { reply->handle(event, out); },
        [reply](const ChatHTTP::ChatContinuation& out) { reply->end("stop", out); });
}

} // namespace OpenAIChatCore
} // namespace quarn
