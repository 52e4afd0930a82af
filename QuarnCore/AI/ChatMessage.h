#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/AI/ChatText.h"
#include "QuarnCore/Foundation/Cow.h"

// The provider-neutral vocabulary in which the assistant talks to a chat
// service. Conversations live in memory only; providers render their own wire.
namespace quarn {

enum class ChatRole { system, user, assistant, tool };

namespace chatRole {
std::string_view rawValue(ChatRole role);
// Exact, case-sensitive; none for any other text.
std::optional<ChatRole> fromRawValue(std::string_view text);
} // namespace chatRole

// One call of a tool by the model.
struct ToolCall {
    std::string id;            // as the provider delivers it; the answering tool message carries it
    std::string name;          // one of the offered tool names
    std::string argumentsJSON; // exactly as received
    // Opaque JSON the provider must get back with the call on the next request.
    std::optional<std::string> providerDataJSON;

    bool operator==(const ToolCall&) const = default;

    nlohmann::json toJson() const;
    // Throws DecodingError for a missing or mistyped key.
    static ToolCall fromJson(const nlohmann::json& j);
};

// One tool offered to the model.
struct ToolSchema {
    std::string name;
    std::string description;
    std::string parametersJSON; // a JSON Schema object, as text

    bool operator==(const ToolSchema&) const = default;

    // The schema object; {"type": "object"} when the text is not a JSON object.
    nlohmann::json parameters() const;

    nlohmann::json toJson() const;
    static ToolSchema fromJson(const nlohmann::json& j);
};

// One message of a conversation.
struct ChatMessage {
    using Bytes = std::vector<std::uint8_t>;

    ChatRole role = ChatRole::user;
    ChatText text;                           // may be empty: an assistant message that only calls tools
    std::vector<Cow<Bytes>> images;          // encoded pictures of a user message (the canvas snapshot)
    std::vector<ChatAttachment> attachments; // files the user attached
    std::vector<ToolCall> toolCalls;         // the calls an assistant message made
    std::optional<std::string> toolCallID;   // a tool message: the id of the call it answers

    bool operator==(const ChatMessage&) const = default;

    static ChatMessage user(std::string text, std::vector<Cow<Bytes>> images = {},
                            std::vector<ChatAttachment> attachments = {});
    static ChatMessage assistant(ChatText text, std::vector<ToolCall> toolCalls = {});
    static ChatMessage toolResult(std::string text, const ToolCall& call);

    nlohmann::json toJson() const;
    // Every key required but toolCallID; throws DecodingError.
    static ChatMessage fromJson(const nlohmann::json& j);
};

// What the assistant sends for one model call; each provider renders it.
struct ChatRequest {
    std::string system;
    std::vector<ChatMessage> messages; // oldest first
    std::vector<ToolSchema> tools;     // in the order offered
    std::optional<double> temperature; // none: the provider sends none
    std::int64_t maxOutputTokens = 0;
};

// One streamed piece of a reply.
struct ChatEvent {
    struct Text {
        std::string text; // a delta to append
        bool operator==(const Text&) const = default;
    };
    struct Usage {
        std::int64_t input = 0, output = 0; // tokens
        bool operator==(const Usage&) const = default;
    };
    struct Done {
        std::string stopReason; // the service's own word
        bool operator==(const Done&) const = default;
    };

    std::variant<Text, ToolCall, Usage, Done> value;

    static ChatEvent text(std::string text) { return {Text{std::move(text)}}; }
    static ChatEvent toolCall(ToolCall call) { return {std::move(call)}; }
    static ChatEvent usage(std::int64_t input, std::int64_t output) { return {Usage{input, output}}; }
    static ChatEvent done(std::string stopReason) { return {Done{std::move(stopReason)}}; }

    bool operator==(const ChatEvent&) const = default;
};

namespace ChatReturnKey {
// Whether the edit from `oldText` to `newText` of a multi-line field was one
// typed line feed; then the old text, so the caller can restore it and send.
// Positions count user-perceived characters.
std::optional<std::string> typedReturn(std::string_view oldText, std::string_view newText);
} // namespace ChatReturnKey

// Which chat panel takes a request to focus the chat input.
enum class ChatFocusRoute { docked, floating };

namespace chatFocusRoute {
constexpr ChatFocusRoute of(bool sidebarShown, bool floating) {
    return sidebarShown && !floating ? ChatFocusRoute::docked : ChatFocusRoute::floating;
}
} // namespace chatFocusRoute

} // namespace quarn

template <> struct std::hash<quarn::ToolCall> {
    std::size_t operator()(const quarn::ToolCall& c) const noexcept;
};
template <> struct std::hash<quarn::ToolSchema> {
    std::size_t operator()(const quarn::ToolSchema& s) const noexcept;
};
template <> struct std::hash<quarn::ChatMessage> {
    std::size_t operator()(const quarn::ChatMessage& m) const noexcept;
};
