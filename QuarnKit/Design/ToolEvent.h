#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QPointF>
#include <QString>
#include <Qt>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// The modifier keys a tool cares about, as bits.
struct KeyModifiers {
    enum Flag : std::uint32_t { shift = 1, control = 2, option = 4, command = 8 };

    std::uint32_t rawValue = 0;

    constexpr KeyModifiers() = default;
    constexpr KeyModifiers(std::uint32_t raw) : rawValue(raw) {}
    // Ctrl is command and Meta control, as on the other platform's keyboard;
    // every other flag (keypad, group switch…) is dropped.
    static KeyModifiers fromQt(Qt::KeyboardModifiers flags);

    constexpr bool contains(std::uint32_t flags) const { return (rawValue & flags) == flags; }
    constexpr bool operator==(const KeyModifiers&) const = default;
};

// One pointer event as the canvas hands it to a tool.
struct ToolEvent {
    Vec2 world;   // mm
    Vec2 snapped; // world through the canvas's snap
    QPointF view; // view points
    KeyModifiers modifiers;
    int clickCount = 1;
};

// One key press.
struct ToolKey {
    enum class Special { enter, escape, deleteBackward, forwardDelete, left, right, up, down };

    std::optional<Special> special;
    std::string characters; // lower-cased, without modifiers; may be empty
    KeyModifiers modifiers;

    // From the parts of a QKeyEvent: its key, modifiers and text.
    static ToolKey fromQt(int key, Qt::KeyboardModifiers modifiers, const QString& text);
};

} // namespace quarn
