/*
 * Gives the launch hooks a concrete receiver: calls made through the LaunchTargets interface
 * arrive here and are carried out on one application model and one set of document actions. Both
 * are borrowed as references at construction, so the object holds no launch state of its own in
 * its fields. Some operations return a bool to the caller, while the void ones report nothing back
 * through their signature.
 */
#pragma once

#include "QuarnUI/shell/LaunchTargets.h"

namespace quarn {

// Forward declarations are enough, as this header only binds references to these types; code that
// uses their members needs the full definitions.
class AppModel;
struct DocumentActions;

// The launch hooks' targets on the application model: each member does what
// the menu command or button it stands for does.
class AppLaunchTargets final : public LaunchTargets {
public:
    // Both arguments must outlive this object, which neither copies nor owns them. A temporary
    // DocumentActions would bind to the const reference and leave it dangling once the constructor
    // call ends.
    AppLaunchTargets(AppModel& model, const DocumentActions& documents) : m_(model), documents_(documents) {}

    void placeLayersPanel(const std::string& value) override;
    void installConversionStub(const std::string& path) override;
    void setSTEPView(const std::string& view) override;
    void setSTEPCloud(bool withModel) override;
    void showCloudDemo(const std::string& state) override;
    void openDocument(const std::string& path) override;

    void switchLayerOutputOff(const std::string& name) override;
    void foldLayers(const std::vector<std::string>& names) override;
    void addToolpathOnLayer(const std::string& name) override;
    void hoverLayersRow(const std::string& name) override;
    void openLayersMenu() override;

    void importVectors(const std::string& path) override;
    bool importTools(const std::string& path) override;

    bool showTextSheet(bool onFirstPath) override;
    void setTextSeed(const std::string& text) override;
    // An absent search differs from an empty one: std::nullopt carries no text, while "" is a
    // value that was given.
    void showToolLibrary(const std::optional<std::string>& search) override;
    void showLayerToolpaths(bool laser) override;
    void newToolpath(const std::string& kind, const std::optional<std::string>& search, bool browse) override;
    void showImageTrace(const std::optional<std::string>& picture) override;
    void showOptimize() override;
    void showToolpathsTab() override;
    void showLibrary(const std::optional<std::string>& search, const std::optional<std::string>& place,
                     const std::optional<std::string>& select) override;
    void reliefPrompt() override;
    void assistant(const std::optional<std::string>& replay, bool creative,
                   const std::optional<std::string>& prompt) override;

    bool runCommand(const std::string& id, bool apply) override;
    bool activateTool(const std::string& id) override;
    void showPreview() override;
    void simulate(double fraction) override;
    void startModelTask(const LaunchModelTask& task) override;
    void placeImage(const std::string& path) override;
    void showSheet(LaunchSheet sheet) override;
    void openLaserWindow() override;
    // The optional keeps a count of 0 distinct from no count, so test has_value() rather than the
    // number.
    void openCncWindow(std::optional<std::int64_t> runsDone) override;

    void pasteImage(const std::string& path) override;
    bool traceModelDetail() override;
    bool traceModelLevel(const LaunchValues::TraceLevel& request) override;
    bool showTraceDetail(bool startsAtHeight) override;
    bool addDetailText(const std::string& text) override;
    void setSurfaceDetail(std::optional<LaunchValues::DetailRequest> detail) override;
    bool traceDepthMap() override;
    bool openDepthMapExport() override;
    bool saveDepthMap(const std::string& path, const std::string& options) override;
    bool editToolpath(const std::string& name) override;
    bool editLayerSettings(const std::string& name) override;
    bool setJobMaterial(const std::string& value) override;
    bool setTiling(const std::string& value) override;
    void showPreviewTile(std::int64_t tile) override;
    void addPostFromTemplate(const std::string& templateID) override;

private:
    // Reference members can't be reseated, so the class has no copy assignment, and a copy shares
    // the same model and actions.
    AppModel& m_;
    const DocumentActions& documents_;
};

} // namespace quarn
