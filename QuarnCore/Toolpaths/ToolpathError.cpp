/*
 * Builds the errors that stop a generation, keeping the text for the user apart from the payload
 * that equality compares.
 */
#include "QuarnCore/Toolpaths/ToolpathError.h"

namespace quarn {

ToolpathError::ToolpathError(Kind kind, std::string payload, const std::string& text)
    : Error(text), kind_(kind), payload_(std::move(payload)) {}

ToolpathError ToolpathError::unknownKind(const std::string& kind) {
    return {Kind::unknownKind, kind,
            "No toolpath strategy is installed for \u201c" + kind + "\u201d. A plugin may be missing."};
}

// The message serves as both payload and text, so two invalid errors are equal only if their
// messages match.
ToolpathError ToolpathError::invalid(const std::string& message) { return {Kind::invalid, message, message}; }

ToolpathError ToolpathError::noVectors() {
    // With an empty payload, the kind alone tells this error apart.
    return {Kind::noVectors, {}, "No vectors are selected for this toolpath."};
}

ToolpathError ToolpathError::needsClosedVectors() {
    return {Kind::needsClosedVectors, {}, "This toolpath needs closed vectors."};
}

} // namespace quarn
