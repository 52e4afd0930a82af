#pragma once

#include <functional>

#include "QuarnUI/model/AppModel.h"

class QWidget;

namespace quarn {

// The panes of the Settings window, each registered by the subsystem that
// owns it; the window shows a placeholder for a tab with none.
class SettingsPanes {
public:
    using Factory = std::function<QWidget*(AppModel&)>;

    static void registerPane(AppModel::SettingsPane pane, Factory factory);
    // Null when no pane of that kind is registered.
    static const Factory* factory(AppModel::SettingsPane pane);
};

} // namespace quarn
