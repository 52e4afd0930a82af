#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/AI/ChatMessage.h"

namespace quarn {

// Turns the tool calls of one model reply into commands the turn loop applies.
// Arguments are read leniently (numbers as text, booleans as words, any letter
// case for names); every size and position is forced into the material and the
// turn's limits, and each correction is noted in plain words. A call that
// cannot become a command is rejected with a reason; the others go on. Holds
// only the limits; any thread.
class AssistantDecoder {
public:
    struct Decoded {
        AssistantCommand command;
        ToolCall call;                  // the turn loop finds the command by the call's id
        std::vector<std::string> notes; // corrections, in the order made
        bool operator==(const Decoded&) const = default;
    };
    struct Rejected {
        ToolCall call;
        std::string reason;
        bool operator==(const Rejected&) const = default;
    };
    // Both lists keep the order of the calls.
    struct Result {
        std::vector<Decoded> commands;
        std::vector<Rejected> rejected;
        bool operator==(const Result&) const = default;
    };

    explicit AssistantDecoder(AssistantLimits limits) : limits(limits) {}

    AssistantLimits limits;

    // Never throws. Calls past maxCommands are rejected unread. The patterns of
    // the reply share one point budget, so later patterns may get a larger
    // spacing than they would alone.
    Result decode(const std::vector<ToolCall>& calls) const;
    // Throws AssistantDecodeError.
    Decoded decode(const ToolCall& call) const;

private:
    Decoded decode(const ToolCall& call, std::size_t patternPoints) const;
};

} // namespace quarn
