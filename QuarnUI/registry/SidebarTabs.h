#pragma once

#include <functional>

class QWidget;

namespace quarn {

class AppModel;

// The sidebar's panels past the Design and History tabs, each registered by
// the subsystem that owns it (the tab as a SidebarTab's number).
class SidebarTabs {
public:
    using Factory = std::function<QWidget*(AppModel&)>;

    static void registerTab(int tab, Factory factory);
    // Null when no panel is registered for the tab.
    static const Factory* factory(int tab);
};

} // namespace quarn
