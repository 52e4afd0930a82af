#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Panels/ContextStripModel.h"
#include "QuarnCore/Panels/PanelLayout.h"
#include "QuarnCore/Project/MachineKind.h"

namespace quarn {

class ModelChanges;
class SettingsStore;

// What the views are asked to show: the view mode, the side panels and the
// sidebar's tab, the sheets and windows to present, the preview's flags, and
// the requests the windows take and clear.
class ViewRequests final {
  public:
    using InspectorSection = quarn::InspectorSection;
    struct InspectorScrollTarget {
        InspectorSection section = InspectorSection::selection;
        Uuid id; // fresh per request
        bool operator==(const InspectorScrollTarget&) const = default;
    };

    // The sheets a flag presents; closing a sheet writes its flag back to false.
    enum class Sheet {
        jobSetup,
        postProcessors,
        toolLibrary,
        exportGcode,
        barcode,
        cutOrder,
        routerLayerToolpaths,
        laserLayerToolpaths,
        runSheet,
        jobFields,
        imageTrace,
        optimize,
        materialTest,
        modelExport,
        traceDetail,
        account
    };

    // The pane the Settings window shows.
    enum class SettingsPane { drawing, aiImages, aiChat, library, machines, posts, notifications, about };

    static constexpr double rulerWidth = 22;

    // The persisted flags come from the settings.
    ViewRequests(ModelChanges& changes, SettingsStore& settings);
    ViewRequests(const ViewRequests&) = delete;
    ViewRequests& operator=(const ViewRequests&) = delete;

    ViewMode viewMode() const { return viewMode_; }
    void setViewMode(ViewMode mode);
    // The tile the 3D preview shows when it next comes into view; it clears
    // the request as it reads it.
    const std::optional<std::int64_t>& previewTileRequest() const { return previewTileRequest_; }
    void setPreviewTileRequest(std::optional<std::int64_t> tile) { previewTileRequest_ = tile; }
    // How far into the cut simulation the preview is asked to show, 0 to 1.
    const std::optional<double>& simulateAt() const { return simulateAt_; }
    // A fraction outside 0…1 is held to it; one that is not a number is no request.
    void setSimulateAt(std::optional<double> fraction);
    SidebarTab sidebarTab() const { return sidebarTab_; }
    void setSidebarTab(SidebarTab tab);
    const SidePanelsState& panels() const { return panels_; }
    // Saves the flags when either changed.
    void setPanels(const SidePanelsState& panels);
    void savePanels();
    int sidebarRevealRequest() const { return sidebarRevealRequest_; }
    void revealSidebar(SidebarTab tab);
    // The chat composer takes the keyboard focus when this is set.
    bool chatFocusPending() const { return chatFocusPending_; }
    void setChatFocusPending(bool on);
    // Text a command wants in the composer; the composer takes and clears it.
    const std::optional<std::string>& chatPrefill() const { return chatPrefill_; }
    void setChatPrefill(std::optional<std::string> text);
    // "assistant", "ai" or "chat" in any case.
    static bool isChatSidebarHook(const std::optional<std::string>& value);
    const std::optional<InspectorScrollTarget>& inspectorScrollTarget() const {
        return inspectorScrollTarget_;
    }
    void setInspectorScrollTarget(std::optional<InspectorScrollTarget> target);
    void openInspector(InspectorSection section);
    bool showToolpaths() const { return showToolpaths_; }
    void setShowToolpaths(bool on);
    bool showDimensions() const { return showDimensions_; }
    // Saved on every write.
    void setShowDimensions(bool on);
    bool showWoodGrain() const { return showWoodGrain_; }
    void setShowWoodGrain(bool on);
    static bool loadShowWoodGrain(const SettingsStore& settings);
    double rulerMargin() const;
    bool sheetShown(Sheet sheet) const;
    void setSheetShown(Sheet sheet, bool shown);
    // The account sheet's trigger; the license screens open it too.
    bool showAccount() const { return sheetShown(Sheet::account); }
    void setShowAccount(bool shown) { setSheetShown(Sheet::account, shown); }
    // The Trace Model Detail sheet's trigger is Sheet::traceDetail.
    bool showTraceDetail() const { return sheetShown(Sheet::traceDetail); }
    void setShowTraceDetail(bool shown) { setSheetShown(Sheet::traceDetail, shown); }
    int zoomToFitRequest() const { return zoomToFitRequest_; }
    void requestZoomToFit();
    int laserWindowRequest() const { return laserWindowRequest_; }
    int cncWindowRequest() const { return cncWindowRequest_; }
    int aboutWindowRequest() const { return aboutWindowRequest_; }
    void requestLaserWindow();
    void requestCncWindow();
    void requestAboutWindow();
    SettingsPane settingsPane() const { return settingsPane_; }
    void setSettingsPane(SettingsPane pane);
    // Editor requests to the machine windows; each window clears its own.
    bool laserEditorRequest() const { return laserEditorRequest_; }
    void setLaserEditorRequest(bool on);
    bool laserMaterialsRequest() const { return laserMaterialsRequest_; }
    void setLaserMaterialsRequest(bool on);
    bool cncEditorRequest() const { return cncEditorRequest_; }
    void setCncEditorRequest(bool on);
    // The machine the Save G-code sheet opens on; none when nothing is pending.
    const std::optional<MachineKind>& exportMachineRequest() const { return exportMachineRequest_; }
    void setExportMachineRequest(std::optional<MachineKind> kind);

  private:
    ModelChanges& changes_;
    SettingsStore& settings_;
    ViewMode viewMode_ = ViewMode::design;
    SidebarTab sidebarTab_ = SidebarTab::design;
    SidePanelsState panels_;
    bool chatFocusPending_ = false;
    std::optional<std::string> chatPrefill_;
    int sidebarRevealRequest_ = 0;
    std::optional<InspectorScrollTarget> inspectorScrollTarget_;
    bool showToolpaths_ = true;
    bool showDimensions_ = true;
    std::optional<std::int64_t> previewTileRequest_;
    std::optional<double> simulateAt_;
    bool showWoodGrain_ = true;
    std::set<Sheet> shownSheets_;
    int zoomToFitRequest_ = 0;
    int laserWindowRequest_ = 0;
    int cncWindowRequest_ = 0;
    int aboutWindowRequest_ = 0;
    SettingsPane settingsPane_ = SettingsPane::drawing;
    bool laserEditorRequest_ = false;
    bool laserMaterialsRequest_ = false;
    bool cncEditorRequest_ = false;
    std::optional<MachineKind> exportMachineRequest_;
};

} // namespace quarn
