// The Sidebar's tabs and the Settings panes hand their factories the whole
// model; here each view is given only what it takes.
#include "QuarnCore/Panels/PanelLayout.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibraryPanel.h"
#include "QuarnUI/library/LibrarySettingsView.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/registry/SettingsPanes.h"
#include "QuarnUI/registry/SidebarTabs.h"

namespace quarn {

// Only registers factories: no view is made here, and each call of a factory makes a new one from
// the model it is handed. The opener goes to the LibraryPanel class, not to a single panel.
void registerLibraryViews(std::function<void()> openSettings) {
    LibraryPanel::setSettingsOpener(std::move(openSettings));
    SidebarTabs::registerTab(static_cast<int>(SidebarTab::library),
                         [](AppModel& model) -> QWidget* {
                             // Returned without a parent, so the caller takes it over. Designated
                             // initializers must follow the order in which the fields are
                             // declared.
                             return new LibraryPanel({.stores = model.stores(),
                                                      .imports = model.imports(),
                                                      .designLibrary = model.designLibrary(),
                                                      .document = model.document(),
                                                      .editing = model.editing(),
                                                      .messages = model.messages(),
                                                      .changes = model});
                         });
    SettingsPanes::registerPane(ViewRequests::SettingsPane::library, [](AppModel& model) -> QWidget* {
        // The view keeps references to all three arguments, so what the model hands out here must
        // outlive the pane.
        return new LibrarySettingsView(model.designLibrary().library().settings(), model.designLibrary().library(), model.clock());
    });
}

} // namespace quarn
