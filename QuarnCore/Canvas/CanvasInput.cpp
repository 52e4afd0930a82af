/*
 * Converts pointer kinds to stored text and back; the reverse lookup compares against rawValue
 * itself, so spellings live in one switch, matching is case-sensitive and unknown text gives
 * nullopt.
 */
#include "QuarnCore/Canvas/CanvasInput.h"

namespace quarn {

std::string_view rawValue(CanvasInput input) {
    switch (input) {
    case CanvasInput::finger: return "finger";
    case CanvasInput::pencil: return "pencil";
    case CanvasInput::trackpad: return "trackpad";
    case CanvasInput::mouse: return "mouse";
    }
    return "mouse";
}

std::optional<CanvasInput> canvasInputFromRawValue(std::string_view text) {
    for (CanvasInput input : allCanvasInputs)
        if (rawValue(input) == text) return input;
    return std::nullopt;
}

} // namespace quarn
