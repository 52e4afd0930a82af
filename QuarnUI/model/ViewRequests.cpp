/*
 * Holds what the window's views should show and announces changes through ModelChanges. Many
 * setters compare first and stay silent on a repeat, while one-off requests bump a counter or
 * carry a fresh id, so asking twice for the same thing still counts as two requests. The
 * constructor reads the saved flags from the settings, and the setters of those flags write them
 * back before they publish. The reveal and open calls are built from the plain setters, so one
 * call can publish more than once.
 */
#include "QuarnUI/model/ViewRequests.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/model/ModelChanges.h"

namespace quarn {

using Topic = ModelChanges::Topic;

ViewRequests::ViewRequests(ModelChanges& changes, SettingsStore& settings)
    : changes_(changes), settings_(settings) {
    // A flag that was never saved reads as false, so both panels start open.
    panels_.sidebarCollapsed = settings_.boolean(std::string(SidePanelsState::sidebarKey)).value_or(false);
    panels_.inspectorCollapsed =
        settings_.boolean(std::string(SidePanelsState::inspectorKey)).value_or(false);
    showDimensions_ = settings_.boolean("preview.dimensions").value_or(true);
    showWoodGrain_ = loadShowWoodGrain(settings_);
}

void ViewRequests::setViewMode(ViewMode mode) {
    if (viewMode_ == mode)
        return;
    viewMode_ = mode;
    changes_.publish(Topic::View);
}

void ViewRequests::setSimulateAt(std::optional<double> fraction) {
    // NaN compares false with both bounds, so the clamp would let it through; it is dropped first.
    // After that 1.7 becomes 1 and -0.2 becomes 0.
    if (fraction && std::isnan(*fraction))
        fraction.reset();
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    // Stored without a publish: a view learns of it only by reading simulateAt().
    simulateAt_ = fraction;
}

void ViewRequests::setSidebarTab(SidebarTab tab) {
    if (sidebarTab_ == tab)
        return;
    sidebarTab_ = tab;
    changes_.publish(Topic::View);
}

void ViewRequests::setPanels(const SidePanelsState& panels) {
    if (panels_ == panels)
        return;
    panels_ = panels;
    // Saved before the publish, so a listener that reads the settings finds the new flags.
    savePanels();
    changes_.publish(Topic::Panels);
}

void ViewRequests::savePanels() {
    settings_.setValue(std::string(SidePanelsState::sidebarKey), panels_.sidebarCollapsed);
    settings_.setValue(std::string(SidePanelsState::inspectorKey), panels_.inspectorCollapsed);
}

void ViewRequests::revealSidebar(SidebarTab tab) {
    setSidebarTab(tab);
    setPanels({false, panels_.inspectorCollapsed});
    // Goes up even when the tab and the panels were already as asked; both setters then stay
    // silent and the publish below is the only news.
    ++sidebarRevealRequest_;
    changes_.publish(Topic::View);
}

void ViewRequests::setChatFocusPending(bool on) {
    chatFocusPending_ = on;
    // Only the ask is news, to the composers. Its end is the composer's own
    // doing, at the end of every turn: published, it would redraw every view
    // of the window for nothing.
    if (on) changes_.publish(Topic::View);
}

void ViewRequests::setChatPrefill(std::optional<std::string> text) {
    chatPrefill_ = std::move(text);
    changes_.publish(Topic::View);
}

bool ViewRequests::isChatSidebarHook(const std::optional<std::string>& value) {
    if (!value)
        return false;
    std::string lower = *value;
    // The unsigned char matters: tolower is undefined for a negative char, which a non-ASCII byte
    // can be.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "assistant" || lower == "ai" || lower == "chat";
}

void ViewRequests::setInspectorScrollTarget(std::optional<InspectorScrollTarget> target) {
    inspectorScrollTarget_ = target;
    changes_.publish(Topic::View);
}

void ViewRequests::openInspector(InspectorSection section) {
    setPanels({panels_.sidebarCollapsed, false});
    // The random id makes this target differ from the last one, even for the same section.
    setInspectorScrollTarget(InspectorScrollTarget{section, Uuid::random()});
}

void ViewRequests::setShowToolpaths(bool on) {
    if (showToolpaths_ == on)
        return;
    showToolpaths_ = on;
    changes_.publish(Topic::View);
}

// No comparison here, unlike setShowToolpaths: a repeated value is saved and published again.
void ViewRequests::setShowDimensions(bool on) {
    showDimensions_ = on;
    settings_.setValue("preview.dimensions", on);
    changes_.publish(Topic::View);
}

void ViewRequests::setShowWoodGrain(bool on) {
    showWoodGrain_ = on;
    settings_.setValue("canvas.woodGrain", on);
    changes_.publish(Topic::View);
}

bool ViewRequests::loadShowWoodGrain(const SettingsStore& settings) {
    return settings.boolean("canvas.woodGrain").value_or(true);
}

// The room left for the rulers: 22 while dimensions are shown outside the preview, otherwise 0.
double ViewRequests::rulerMargin() const {
    if (viewMode_ == ViewMode::preview)
        return 0;
    return showDimensions_ ? rulerWidth : 0;
}

bool ViewRequests::sheetShown(Sheet sheet) const {
    return shownSheets_.contains(sheet);
}

void ViewRequests::setSheetShown(Sheet sheet, bool shown) {
    // Clearing the flag of a sheet that is already closed ends here, so no listener is woken.
    if (sheetShown(sheet) == shown)
        return;
    if (shown)
        shownSheets_.insert(sheet);
    else
        shownSheets_.erase(sheet);
    changes_.publish(Topic::Sheets);
}

void ViewRequests::requestZoomToFit() {
    ++zoomToFitRequest_;
    changes_.publish(Topic::View);
}

void ViewRequests::requestLaserWindow() {
    // A counter needs no clearing afterwards, unlike the editor flags below.
    ++laserWindowRequest_;
    changes_.publish(Topic::Windows);
}

void ViewRequests::requestCncWindow() {
    ++cncWindowRequest_;
    changes_.publish(Topic::Windows);
}

void ViewRequests::requestAboutWindow() {
    ++aboutWindowRequest_;
    changes_.publish(Topic::Windows);
}

void ViewRequests::setSettingsPane(SettingsPane pane) {
    if (settingsPane_ == pane)
        return;
    settingsPane_ = pane;
    changes_.publish(Topic::Windows);
}

void ViewRequests::setLaserEditorRequest(bool on) {
    if (laserEditorRequest_ == on)
        return;
    laserEditorRequest_ = on;
    changes_.publish(Topic::Windows);
}

void ViewRequests::setLaserMaterialsRequest(bool on) {
    if (laserMaterialsRequest_ == on)
        return;
    laserMaterialsRequest_ = on;
    changes_.publish(Topic::Windows);
}

void ViewRequests::setCncEditorRequest(bool on) {
    if (cncEditorRequest_ == on)
        return;
    cncEditorRequest_ = on;
    changes_.publish(Topic::Windows);
}

void ViewRequests::setExportMachineRequest(std::optional<MachineKind> kind) {
    // Two empty optionals compare equal, so clearing twice publishes once at most.
    if (exportMachineRequest_ == kind)
        return;
    exportMachineRequest_ = kind;
    changes_.publish(Topic::Sheets);
}

} // namespace quarn
