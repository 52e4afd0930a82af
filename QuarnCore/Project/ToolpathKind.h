#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <utility>

namespace quarn {

// The id of a toolpath strategy. An open set: any text is a kind, kept as written
// even when no installed strategy knows it.
struct ToolpathKind {
    std::string rawValue;

    ToolpathKind() = default;
    ToolpathKind(std::string text) : rawValue(std::move(text)) {}
    ToolpathKind(const char* text) : rawValue(text) {}

    const std::string& description() const { return rawValue; }

    static const ToolpathKind profile, pocket, vcarve, drill;

    bool operator==(const ToolpathKind&) const = default;
    auto operator<=>(const ToolpathKind&) const = default;
};

inline const ToolpathKind ToolpathKind::profile{"profile"};
inline const ToolpathKind ToolpathKind::pocket{"pocket"};
inline const ToolpathKind ToolpathKind::vcarve{"vcarve"};
inline const ToolpathKind ToolpathKind::drill{"drill"};

} // namespace quarn

template <> struct std::hash<quarn::ToolpathKind> {
    std::size_t operator()(const quarn::ToolpathKind& k) const noexcept {
        return std::hash<std::string>{}(k.rawValue);
    }
};
