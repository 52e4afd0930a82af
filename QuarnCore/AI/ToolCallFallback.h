#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/AI/ChatMessage.h"

// Tool calls that a model wrote into its reply text in a function-call style,
// such as default_api.create_rectangle({x: 10, y: 10, width: 50, height: 30}),
// made into real calls, and the call text taken out of the reply. Safe on any
// thread.
namespace quarn::ToolCallFallback {

// Bounds each pattern search over a model's text (ICU's match-time units, on
// the order of milliseconds), so a hostile reply cannot hold the caller.
inline constexpr std::int32_t searchTimeLimit = 2000;

// Bare words that become JSON strings when written as values: intents, pattern
// kinds, selection actions and the like.
const std::set<std::string, std::less<>>& enumTokens();

// Whether the text contains "default_api." (literal, case-sensitive).
bool hasSimulatedCalls(std::string_view text);
// The calls written in the text, with the ids "fallback-1", "fallback-2", … in
// order; calls whose arguments do not make a JSON object are left out.
std::vector<ToolCall> parse(std::string_view text);
// The text without tool_code blocks, call text and comment lines, trimmed.
std::string sanitize(std::string_view text);
// The text between the braces of one call as a JSON object text, or none.
std::optional<std::string> normalize(std::string_view body);

} // namespace quarn::ToolCallFallback
