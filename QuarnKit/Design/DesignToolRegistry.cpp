/*
 * Changes the tool list and emits toolsChanged afterwards, so listeners already read the new list.
 */
#include "QuarnKit/Design/DesignToolRegistry.h"

namespace quarn {

void DesignToolRegistry::registerTool(ToolPtr tool) {
    list_.put(std::move(tool));
    Q_EMIT toolsChanged();
}

void DesignToolRegistry::unregisterTool(std::string_view id) {
    // An unknown id removes nothing and emits nothing.
    if (list_.remove(id)) Q_EMIT toolsChanged();
}

} // namespace quarn
