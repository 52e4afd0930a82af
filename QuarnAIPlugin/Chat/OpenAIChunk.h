#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarn {

// One tool-call delta of a streamed chunk, with only what assembling a call
// reads.
struct ToolCallDelta {
    enum class Index { absent, at, outside };
    Index index = Index::absent;
    std::size_t position = 0; // when `index` is `at`
    std::optional<std::string> id, name, arguments;
    // "extra_content" written compactly, when it is an object or an array.
    std::optional<std::string> extra;

    bool operator==(const ToolCallDelta&) const = default;
};

// What the decoder reads of one chat-completions chunk.
struct OpenAIChunk {
    bool errorObject = false;
    std::optional<std::string> errorMessage;
    std::optional<std::int64_t> promptTokens, completionTokens;
    bool choice = false; // the first choice is an object
    bool delta = false;  // and its "delta" is an object
    std::optional<std::string> content;
    std::vector<ToolCallDelta> toolCalls;
    std::optional<std::string> finishReason;

    bool operator==(const OpenAIChunk&) const = default;
};

namespace openAIChunk {

// The largest tool-call position a delta may name; a huge one would allocate
// without bound.
inline constexpr std::int64_t maxIndex = 1023;

ToolCallDelta delta(const nlohmann::json& object);
// The fields of a parsed chunk (any JSON value).
OpenAIChunk fromTree(const nlohmann::json& value);
// The same fields read straight from the text, for the plain shapes services
// send; none where it cannot tell (escaped keys, repeated keys, numbers with
// fractions or exponents or of many digits, "extra_content" objects, deep
// nesting, and every text that is not JSON), and then the tree decides.
std::optional<OpenAIChunk> quickRead(std::string_view text);
// quickRead, else the tree; none when the text is not JSON.
std::optional<OpenAIChunk> read(std::string_view text);

} // namespace openAIChunk
} // namespace quarn
