#pragma once

#include <functional>

#include "QuarnUI/model/ViewRequests.h"

class QWidget;

namespace quarn {

class AppModel;

// The panes of the Settings window, each registered by the subsystem that
// owns it; the window shows a placeholder for a tab with none.
class SettingsPanes {
public:
    using Factory = std::function<QWidget*(AppModel&)>;

    static void registerPane(ViewRequests::SettingsPane pane, Factory factory);
    // Null when no pane of that kind is registered.
    static const Factory* factory(ViewRequests::SettingsPane pane);
};

} // namespace quarn
