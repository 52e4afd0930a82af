/*
 * Converts messages, tool calls and tool schemas to JSON and back, builds messages for three of
 * the roles, and hashes them by content. Reading a message goes field by field and hands its lists
 * to decodeList, which calls each element's own fromJson; a failure at any depth surfaces as one
 * DecodingError, and no partial message is returned. Apart from this, typedReturn compares two
 * states of an input field to recognise a typed Return.
 */
#include "QuarnCore/AI/ChatMessage.h"

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

namespace {

// Serves both directions, so a role's name is read back exactly as it is written. A new role needs
// a row here and a larger array size.
constexpr std::array<std::pair<ChatRole, std::string_view>, 4> roleNames{
    {{ChatRole::system, "system"}, {ChatRole::user, "user"}, {ChatRole::assistant, "assistant"}, {ChatRole::tool, "tool"}}};

template <class T> std::vector<T> decodeList(const nlohmann::json& object, const char* key) {
    const nlohmann::json& list = json::requireArray(json::require(object, key), key);
    std::vector<T> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            out.push_back(T::fromJson(list[i]));
        } catch (const DecodingError& e) {
            // Name the element in the path, as the other readers do.
            const std::string inner = e.path().empty() ? "" : "." + e.path();
            // An inner path "id" at index 2 of "toolCalls" becomes "toolCalls[2].id"; an element
            // that fails as a whole gives just "toolCalls[2]".
            throw DecodingError(e.kind(), std::string(key) + "[" + std::to_string(i) + "]" + inner, e.description());
        }
    }
    return out;
}

template <class T> nlohmann::json encodeList(const std::vector<T>& list) {
    // Starts as an array, not the default null, so an empty list is written as [] and passes
    // requireArray when read back.
    nlohmann::json out = nlohmann::json::array();
    for (const T& item : list) out.push_back(item.toJson());
    return out;
}

// Borrows the bytes: valid only while the vector lives unchanged.
std::string_view bytesText(const ChatMessage::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

} // namespace

std::string_view chatRole::rawValue(ChatRole role) {
    for (const auto& [r, name] : roleNames)
        if (r == role) return name;
    return {};
}

std::optional<ChatRole> chatRole::fromRawValue(std::string_view text) {
    for (const auto& [r, name] : roleNames)
        if (name == text) return r;
    return std::nullopt;
}

nlohmann::json ToolCall::toJson() const {
    nlohmann::json j = {{"id", id}, {"name", name}, {"argumentsJSON", argumentsJSON}};
    if (providerDataJSON) j["providerDataJSON"] = *providerDataJSON;
    return j;
}

ToolCall ToolCall::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    // Filled by position: the first three fields are all strings, so a swapped order would still
    // compile.
    return {json::requireString(j, "id"), json::requireString(j, "name"), json::requireString(j, "argumentsJSON"),
            json::optionalString(j, "providerDataJSON")};
}

nlohmann::json ToolSchema::parameters() const {
    // With exceptions off, malformed text parses to a discarded value, which is no object; so "{"
    // and "[1]" both end in the fallback.
    nlohmann::json parsed = nlohmann::json::parse(parametersJSON, nullptr, false);
    if (parsed.is_object()) return parsed;
    return {{"type", "object"}};
}

nlohmann::json ToolSchema::toJson() const {
    // Writes the text as held, not the result of parameters(), so even text that does not parse
    // survives a round trip.
    return {{"name", name}, {"description", description}, {"parametersJSON", parametersJSON}};
}

ToolSchema ToolSchema::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    return {json::requireString(j, "name"), json::requireString(j, "description"),
            json::requireString(j, "parametersJSON")};
}

ChatMessage ChatMessage::user(std::string text, std::vector<Cow<Bytes>> images, std::vector<ChatAttachment> attachments) {
    return {ChatRole::user, std::move(text), std::move(images), std::move(attachments), {}, std::nullopt};
}

ChatMessage ChatMessage::assistant(ChatText text, std::vector<ToolCall> toolCalls) {
    return {ChatRole::assistant, std::move(text), {}, {}, std::move(toolCalls), std::nullopt};
}

ChatMessage ChatMessage::toolResult(std::string text, const ToolCall& call) {
    return {ChatRole::tool, std::move(text), {}, {}, {}, call.id};
}

nlohmann::json ChatMessage::toJson() const {
    nlohmann::json imageList = nlohmann::json::array();
    for (const Cow<Bytes>& image : images) imageList.push_back(json::bytes(*image));
    nlohmann::json j = {{"role", chatRole::rawValue(role)},  {"text", text},
                        {"images", std::move(imageList)},    {"attachments", encodeList(attachments)},
                        {"toolCalls", encodeList(toolCalls)}};
    if (toolCallID) j["toolCallID"] = *toolCallID;
    return j;
}

ChatMessage ChatMessage::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "");
    const std::string roleText = json::requireString(j, "role");
    const auto role = chatRole::fromRawValue(roleText);
    // Refused here, since a message left alone would keep its default role, user.
    if (!role) throw DecodingError::dataCorrupted("role", "unknown role \"" + roleText + "\"");
    ChatMessage m;
    m.role = *role;
    m.text = json::requireString(j, "text");
    const nlohmann::json& imageList = json::requireArray(json::require(j, "images"), "images");
    for (std::size_t i = 0; i < imageList.size(); ++i)
        m.images.emplace_back(json::asBytes(imageList[i], "images[" + std::to_string(i) + "]"));
    m.attachments = decodeList<ChatAttachment>(j, "attachments");
    m.toolCalls = decodeList<ToolCall>(j, "toolCalls");
    m.toolCallID = json::optionalString(j, "toolCallID");
    return m;
}

// Skips the common start, expects a line feed there, then matches the rest shifted by one. From
// "ab" to "a\nb" the scan stops at i = 1, after[1] is the line feed and after[2] equals before[1],
// so "ab" is returned.
std::optional<std::string> ChatReturnKey::typedReturn(std::string_view oldText, std::string_view newText) {
    const std::vector<std::string_view> before = characters::split(oldText);
    const std::vector<std::string_view> after = characters::split(newText);
    // Exactly one character more: Return typed over a selected character leaves the count
    // unchanged and gives none.
    if (after.size() != before.size() + 1) return std::nullopt;
    std::size_t i = 0;
    while (i < before.size() && before[i] == after[i]) ++i;
    // In range even when all of the old text matched, as after is one longer. A pasted "\r\n" is a
    // single character and differs from "\n".
    if (after[i] != "\n") return std::nullopt;
    for (std::size_t k = i; k < before.size(); ++k)
        if (after[k + 1] != before[k]) return std::nullopt;
    // An empty old text gives an empty string, not none, so callers must test the optional itself.
    return std::string(oldText);
}

} // namespace quarn

std::size_t std::hash<quarn::ToolCall>::operator()(const quarn::ToolCall& c) const noexcept {
    return quarn::Hasher().add(c.id).add(c.name).add(c.argumentsJSON).add(c.providerDataJSON).value();
}

std::size_t std::hash<quarn::ToolSchema>::operator()(const quarn::ToolSchema& s) const noexcept {
    return quarn::Hasher().add(s.name).add(s.description).add(s.parametersJSON).value();
}

std::size_t std::hash<quarn::ChatMessage>::operator()(const quarn::ChatMessage& m) const noexcept {
    quarn::Hasher h;
    h.add(static_cast<int>(m.role)).add(m.text);
    // The count marks where the images end and the attachments begin in the hash.
    h.add(static_cast<std::int64_t>(m.images.size()));
    // Hashes the bytes behind each Cow, not its address, so separate copies of one picture hash
    // alike; the cost grows with the pictures' size.
    for (const auto& image : m.images) h.add(quarn::bytesText(*image));
    h.add(m.attachments).add(m.toolCalls).add(m.toolCallID);
    return h.value();
}
