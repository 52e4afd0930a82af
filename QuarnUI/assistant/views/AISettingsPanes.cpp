#include "QuarnUI/assistant/views/ProviderSettingsPane.h"

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/registry/SettingsPanes.h"

namespace quarn {

// The settings window hands each pane's factory the whole model; the AI panes
// take only the assistance and the clock from it.
void registerAISettingsPanes() {
    SettingsPanes::registerPane(ViewRequests::SettingsPane::aiImages, [](AppModel& model) -> QWidget* {
        return makeImageSettingsPane(model.assistance(), model.clock());
    });
    SettingsPanes::registerPane(ViewRequests::SettingsPane::aiChat, [](AppModel& model) -> QWidget* {
        return makeChatSettingsPane(model.assistance(), model.clock());
    });
}

} // namespace quarn
