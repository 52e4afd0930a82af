#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Canvas/CanvasInput.h"

namespace quarn {

// What a finger does on a touch screen with a pencil; stored as text.
struct FingerMode {
    enum Value { followSystem, draw, panAndSelect };
    Value value = followSystem;

    constexpr FingerMode() = default;
    constexpr FingerMode(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 3> allCases{followSystem, draw, panAndSelect};
    static constexpr std::string_view defaultsKey = "pencil.fingers";

    std::string_view rawValue() const;
    std::string_view title() const;
    std::string_view explanation() const;
    // "draw" and "panAndSelect" exactly; anything else follows the system.
    static FingerMode stored(const std::optional<std::string>& text);
};

enum class TouchRoute { tool, toolWhenMoved, panAndSelect, panOnly, ignore };

// Decides where a touch goes, from the user's choice and the pencil's state.
struct TouchRouter {
    FingerMode fingerMode;
    bool systemPrefersPencilOnly = false;
    bool pencilUsedThisSession = false;
    bool pencilTouching = false;
    bool pencilHovering = false;

    bool fingersNavigate() const;
    TouchRoute route(CanvasInput input) const;
    void pencilTouchedCanvas() { pencilUsedThisSession = true; }

    bool operator==(const TouchRouter&) const = default;
};

} // namespace quarn
