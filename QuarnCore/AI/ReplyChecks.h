#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/AI/ChatMessage.h"

namespace quarn {

// One collected model reply, as the turn loop decides on it.
struct AssistantReply {
    ChatText text;       // as shown to the user
    bool sanitized = false; // tool calls written as text were taken out of it
    std::vector<ToolCall> toolCalls;
    std::optional<ChatEvent::Usage> usage; // none when the provider reported none
    std::string stopReason;                // exactly as reported; "" when none was

    bool operator==(const AssistantReply&) const = default;

    static constexpr std::array<std::string_view, 2> toolUseStopReasons{"tool_use", "tool_calls"};
    static constexpr std::array<std::string_view, 3> cutOffStopReasons{"length", "max_tokens", "MAX_TOKENS"};

    bool endsWithToolUse() const;
    bool wasCutOff() const;
    bool saysEndOfTurn() const { return stopReason == "end_turn"; }
};

// Words the user quoted that were not drawn as text, and the cut-off texts.
namespace AssistantTextCheck {

inline constexpr std::string_view cutOffPrompt =
    "Your last reply was cut off by the length limit, so its last tool call may be missing. Continue with the "
    "remaining items only, a few per reply; don't redraw what the tool results show.";
inline constexpr std::string_view cutOffNote =
    "The reply was cut off by the length limit; asking the assistant to finish.";

// The phrases quoted in the text, each once, in order; none at all when the
// text speaks of deleting, reliefs or toolpaths.
std::vector<std::string> quoted(std::string_view text);
// The quoted phrases of the prompt found in none of the texts, ignoring case
// and white space on both sides.
std::vector<std::string> missing(std::string_view prompt, const std::vector<std::string>& drawn,
                                 const std::vector<std::string>& existing);
// The message that asks for the missing phrases.
std::string followUpPrompt(const std::vector<std::string>& missing);

} // namespace AssistantTextCheck

// Replies that speak of toolpaths without recording them.
namespace AssistantToolpathCheck {

inline constexpr std::array<std::string_view, 20> keywords{
    "toolpath",       "tool path",      "make toolpaths", "operation",     "cut depth",    "pocket carve",
    "pocketing",      "v-carve",        "vcarve",         "profile cut",   "cut out",      "cut through",
    "end mill",       "v-bit",          "ball nose",      "3d roughing",   "3d finishing", "roughing pass",
    "finishing pass", "detail finishing"};

inline constexpr std::string_view followUpPrompt =
    "Record that with the suggest_toolpath tool now: one call per operation, pathRefs the group labels from the "
    "design summary or \"selection\" for the selected vectors. No prose. If you proposed no operation (you only "
    "answered a question), reply with the single word: none.";
inline constexpr std::string_view nothingRecordedNote =
    "No toolpath was recorded. Ask again with the shapes named, e.g. 'pocket G2 0.6 in deep'.";

bool mentionsToolpaths(std::string_view text);
// Whether the commands record a toolpath: a drawing command with an intent
// other than none, or a suggestion whose refs include one `resolves` accepts.
bool recordsToolpath(const std::vector<AssistantCommand>& commands,
                     const std::function<bool(const std::string&)>& resolves);
// Whether the text is only the word none, in any case, with no letters,
// digits or underscores around it ("None.", "**none**").
bool saysNone(std::string_view text);

} // namespace AssistantToolpathCheck

} // namespace quarn
