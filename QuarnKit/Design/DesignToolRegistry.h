/*
 * Keeps the canvas tools as shared pointers in a KitList and signals toolsChanged when one is
 * registered or removed. Registering an id that is already present swaps the tool without moving
 * its position.
 */
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <QObject>

#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/KitList.h"

namespace quarn {

// The canvas tools, in registration order; every change is published.
class DesignToolRegistry : public QObject {
    Q_OBJECT
public:
    using ToolPtr = std::shared_ptr<DesignTool>;

    explicit DesignToolRegistry(QObject* parent = nullptr) : QObject(parent) {}

    // Refers to the live list, so registering or removing a tool while iterating can invalidate
    // the iterators.
    const std::vector<ToolPtr>& tools() const { return list_.items(); }
    void registerTool(ToolPtr tool);
    void unregisterTool(std::string_view id);
    // Null when no tool has the id.
    ToolPtr tool(std::string_view id) const { return list_.find(id); }

Q_SIGNALS:
    void toolsChanged();

private:
    detail::KitList<DesignTool> list_;
};

} // namespace quarn
