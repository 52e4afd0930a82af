#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quarn {

// The design tool before the current one, for switching back.
struct ToolSwitchHistory {
    static inline const std::string defaultPrevious = "select";

    std::optional<std::string> current;
    std::optional<std::string> previous;

    void toolChanged(const std::string& id);
    std::optional<std::string> switchTarget(const std::function<bool(const std::string&)>& isAvailable) const;

    bool operator==(const ToolSwitchHistory&) const = default;
};

} // namespace quarn
