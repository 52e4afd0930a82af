/*
 * Remembers the last two distinct tools so a switch can alternate between them. Repeated and empty
 * IDs are dropped, as recording a repeat would overwrite previous with the current tool.
 */
#include "QuarnCore/Canvas/ToolSwitchHistory.h"

namespace quarn {

void ToolSwitchHistory::toolChanged(const std::string& id) {
    if (id.empty() || id == current) return;
    if (current) previous = current;
    current = id;
}

std::optional<std::string> ToolSwitchHistory::switchTarget(
    const std::function<bool(const std::string&)>& isAvailable) const {
    if (previous && previous != current && isAvailable(*previous)) return previous;
    if (current == defaultPrevious) return std::nullopt;
    if (isAvailable(defaultPrevious)) return defaultPrevious;
    return std::nullopt;
}

} // namespace quarn
