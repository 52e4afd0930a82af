/*
 * Connects the toolpath views to the registries: the sidebar tab and the cut order sheet are
 * registered as factories that build their widget from the AppModel they are given. It also holds
 * the process-wide factory for the move-to-layer menu.
 */
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/registry/SidebarTabs.h"
#include "QuarnUI/toolpaths/CutOrderSheet.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"
#include "QuarnUI/toolpaths/ToolpathsPanel.h"

namespace quarn {

namespace {

// The local static is created on first use, so the setter may run during start-up without
// depending on the order of static initialisation.
MoveToLayerMenuFactory& installedMoveToLayerMenu() {
    static MoveToLayerMenuFactory menu;
    return menu;
}

} // namespace

void setMoveToLayerMenuFactory(MoveToLayerMenuFactory factory) { installedMoveToLayerMenu() = std::move(factory); }

// Returns the shared slot by reference; until a factory is set it holds a default-constructed one.
const MoveToLayerMenuFactory& moveToLayerMenu() { return installedMoveToLayerMenu(); }

void registerToolpathViews() {
    SidebarTabs::registerTab(static_cast<int>(SidebarTab::toolpaths), [](AppModel& model) -> QWidget* {
        return new ToolpathsPanel({.plugins = model.plugins(),
                                   .toolpaths = model.toolpaths(),
                                   .generation = model.generation(),
                                   .exports = model.exports(),
                                   .document = model.document(),
                                   .editing = model.editing(),
                                   .view = model.view(),
                                   .changes = model});
    });
    // A cut order sheet that is already registered is kept, so calling this again doesn't replace
    // it.
    if (!SheetRegistry::hasSheet(ViewRequests::Sheet::cutOrder))
        SheetRegistry::registerSheet(ViewRequests::Sheet::cutOrder, [](AppModel& model, QWidget* parent) -> QDialog* {
            return new CutOrderSheet({.plugins = model.plugins(),
                                      .toolpaths = model.toolpaths(),
                                      .generation = model.generation(),
                                      .exports = model.exports(),
                                      .document = model.document(),
                                      .changes = model},
                                     parent);
        });
}

} // namespace quarn
