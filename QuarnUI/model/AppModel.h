#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFlags>
#include <QObject>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Import/ImportReport.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Panels/PanelLayout.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Tiling/RunSheet.h"
#include "QuarnCore/Toolpaths/ParameterValues.h"
#include "QuarnCore/Vectors/VectorOptimizer.h"
#include "QuarnKit/Design/DesignHost.h"
#include "QuarnUI/model/GenerationScheduler.h"

namespace quarn {

class ComputeBudgetProvider;
class DesignTool;
class DialogService;
class PluginHost;
class QuarnPlugin;
class SettingsStore;
class TaskQueue;
struct RunSheetStep;
struct TextFieldValues;

// The application's one model: the open design, its undo and redo history,
// the selection, the toolpath results and the state views observe. Main
// thread only. Every undoable change goes through mutate(); views read the
// model and fold every changed() of one event-loop turn into one refresh.
class AppModel final : public QObject, public DesignHost {
    Q_OBJECT
public:
    // What changed; one signal carries a set of them.
    enum class Topic : std::uint32_t {
        Project = 1u << 0,
        Selection = 1u << 1,
        Dirty = 1u << 2,
        File = 1u << 3,
        History = 1u << 4,
        Toast = 1u << 5,
        Alert = 1u << 6,
        View = 1u << 7,
        Panels = 1u << 8,
        Sheets = 1u << 9,
        Windows = 1u << 10,
        Tool = 1u << 11,
        Layers = 1u << 12,
        Results = 1u << 13,
        Computing = 1u << 14,
        Recalc = 1u << 15,
        Arrays = 1u << 16,
    };
    Q_DECLARE_FLAGS(Change, Topic)

    // One undo step: the whole document on the other side of the step.
    struct UndoEntry {
        std::string label;
        Project project;
        // Toolpaths queued at once when the entry is applied (they come back
        // without results). Empty for edits.
        std::set<Uuid> recalculate;
    };

    struct Toast {
        Uuid id;
        std::string text;
        std::string symbol; // icon name, such as "exclamationmark.triangle"
        std::optional<std::string> detail;
        bool operator==(const Toast&) const = default;
    };

    struct AlertMessage {
        Uuid id;
        std::string title;
        std::string message;
        std::optional<ImportReport> report; // shown as the import notes card

        // None when the notes make no section.
        static std::optional<AlertMessage> importCard(const std::string& title, const std::vector<ImportNote>& notes);
    };

    enum class InspectorSection { selection, arrange, model, picture, detail };
    struct InspectorScrollTarget {
        InspectorSection section = InspectorSection::selection;
        Uuid id; // fresh per request
        bool operator==(const InspectorScrollTarget&) const = default;
    };

    // The sheets a flag presents; closing a sheet writes its flag back to false.
    enum class Sheet {
        jobSetup, postProcessors, toolLibrary, exportGcode, barcode, cutOrder, routerLayerToolpaths,
        laserLayerToolpaths, runSheet, jobFields, imageTrace, optimize, materialTest
    };

    // The pane the Settings window shows.
    enum class SettingsPane { drawing, aiImages, aiChat, library, machines, posts, notifications, about };

    // A delete that waits for the user to confirm removing live arrays.
    struct PendingArrayDelete {
        Uuid id;
        std::set<Uuid> selection;
        std::optional<std::string> label;
        std::int64_t copies = 0;
        bool operator==(const PendingArrayDelete&) const = default;
    };

    // One entry of the Layers panel's menu; its action holds the model weakly.
    struct LayersPanelMenuItem {
        std::string id;
        std::string title;
        std::string help;
        bool enabled = true;
        std::optional<bool> checked;
        std::vector<LayersPanelMenuItem> children;
        bool isDivider = false;
        std::function<void()> action;
    };

    // The Layer Settings sheet's working copy of one layer.
    struct LayerSettingsEdit {
        Uuid layerID;
        std::string name;
        std::string color;
        bool hasLaser = false;
        ParameterValues values; // the laser settings as form values
        ParameterValues output; // "priority" (integer) and "output" (Bool)
        std::string depthText;
        bool depthEdited = false;
        std::optional<double> cutDepth; // as stored when the edit began, mm
        bool operator==(const LayerSettingsEdit&) const = default;
    };

    // Steps of a finished generation that belong to later subsystems
    // (suggestions, reach and focus warnings, bit advice). Unset: none runs.
    struct PublishFollowUps {
        std::function<void(AppModel&, const ToolpathSpec&, const ToolpathResult&)> suggestion;
        std::function<void(AppModel&, const ToolpathSpec&, const ToolpathResult&)> reachWarning;
        std::function<void(AppModel&, const ToolpathSpec&, const ToolpathResult&)> focusWarning;
        std::function<void(AppModel&, const ToolpathSpec&, const ToolpathResult*)> bitAdvice;
    };

    // What the model is built with. Everything but the plug-in list is a seam
    // that tests replace: settings in memory, a manual clock, scripted dialogs.
    struct Services {
        SettingsStore& settings;
        TaskQueue& clock;                 // timers, and dates (wall clock)
        DialogService& dialogs;
        ComputeBudgetProvider& budget;
        // Absent: CompiledPlugins::all().
        std::optional<std::vector<std::shared_ptr<QuarnPlugin>>> plugins;
        // Absent: ToolpathGenerator::generate.
        GenerationScheduler::Generate generate;
        // The IANA zone of field values; absent: the system's.
        std::optional<std::string> timeZone;
    };

    static constexpr std::size_t undoLimit = 200;
    static constexpr double toastSeconds = 8;
    static constexpr double defaultAutoRecalcDelay = 0.5;
    static constexpr double rulerWidth = 22;
    static constexpr std::size_t arrayLayoutMinimum = 1024;
    // Set by the launch hook that forces the Layers panel's placement; while
    // set, placements are never saved.
    static inline bool layersPanelHookActive = false;

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

    Q_SIGNALS:
    void changed(quarn::AppModel::Change change);

public:
    // Services -------------------------------------------------------------------
    PluginHost& plugins() const { return *plugins_; }
    GenerationScheduler& scheduler() const { return *scheduler_; }
    SettingsStore& settings() const { return settings_; }
    TaskQueue& clock() const { return clock_; }
    DialogService& dialogs() const { return dialogs_; }
    ComputeBudgetProvider& budgetProvider() const { return budget_; }
    PublishFollowUps& followUps() { return followUps_; }

    // The document and its history --------------------------------------------
    const Project& project() const override { return project_; }
    // A direct write: only the change observer runs (no undo step, no change
    // log, no invalidation).
    void setProject(Project project) override;
    bool dirty() const { return dirty_; }
    void setDirty(bool dirty);
    const std::optional<std::string>& fileURL() const { return fileURL_; }
    const std::set<Uuid>& arrayCopyPathIDs() const { return arrayCopyPathIDs_; }

    // The single edit entry. `edit` changes the copy it is given; when the
    // result differs from the document the step is logged, pushed for undo,
    // published, and the results it made stale are dropped.
    void mutate(const std::string& label, const std::function<void(Project&)>& edit);
    void undo();
    void redo();
    const std::vector<UndoEntry>& undoStack() const { return undoStack_; }
    const std::vector<UndoEntry>& redoStack() const { return redoStack_; }
    // Lets another operation fill `recalculate` of the newest entry.
    std::vector<UndoEntry>& mutableUndoStack() { return undoStack_; }
    std::optional<std::string> undoLabel() const;
    // Newest first.
    std::vector<std::string> undoHistory() const;
    std::vector<std::string> redoHistory() const;

    // Gives new paths without a layer the active layer (not first-layer ones).
    void putNewVectorsOnActiveLayer(Project& edited, const Project& before) const;
    // The text-field values of a project at the clock's date.
    TextFieldValues fieldValues(const Project& project) const;
    // Queues one refresh of field texts for the next turn (runs the installed
    // refresher; with none, nothing is refreshed).
    void scheduleFieldRefresh();
    std::function<void(AppModel&)>& fieldRefresher() { return fieldRefresher_; }
    // Lays out a text block or barcode afresh for array copies. Unset: the
    // project's barcodes only.
    std::function<Project::ArrayRenderer(const Project&)>& arrayRenderer() { return arrayRenderer_; }

    // Selection -------------------------------------------------------------------
    const IDSet& selection() const override { return selection_; }
    // Runs the selection rules: copies go to their sources, ids that name no
    // path and paths on locked or hidden layers drop out.
    void setSelection(IDSet selection) override;
    std::vector<VectorPath> selectedPaths() const;
    Rect2 selectionBounds() const override;
    void selectAll();
    std::vector<TextBlock> selectedTextBlocks() const;
    bool selectionIsText() const;
    const std::optional<Uuid>& pendingDetailTip() const { return pendingDetailTip_; }
    void setPendingDetailTip(std::optional<Uuid> id);

    // Design tools ----------------------------------------------------------------
    std::string activeToolID() const override { return activeToolID_; }
    void setActiveToolID(std::string id) override;
    // The registered tool for the id, else the registered Select tool, else a new one.
    std::shared_ptr<DesignTool> activeTool() const;
    bool snapToGrid() const override { return snapToGrid_; }
    void setSnapToGrid(bool on);
    Units units() const override { return project_.job.units; }

    // Live edits and transforms -----------------------------------------------------
    void beginLiveEdit() override { beginLiveEditWithLabel("Move"); }
    void beginLiveEditWithLabel(const std::string& label) override;
    // Drops the live edit's undo entry; with no live edit open, nothing.
    void cancelLiveEdit() override;
    // Logs the gesture under its undo entry and drops stale results. With no
    // live edit open it still commits and invalidates, but logs nothing.
    void endLiveEdit(const Project& before) override;
    bool liveEditOpen() const { return liveEditOpen_; }
    void transformSelection(const Transform2D& transform) override { transformSelection(transform, "Move"); }
    void transformSelection(const Transform2D& transform, const std::string& label);
    void mirrorSelection(bool horizontal);
    void centerSelectionOnMaterial();
    bool openForEditing(const Uuid& pathID) override;

    // Adding, deleting and grouping -------------------------------------------------
    void addPaths(std::vector<VectorPath> paths, bool select) override { addPaths(std::move(paths), select, "Draw"); }
    void addPaths(std::vector<VectorPath> paths, bool select, const std::string& label);
    void deleteSelection() override { deleteSelection(std::nullopt, false); }
    void deleteSelection(const std::optional<std::string>& label, bool confirmed);
    IDSet expandGroups(const IDSet& ids) const override;
    bool canGroupSelection() const;
    bool canUngroupSelection() const;
    void groupSelection();
    void ungroupSelection();
    bool confirmingArrayDelete(const IDSet& selection, const std::optional<std::string>& label);
    void deleteConfirmedArray(const PendingArrayDelete& pending);
    const std::optional<PendingArrayDelete>& pendingArrayDelete() const { return pendingArrayDelete_; }
    void setPendingArrayDelete(std::optional<PendingArrayDelete> pending);

    // Traced outlines become one group, fitted with curves (tolerance in mm).
    void addTracedVectors(const std::vector<std::vector<Vec2>>& outlines, double tolerance, bool centered);
    VectorOptimizer::Report optimizeVectors(const VectorOptimizer::Options& options);

    // Layers --------------------------------------------------------------------------
    const std::optional<Uuid>& activeLayerID() const { return activeLayerID_; }
    void setActiveLayerID(std::optional<Uuid> id);
    std::optional<Layer> activeLayer() const;
    const std::optional<bool>& colorByLayerChoice() const { return colorByLayerChoice_; }
    void setColorByLayerChoice(std::optional<bool> choice);
    bool colorByLayer() const;
    void addLayer();
    void deleteLayer(const Uuid& id);
    void renameLayer(const Uuid& id, const std::string& name);
    // Written in place: no undo step; the selection rules run afterwards.
    void setLayerFlag(const Uuid& id, std::optional<bool> visible, std::optional<bool> locked);
    void moveLayer(std::int64_t from, std::int64_t to);
    void setLayerOutput(const Uuid& id, bool output);
    void moveSelectionToLayer(const Uuid& id);
    void selectLayer(const Uuid& id);
    // A drop of layer payloads ("layer:<UUID>") in the Layers panel; true when
    // something moved.
    bool dropInLayers(const std::vector<std::string>& items, const Uuid& onLayer, const std::optional<Uuid>& before);
    static std::string depthLabel(double mm, Units units);
    // Opens the Layer Settings sheet on the layer.
    void editLayerSettings(const Uuid& id);
    const std::optional<LayerSettingsEdit>& layerSettingsEdit() const { return layerSettingsEdit_; }
    void setLayerSettingsEdit(std::optional<LayerSettingsEdit> edit);
    // Applies the sheet in one step and closes it.
    void commitLayerSettings(const LayerSettingsEdit& edit);
    // The cut depth to store: none while the name's depth governs, 0 for an
    // explicit "no depth".
    static std::optional<double> committedCutDepth(const LayerSettingsEdit& edit, Units units);
    // By name ignoring case, else by 1-based number, else by a name containing it.
    static std::optional<Layer> layerMatching(const std::string& query, const std::vector<Layer>& layers);
    const std::set<Uuid>& foldedLayerIDs() const { return foldedLayerIDs_; }
    void setFoldedLayerIDs(std::set<Uuid> ids);
    const std::optional<Uuid>& addToolpathLayerID() const { return addToolpathLayerID_; }
    void setAddToolpathLayerID(std::optional<Uuid> id);
    const std::optional<Vec2>& layersPanelSize() const { return layersPanelSize_; }
    void setLayersPanelSize(std::optional<Vec2> size);

    // Layers panel placement ------------------------------------------------------------
    static FloatingPanelPlacement loadLayersPanel(const SettingsStore& settings);
    static void saveLayersPanel(const FloatingPanelPlacement& placement, SettingsStore& settings);
    const FloatingPanelPlacement& layersPanel() const { return layersPanel_; }
    // Saves a changed placement unless the launch hook forced it.
    void setLayersPanel(const FloatingPanelPlacement& placement);
    void setLayersPanelFloating(bool floating);
    std::vector<LayersPanelMenuItem> layersPanelMenu();
    PanelMargins layersPanelMargins(bool inspectorHidden, bool railShown) const;

    // Messages and view state -------------------------------------------------------------
    const std::optional<Toast>& toast() const { return toast_; }
    void showToast(const std::string& text, const std::string& symbol,
                   const std::optional<std::string>& detail = std::nullopt);
    void clearToast();
    const std::optional<AlertMessage>& alert() const { return alert_; }
    void setAlert(std::optional<AlertMessage> alert);
    ViewMode viewMode() const { return viewMode_; }
    void setViewMode(ViewMode mode);
    SidebarTab sidebarTab() const { return sidebarTab_; }
    void setSidebarTab(SidebarTab tab);
    const SidePanelsState& panels() const { return panels_; }
    // Saves the flags when either changed.
    void setPanels(const SidePanelsState& panels);
    void savePanels();
    int sidebarRevealRequest() const { return sidebarRevealRequest_; }
    void revealSidebar(SidebarTab tab);
    const std::optional<InspectorScrollTarget>& inspectorScrollTarget() const { return inspectorScrollTarget_; }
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

    // Toolpath results ------------------------------------------------------------------
    const std::map<Uuid, ToolpathResult>& results() const { return results_; }
    const std::map<Uuid, std::string>& errors() const { return errors_; }
    const std::set<Uuid>& computing() const { return computing_; }
    // Raised on every store and drop of a toolpath's result, so previews can
    // key their caches on it; 0 for a toolpath never published.
    std::uint64_t resultRevision(const Uuid& toolpathID) const;
    // Compute now, ahead of queued work.
    void compute(const Uuid& id);
    // The toolpath and those of its linked clearance toolpaths without a result.
    void computeWithLinks(const Uuid& id);
    // Accepts a finished generation only while its inputs are current.
    void publish(const GenerationScheduler::Outcome& outcome, const ToolpathSpec& spec, const Project& from);
    // Equal apart from export, visibility, layer, from-layer and priority.
    static bool sameInputs(const ToolpathSpec& a, const ToolpathSpec& b);
    static bool sameInputs(const std::optional<ToolpathSpec>& a, const std::optional<ToolpathSpec>& b);
    // Drops the results `before` → project made stale; schedules the
    // automatic recalculation when asked.
    void invalidateStaleResults(const Project& before, bool autoRecalc);

    double autoRecalcDelay() const { return autoRecalcDelay_; }
    void setAutoRecalcDelay(double seconds) { autoRecalcDelay_ = seconds; }
    bool autoRecalcPending() const { return autoRecalcPending_; }
    std::vector<Uuid> autoRecalcCandidates() const;
    void scheduleAutoRecalc();
    void autoRecalculate();
    void computeAllStale();
    bool hasStaleToolpaths() const;
    std::set<Uuid> recalculateToolpaths();

    // The run-sheet steps of the job; they come from the export plan. With no
    // plan maker installed, none.
    std::vector<RunSheetStep> runSheetSteps() const;
    std::function<std::vector<RunSheetStep>(const AppModel&)>& runSheetStepsMaker() { return runSheetStepsMaker_; }
    void clearRunSheetDone(const std::set<Uuid>& toolpaths, const std::vector<RunSheetStep>& steps);

    // Used by the scheduler, on the main thread.
    void setComputing(const Uuid& id, bool on);
    void clearError(const Uuid& id);

private:
    void notify(Change change);
    void projectWritten(const Project& previous);
    void applyUndoEntry(bool isUndo);
    void keepRunState(Project& restore);
    void regenerateArraysIn(Project& project, const TextFieldValues& values);
    void recalculateReturning(const std::set<Uuid>& ids, const Project& before);
    void queue(const std::vector<Uuid>& ids);
    void dropResult(const Uuid& id);
    void storeResult(const Uuid& id, ToolpathResult result);
    double now() const;
    std::string timeZone() const;

    SettingsStore& settings_;
    TaskQueue& clock_;
    DialogService& dialogs_;
    ComputeBudgetProvider& budget_;
    std::optional<std::string> timeZone_;
    PublishFollowUps followUps_;
    std::function<void(AppModel&)> fieldRefresher_;
    std::function<Project::ArrayRenderer(const Project&)> arrayRenderer_;
    std::function<std::vector<RunSheetStep>(const AppModel&)> runSheetStepsMaker_;

    Project project_;
    bool dirty_ = false;
    std::optional<std::string> fileURL_;
    std::set<Uuid> arrayCopyPathIDs_;
    std::vector<UndoEntry> undoStack_;
    std::vector<UndoEntry> redoStack_;
    bool liveEditOpen_ = false;
    bool fieldRefreshQueued_ = false;
    std::size_t arrayLayoutLimit_ = arrayLayoutMinimum;

    IDSet selection_;
    std::optional<Uuid> pendingDetailTip_;
    std::string activeToolID_;
    bool snapToGrid_ = false;
    std::optional<PendingArrayDelete> pendingArrayDelete_;

    std::optional<Uuid> activeLayerID_;
    std::optional<bool> colorByLayerChoice_;
    std::optional<LayerSettingsEdit> layerSettingsEdit_;
    std::set<Uuid> foldedLayerIDs_;
    std::optional<Uuid> addToolpathLayerID_;
    std::optional<Vec2> layersPanelSize_;
    FloatingPanelPlacement layersPanel_;

    std::optional<Toast> toast_;
    std::optional<AlertMessage> alert_;
    ViewMode viewMode_ = ViewMode::design;
    SidebarTab sidebarTab_ = SidebarTab::design;
    SidePanelsState panels_;
    int sidebarRevealRequest_ = 0;
    std::optional<InspectorScrollTarget> inspectorScrollTarget_;
    bool showToolpaths_ = true;
    bool showDimensions_ = true;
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

    std::map<Uuid, ToolpathResult> results_;
    std::map<Uuid, std::string> errors_;
    std::set<Uuid> computing_;
    std::map<Uuid, std::uint64_t> resultRevisions_;
    std::uint64_t nextResultRevision_ = 0;
    double autoRecalcDelay_ = defaultAutoRecalcDelay;
    std::optional<std::uint64_t> autoRecalcTimer_;
    bool autoRecalcPending_ = false;

    std::unique_ptr<PluginHost> plugins_;
    std::unique_ptr<GenerationScheduler> scheduler_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(AppModel::Change)

} // namespace quarn
