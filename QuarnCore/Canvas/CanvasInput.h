#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarn {

// The kind of pointer the canvas is driven with.
enum class CanvasInput { finger, pencil, trackpad, mouse };

inline constexpr std::array<CanvasInput, 4> allCanvasInputs{CanvasInput::finger, CanvasInput::pencil,
                                                            CanvasInput::trackpad, CanvasInput::mouse};
std::string_view rawValue(CanvasInput input);
std::optional<CanvasInput> canvasInputFromRawValue(std::string_view text);

// How far a pick reaches, in view points, for each kind of pointer.
struct PickReach {
    static constexpr double vectorFinger = 14;
    static constexpr double vectorPrecise = 6;

    static constexpr bool isPrecise(CanvasInput input) {
        return input == CanvasInput::pencil || input == CanvasInput::mouse;
    }
    static constexpr double radius(CanvasInput input, double finger, double precise) {
        return isPrecise(input) ? precise : finger;
    }
};

} // namespace quarn
