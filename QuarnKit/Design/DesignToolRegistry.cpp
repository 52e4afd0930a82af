#include "QuarnKit/Design/DesignToolRegistry.h"

namespace quarn {

void DesignToolRegistry::registerTool(ToolPtr tool) {
    list_.put(std::move(tool));
    emit toolsChanged();
}

void DesignToolRegistry::unregisterTool(std::string_view id) {
    list_.remove(id);
    emit toolsChanged();
}

} // namespace quarn
