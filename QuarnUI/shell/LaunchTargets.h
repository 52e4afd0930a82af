#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Diagnostics/LaunchValues.h"

namespace quarn {

// Sheets and windows a launch value opens with nothing more to say.
enum class LaunchSheet {
    materialTest,
    exportGcode,
    exportLaser,
    laserEditor,
    laserMaterials,
    exportModel,
    exportSTEP,
    cutOrder,
    postProcessors,
    runSheet,
    jobSetup,
    about,
    barcode,
};

// The model import and export a launch starts and reports on.
struct LaunchModelTask {
    std::optional<std::string> importPath;
    std::optional<std::string> importUnits;
    std::optional<std::string> exportPath;
    std::string exportKind;
    std::string exportDetail;
    std::optional<std::string> exportParts;
    bool operator==(const LaunchModelTask&) const = default;
};

// What the launch hooks drive: the application as a user would, one member
// per operation. A member returning bool answers whether it acted (a name
// that matches nothing, a missing model, an unknown id do not).
class LaunchTargets {
public:
    virtual ~LaunchTargets() = default;

    virtual void placeLayersPanel(const std::string& value) = 0;
    virtual void installConversionStub(const std::string& path) = 0;
    virtual void setSTEPView(const std::string& view) = 0;
    virtual void setSTEPCloud(bool withModel) = 0;
    // The made-up cloud account in one of its states.
    virtual void showCloudDemo(const std::string& state) = 0;
    virtual void openDocument(const std::string& path) = 0;

    virtual void switchLayerOutputOff(const std::string& name) = 0;
    virtual void foldLayers(const std::vector<std::string>& names) = 0;
    virtual void addToolpathOnLayer(const std::string& name) = 0;
    virtual void hoverLayersRow(const std::string& name) = 0;
    virtual void openLayersMenu() = 0;

    virtual void importVectors(const std::string& path) = 0;
    virtual bool importTools(const std::string& path) = 0;

    // Along the first path only when there is one.
    virtual bool showTextSheet(bool onFirstPath) = 0;
    virtual void setTextSeed(const std::string& text) = 0;
    virtual void showToolLibrary(const std::optional<std::string>& search) = 0;
    virtual void showLayerToolpaths(bool laser) = 0;
    virtual void newToolpath(const std::string& kind, const std::optional<std::string>& search, bool browse) = 0;
    virtual void showImageTrace(const std::optional<std::string>& picture) = 0;
    virtual void showOptimize() = 0;
    virtual void showToolpathsTab() = 0;
    // The library tab, its search, a design to place once loaded, a design to select.
    virtual void showLibrary(const std::optional<std::string>& search, const std::optional<std::string>& place,
                             const std::optional<std::string>& select) = 0;
    // The chat composer filled with a relief request, then the chat focused.
    virtual void reliefPrompt() = 0;
    // The docked chat focused; then, where given, a recorded reply as the chat
    // provider, the creative option, and a prompt sent.
    virtual void assistant(const std::optional<std::string>& replay, bool creative,
                           const std::optional<std::string>& prompt) = 0;

    virtual bool runCommand(const std::string& id, bool apply) = 0;
    virtual bool activateTool(const std::string& id) = 0;
    virtual void showPreview() = 0;
    virtual void simulate(double fraction) = 0;
    virtual void startModelTask(const LaunchModelTask& task) = 0;
    virtual void placeImage(const std::string& path) = 0;
    virtual void showSheet(LaunchSheet sheet) = 0;
    virtual void openLaserWindow() = 0;
    virtual void openCncWindow(std::optional<std::int64_t> runsDone) = 0;

    virtual void pasteImage(const std::string& path) = 0;
    virtual bool traceModelDetail() = 0;
    virtual bool traceModelLevel(const LaunchValues::TraceLevel& request) = 0;
    virtual bool showTraceDetail(bool startsAtHeight) = 0;
    virtual bool addDetailText(const std::string& text) = 0;
    virtual void setSurfaceDetail(std::optional<LaunchValues::DetailRequest> detail) = 0;
    virtual bool traceDepthMap() = 0;
    virtual bool openDepthMapExport() = 0;
    // Writes the first model's depth map and reports the outcome on standard error.
    virtual bool saveDepthMap(const std::string& path, const std::string& options) = 0;
    virtual bool editToolpath(const std::string& name) = 0;
    virtual bool editLayerSettings(const std::string& name) = 0;
    virtual bool setJobMaterial(const std::string& value) = 0;
    virtual bool setTiling(const std::string& value) = 0;
    virtual void showPreviewTile(std::int64_t tile) = 0;
    virtual void addPostFromTemplate(const std::string& templateID) = 0;
};

} // namespace quarn
