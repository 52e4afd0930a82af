#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QFlags>
#include <QObject>

#include "QuarnCore/Cloud/LiveEventsClient.h"
#include "QuarnCore/Export/LaserModulePlan.h"
#include "QuarnCore/Foundation/DateText.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Layers/ToolpathBarContents.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Project/DetailCandidate.h"
#include "QuarnCore/Project/ParameterValues.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnUI/model/AppPaths.h"
#include "QuarnUI/model/GenerationScheduler.h"
#include "QuarnUI/model/MaterialTestSettings.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ToolpathDraft.h"
#include "QuarnUI/model/ToolpathSuggestion.h"
#include "QuarnUI/model/VersionStore.h"
#include "QuarnUI/model/Document.h"

class QThreadPool;

namespace quarn {

class ArrayLayoutCache;
class Document;
class Editing;
class Layers;
class LayersPanelState;
class Assistance;
class Machines;
class Cloud;
class Library;
class Imports;
class Messages;
class Stores;
class ViewRequests;
class GenerationContext;
struct HeightMap;
struct LaserDepthOptions;
class ComputeBudgetProvider;
class DesignTool;
class DialogService;
class PluginHost;
class QuarnPlugin;
class SecretStore;
class AISettings;
class AssistantModel;
class MemorySecretStore;
class SettingsStore;
class TaskQueue;
class ToolSyncModel;
class ToolSyncService;
class CustomPostsModel;
class SyncedPrefsModel;
class LiveEventsModel;
class NetworkPathMonitor;
class SessionSignals;
class SyncPushCompletion;
enum class SyncPushArea;
class AccountModel;
class PushModel;
class HttpTransport;
class ToolLibrary;
class VectorCommand;
struct VectorCommandResult;
struct RunSheetStep;
struct TextFieldValues;
struct ExportContext;
class ExportSnapshot;
struct ExportFile;
class JobTimeCache;
struct PostProcessor;
struct RouterMachine;
struct LaserMachine;
struct ToolChangeSettings;
template <class P> class MachineLibrary;
class LaserController;
struct ControllerKit;
struct CutProgramRender;
struct LaserPlacement;
namespace GcodeFiles {
struct SavePlan;
class FileSink;
} // namespace GcodeFiles
namespace Registration {
struct Layout;
}
namespace MachineRuns {
struct Run;
struct StepProgram;
struct LaserProgram;
} // namespace MachineRuns
enum class TextAlignment;

// The application's one model: the open design, its undo and redo history,
// the selection, the toolpath results and the state views observe. Main
// thread only. Every undoable change goes through mutate(); views read the
// model and fold every changed() of one event-loop turn into one refresh.
class AppModel final : public ModelChanges {
    Q_OBJECT
  public:
    using IDSet = std::set<Uuid>;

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
        // Where saved versions live; absent: the desktop's data folder.
        std::optional<AppPaths> paths;
        // The ICU locale of dates in labels; absent: the user's.
        std::optional<std::string> locale;
        // The tool library file; absent: "tools.json" in the data folder.
        std::optional<std::string> toolLibraryFile;
        // Synced preferences for this run only, never synced.
        bool prefsInMemory = false;
        // Where machine passwords live; absent: nowhere new, so an older
        // machine file keeps the passwords it holds. Shared with reads on the
        // key-ring queue, which may finish after the model is gone.
        std::shared_ptr<SecretStore> secrets;
        // Where key reads that may raise an unlock prompt run; absent: on the
        // main thread.
        TaskQueue* keyring = nullptr;
        // The cloud account's requests; absent: the cloud is off for the run.
        HttpTransport* cloudTransport = nullptr;
        // The account server for this run, over the "cloud.server" setting.
        std::optional<std::string> cloudServerOverride;
        // Catalog downloads; absent: over HTTP from the main thread's queue.
        CatalogFetch catalogFetch;
        // The live-event channel's sockets; absent: Qt WebSockets on the clock's queue.
        LiveOpener liveOpener;
        // Absent: a path that is always usable, and no session signals.
        NetworkPathMonitor* networkPath = nullptr;
        SessionSignals* sessionSignals = nullptr;
    };

    static constexpr double defaultAutoRecalcDelay = 0.5;
    static constexpr std::size_t arrayLayoutMinimum = 1024;

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

public:
    // Services -------------------------------------------------------------------
    PluginHost& plugins() const { return *plugins_; }
    GenerationScheduler& scheduler() const { return *scheduler_; }
    SettingsStore& settings() const { return settings_; }
    TaskQueue& clock() const { return clock_; }
    DialogService& dialogs() const { return dialogs_; }
    ComputeBudgetProvider& budgetProvider() const { return budget_; }
    PublishFollowUps& followUps() { return followUps_; }
    // The user's stores: tool library, synced preferences, tool sync, custom posts.
    Stores& stores() const { return *stores_; }
    // The AI settings, the design assistant and the chat's entry points.
    Assistance& assistance() const { return *assistance_; }
    // The cloud account, push, live events and sync pushes, made with the model.
    Cloud& cloud() const { return *cloud_; }
    // Vector, picture, 3D model and STEP imports, drops, the cloud pick, model exports.
    Imports& imports() const { return *imports_; }
    // The catalogs and My Library.
    Library& designLibrary() const { return *designLibrary_; }

    // The document and its history --------------------------------------------
    // The open design, its undo and redo, its file and its saved versions.
    Document& document() { return *document_; }
    const Document& document() const { return *document_; }

    // The text-field values of a project at the clock's date.
    TextFieldValues fieldValues(const Project& project) const;
    // Queues one refresh of field texts for the next turn when the project has
    // fields (runs the refresher; by default refreshFields at the clock's date).
    void scheduleFieldRefresh();
    std::function<void(AppModel&)>& fieldRefresher() { return fieldRefresher_; }
    // Lays out a text block or barcode afresh for array copies. By default the
    // renderer over arrayLayouts(); unset: the project's barcodes only.
    std::function<Project::ArrayRenderer(const Project&)>& arrayRenderer() { return arrayRenderer_; }

    // The selection, design tools, live edits, the clipboard, vector commands and
    // placed-model edits; the host the design tools are given.
    Editing& editing() { return *editing_; }
    const Editing& editing() const { return *editing_; }
    // The active layer, layer edits, the Layer Settings sheet and the Layers panel's menu.
    Layers& layers() { return *layers_; }
    const Layers& layers() const { return *layers_; }
    // The Layers panel's placement.
    LayersPanelState& layersPanelState() { return *layersPanelState_; }
    const LayersPanelState& layersPanelState() const { return *layersPanelState_; }

    // Messages and view requests ------------------------------------------------------------
    Messages& messages() { return *messages_; }
    const Messages& messages() const { return *messages_; }
    ViewRequests& view() { return *view_; }
    const ViewRequests& view() const { return *view_; }

    // Toolpath results ------------------------------------------------------------------
    const ResultTable& results() const { return results_; }
    const std::map<Uuid, std::string>& errors() const { return errors_; }
    const std::set<Uuid>& computing() const { return computing_; }
    // Raised on every store and drop of a toolpath's result, so previews can
    // key their caches on it; 0 for a toolpath never published.
    std::uint64_t resultRevision(const Uuid& toolpathID) const;
    // Compute now, ahead of queued work.
    void compute(const Uuid& id);
    // The same for several, started in this order.
    void computeInOrder(const std::vector<Uuid>& ids);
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

    // What follows a result (Generation.cpp). Each write notifies Results;
    // the draft notifies Sheets, as it presents the toolpath editor.
    const std::map<Uuid, ToolpathSuggestion>& suggestions() const { return suggestions_; }
    void setSuggestions(std::map<Uuid, ToolpathSuggestion> suggestions);
    // None removes the toolpath's entry.
    void setSuggestion(const Uuid& toolpathID, std::optional<ToolpathSuggestion> suggestion);
    // Every list is non-empty: an empty one is never stored.
    const std::map<Uuid, std::vector<BitAdvisor::Finding>>& bitAdvice() const { return bitAdvice_; }
    void setBitAdvice(std::map<Uuid, std::vector<BitAdvisor::Finding>> advice);
    // An empty list removes the toolpath's entry.
    void setBitAdvice(const Uuid& toolpathID, std::vector<BitAdvisor::Finding> findings);
    const std::optional<ToolpathDraft>& toolpathDraft() const { return toolpathDraft_; }
    void setToolpathDraft(std::optional<ToolpathDraft> draft);

    // Toolpath life cycle (ToolpathLifecycle.cpp, ToolpathLists.cpp) -----------------------
    struct ToolpathDeleteQuestion {
        Uuid id;
        std::string title;
        std::string message;
        bool operator==(const ToolpathDeleteQuestion&) const = default;
    };
    // One placed model under a toolpath, as the reach check reads it.
    struct ReliefModel {
        Uuid id;
        std::shared_ptr<const HeightMap> map;
        double width = 0; // mm, of the frame path's box
        double depth = 0; // mm, never below 0
        std::uint64_t fingerprint = 0; // of the heights, mask and details
    };
    struct ReliefReachInfo {
        double reach = 1;
        std::optional<std::pair<Tool, double>> best;
    };
    static constexpr double popoverCloseDelay = 0.35;
    static constexpr std::size_t reliefReachCacheLimit = 64;
    static const std::vector<std::string>& notForClearing();
    // End mills fit for clearing, biggest first, one per size.
    static std::vector<Tool> clearanceCandidates(const std::vector<Tool>& tools);
    // Adds, retargets or removes the toolpath's area-clearance companion in `project`.
    static void setClearance(const std::optional<Tool>& tool, const ToolpathSpec& spec, Project& project);
    void newToolpath(const ToolpathKind& kind, const std::optional<Uuid>& onLayer);
    void editToolpath(const Uuid& id);
    void commitDraft(const ToolpathDraft& draft);
    void addInlayPlug(const ToolpathSpec& spec);
    void makeInlayTestCut(const Uuid& id, double size);
    void deleteToolpath(const Uuid& id);
    void duplicateToolpath(const Uuid& id);
    // Written in place: no undo step. A missing value leaves that flag alone.
    void setToolpathFlag(const Uuid& id, std::optional<bool> visible, std::optional<bool> exportEnabled);
    // The usual list move: the rows at `from` land before the row at `to`.
    void moveToolpath(const std::set<std::size_t>& from, std::size_t to);
    void moveToolpath(const Uuid& id, const Uuid& toLayer, const std::optional<Uuid>& before);
    // By name ignoring case, else by 1-based number, else by a name containing it.
    static std::optional<ToolpathSpec> toolpathMatching(const std::string& text, const std::vector<ToolpathSpec>& list);
    ToolpathDeleteQuestion toolpathDeleteQuestion(const ToolpathSpec& spec) const;
    std::optional<ToolpathDeleteQuestion> pendingToolpathDeleteQuestion() const;
    const std::optional<Uuid>& pendingToolpathDelete() const { return pendingToolpathDelete_; }
    void setPendingToolpathDelete(std::optional<Uuid> id);
    bool toolpathListShown() const { return toolpathListShown_; }
    void setToolpathListShown(bool shown);
    void askToDeleteToolpath(const Uuid& id, bool afterMenu);
    void confirmToolpathDelete(const Uuid& id);
    std::vector<Tool> layerLasers() const;
    void toolpathsFromLayers();
    void laserToolpathsFromLayers(const Tool& tool, const std::optional<LaserDepthOptions>& depths);
    void routerToolpathsFromLayers(const ToolpathKind& kind, const Tool& tool, const IDSet& layerIDs,
                                   const IDSet& allowTooDeep);
    Tool defaultLayerToolpathBit(const ToolpathKind& kind) const;
    // The Cut Order sheet's working copy: its toolpaths in its order, then
    // those the document gained; its cut-order options.
    void applyCutOrder(const Project& working);
    static std::vector<ReliefModel> reliefModels(const std::vector<Uuid>& pathIDs, const Project& project);
    // Safe on any thread; answers are shared through a process-wide cache.
    static std::optional<ReliefReachInfo> reliefReach(const Tool& tool, const std::vector<Tool>& tools,
                                                      const std::vector<ReliefModel>& models);
    static std::string reliefReachKey(const Tool& tool, const std::vector<Tool>& tools,
                                      const std::vector<ReliefModel>& models);
    static std::size_t reliefReachCacheSize();
    // What follows a published result, off the main thread (ToolpathFollowUps.cpp).
    BitAdvisor::Context advisorContext() const;
    void adviseBit(const ToolpathSpec& spec, const ToolpathResult* result);
    void completeReachWarning(const ToolpathSpec& spec, const ToolpathResult& result);
    // Laser toolpaths over a relief that leaves the focus of a laser without Z.
    void completeFocusWarning(const ToolpathSpec& spec, const ToolpathResult& result);
    std::optional<std::string> focusWarning(const Uuid& toolpathID) const;
    // A copy of the bit in the library's "Laser / <material>" folder.
    Tool saveLaserPreset(const Tool& tool, const std::string& name, const std::string& material);
    // Router feeds against the job's router (ToolpathFeeds.cpp): none or
    // empty without one.
    std::optional<CNCSpeedCheck::Check> cncSpeedCheck(const ToolpathSpec& spec) const;
    // Exported router toolpaths over the limits.
    std::vector<CNCSpeedCheck::Item> cncSpeedExcesses() const;
    void halveFeedsToJobCNC(const std::vector<Uuid>& ids);
    void applyFeedsToJobCNC(const std::vector<Uuid>& ids, double typed);
    // Shown router toolpaths with and without a result.
    std::vector<ToolpathResult> calculatedRouterResults() const;
    std::vector<ToolpathSpec> uncalculatedRouterToolpaths() const;
    // Offers a clearance bit or a roughing pass when a trial shows it pays
    // off (ToolpathSuggestions.cpp).
    static constexpr double suggestionRapidRate = 5080; // mm/min
    static constexpr double suggestionMinimumSeconds = 300;
    void considerSuggestion(const ToolpathSpec& spec, const ToolpathResult& result);
    void applySuggestion(const Uuid& toolpathID);
    void dismissSuggestion(const Uuid& toolpathID);
    const std::set<Uuid>& dismissedSuggestions() const { return dismissedSuggestions_; }
    // The clearance offer's sentence; the best time is "about" from a minute.
    static std::string clearanceSuggestionMessage(const ToolpathSpec& spec, const Tool& bit, double current,
                                                  double best);
    static std::string roughingSuggestionMessage(const Tool& bit, double depth, Units units,
                                                 std::optional<double> roughSeconds);
    // Whether a trial's best total saves enough of the current time.
    static bool suggestionPaysOff(double current, double best);
    // Adds the grid's squares, their toolpaths and (when asked) labels in one
    // step (MaterialTest.cpp); always true.
    bool addMaterialTest(const MaterialTestSettings& settings);
    void removeMaterialTest(const Uuid& sourceID);
    // Surface details of placed models from the canvas (SurfaceDetails.cpp).
    std::optional<DetailCandidate> detailCandidate() const;
    void addDetail(SurfaceDetail::Carve carve);
    void addLaserDetail(SurfaceDetail::Laser laser);
    void removeDetail();
    void setDetail(const SurfaceDetail& detail);
    const std::optional<Uuid>& traceDetailModelID() const { return traceDetailModelID_; }
    void setTraceDetailModelID(std::optional<Uuid> id) { traceDetailModelID_ = std::move(id); }
    // Read and cleared by the sheet when it opens; a plain field.
    bool traceDetailStartsAtHeight = false;
    void openTraceDetail();
    // The number of vector paths added; 0 when nothing was traced.
    std::size_t traceModelDetail(const std::optional<Uuid>& modelID, const ReliefTrace::Options& options);
    std::size_t traceModelLevel(const std::optional<Uuid>& modelID, const ReliefTrace::LevelOptions& options);
    // Raised for every toolpath an edit makes stale; late answers of older
    // bases are dropped.
    std::uint64_t basisRevision(const Uuid& toolpathID) const;
    // Blocks until the background follow-ups have finished (their answers
    // still arrive through the event loop).
    void waitForFollowUps();

    // Readiness and failed toolpaths (AppModelReadiness.cpp) ----------------------------
    // Which toolpaths are ready, computing, stale, failed, unticked or on an
    // output-off layer; none covers every machine. A kind without an installed
    // strategy counts as router.
    ToolpathReadiness toolpathReadiness(std::optional<MachineKind> machine) const;
    // Failed for having no vectors: their error is generation's no-vectors text.
    std::set<Uuid> noVectorToolpaths() const;
    // Queues the report's stale toolpaths that still exist and are not computing.
    void recalculate(const ToolpathReadiness& report);
    // Asks before deleting the report's failed toolpaths; nothing when none failed.
    void confirmDeleteFailedToolpaths(const ToolpathReadiness& report, bool all);
    // Classifies afresh (every machine when `all`, else the report's) and
    // deletes what failed. The number deleted.
    std::size_t deleteFailedToolpaths(const ToolpathReadiness& like, bool all);
    // Deletes these toolpaths and their recorded moves in one undo step, except
    // those on locked layers. The number deleted.
    std::size_t deleteToolpaths(const std::vector<Uuid>& failed);
    // False, with the locked-layer alert, when the toolpath's layer is locked.
    bool unlockedToolpath(const ToolpathSpec& spec);
    // Worked out afresh on each read.
    std::optional<ZZeroAdvice> zZeroAdvice() const;
    bool zZeroAdviceDismissed() const { return zZeroAdviceDismissed_; }
    void setZZeroAdviceDismissed(bool dismissed);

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

    // Export: machines, the park preference, plans and estimates (Export*.cpp) ------------
    // The saved routers and lasers, and the machine windows' controllers.
    Machines& machines() const { return *machines_; }
    const ToolChangeSettings& toolChangeSettings() const;
    // Stored at once under "export.toolChange".
    void setToolChangeSettings(const ToolChangeSettings& settings);
    static ToolChangeSettings loadToolChangeSettings(const SettingsStore& settings);
    // One snapshot of everything the export flow reads; it borrows from the model.
    ExportContext exportContext() const;
    // The same as an owning copy, for plans made off the main thread; it costs
    // no copy of the moves.
    std::shared_ptr<const ExportSnapshot> exportSnapshot() const;
    JobTimeCache& jobTimes() const;
    std::vector<ExportFile> basicExportPlan(const PostProcessor& post,
                                            std::optional<double> travelZ = std::nullopt) const;
    std::vector<ExportFile> applyingLaserModule(std::vector<ExportFile> plan, const PostProcessor& post,
                                                std::optional<double> travelZ = std::nullopt) const;
    std::optional<PostProcessor> jobRouterPost() const;
    std::optional<PostProcessor> jobLaserPost() const;
    void applyNewJobMachines(JobSetup& job) const;
    void rememberJobMachines(const JobSetup& job);
    void rememberLaserPost(const std::optional<std::string>& profileID);
    // Selects the job's machines in the libraries unless their window is connected.
    void selectJobMachinesInControls();
    void tickRunSheetSteps(const std::vector<std::string>& keys);
    // Where a job of several steps stands on either machine, in one line; none
    // for fewer than two steps. Controllers not made yet run nothing.
    std::optional<std::string> wholeJobLine() const;
    // The run sheet's head for these steps: the machines they run on and the
    // job fields any output uses.
    RunSheetHeader runSheetHeader(const std::vector<RunSheetStep>& steps) const;
    // The job fields the texts of the output toolpaths use; none: every machine.
    // Whether a toolpath is calculated does not matter.
    std::vector<JobField> jobFieldsUsedByOutput(std::optional<MachineKind> machine) const;
    // The steps made from the job's plans, remembered until the project, a
    // result, the machines or an export setting changes.
    std::vector<RunSheetStep> jobRunSheetSteps() const;
    // Header comments of one written file; empty at once for an empty run sheet.
    std::vector<std::string> runSheetHeaderComments(const ExportFile& file, bool first,
                                                    const std::optional<std::vector<std::string>>& stepIDs) const;
    // Saving G-code (ExportSave.cpp) ----------------------------------------------------
    // The posts that save the job's router and laser files, router first; a
    // machine without a post drops out.
    std::vector<PostProcessor> jobSavePosts() const;
    // The machine of the only save post; none for none or two.
    std::optional<MachineKind> jobSaveKind() const;
    std::vector<GcodeFiles::SavePlan> jobSavePlans() const;
    std::vector<std::string> jobMissingMachineMessages() const;
    // Asks where, then writes every machine's files as one set and reports.
    void exportJob();
    // The same for one post, another format than the job's machines.
    void exportGcode(const PostProcessor& post);
    // The written paths in plan order; empty, with the failure shown, when any failed.
    std::vector<std::string> writeGcode(const std::vector<ExportFile>& plan, const PostProcessor& post,
                                        const std::string& folder, const std::string& stem);
    void reportSaved(const std::vector<std::string>& saved, const std::vector<GcodeFiles::SavePlan>& plans);
    // One comment per job field the file's toolpaths show.
    std::vector<std::string> fieldHeaderComments(const ExportFile& file) const;
    // A file's header lines: its notes, its job fields, then the run sheet's notes.
    std::vector<std::string> gcodeHeader(const ExportFile& file, bool first,
                                         const std::optional<std::vector<std::string>>& stepIDs) const;
    // A file's complete saved bytes: the rendering with its header, in ASCII.
    std::string gcodeFileBytes(const ExportFile& file, const PostProcessor& post, bool first,
                               const std::optional<std::vector<std::string>>& stepIDs) const;
    // The run sheet's step ids when it holds anything, for every file of a save.
    std::optional<std::vector<std::string>> saveStepIDs() const;
    // Where saved G-code goes; tests put a failing one here. Unset: the disk.
    std::shared_ptr<GcodeFiles::FileSink>& gcodeSink();
    // Moves a stale file to the trash; unset: QFile::moveToTrash.
    std::function<bool(const std::string&)>& trashFile();
    // Tiling of the open project: layout, seam warning, tile size and previews.
    std::optional<std::string> seamWarning() const;
    std::vector<std::string> registrationCollisions() const;
    // Opens a seam-test project for the first flat bit; false when the user cancels.
    bool makeSeamTest();
    Registration::Layout registrationLayout() const;
    // The largest tile the job's (or the given job's) router allows; none without a router.
    std::optional<std::pair<double, double>> machineTileSize(double margin,
                                                             const std::optional<JobSetup>& job = std::nullopt) const;
    // The settings to store when the user switches tiling on.
    TilingSettings tilingSwitchedOn(TilingSettings settings, const std::optional<JobSetup>& job = std::nullopt) const;
    // The shown results, clipped to one tile with its registration holes first.
    std::vector<ToolpathResult> previewResults(std::int64_t tile) const;

    // What the simulation plays and the control windows run (ExportRuns.cpp).
    std::vector<CutProgramRender> jobSimulateProgramRenders(bool wholeJob, MachineKind play, std::int64_t tile) const;
    std::optional<std::string> simulateMissingMachineMessage() const;
    std::string simulateMachinesTitle(bool wholeJob, MachineKind play) const;
    bool canSimulateBothMachines() const;
    std::vector<MachineRuns::Run> routerRuns(const RouterMachine& router, bool render) const;
    std::optional<MachineRuns::StepProgram> routerRunProgram(const RouterMachine& router,
                                                             const std::string& stepID) const;
    std::optional<MachineRuns::LaserProgram> laserProgram(const LaserMachine& laser, const LaserPlacement& placement,
                                                          std::optional<Vec2> head, bool render) const;
    std::vector<std::string> laserStepIDs(const LaserMachine& laser) const;
    // The quick estimate of one toolpath's result, remembered by result
    // revision, rapid rate and safe Z; 0 without a result.
    double estimatedSeconds(const Uuid& toolpathID) const;
    // The job's router and laser, and what the toolpath views read of the cut
    // order (CutSequence.cpp): a machine kind's output toolpaths in cutting
    // order, of the open project or a working copy, and their 1-based numbers.
    JobMachines::Router jobRouterChoice() const;
    JobMachines::Laser jobLaserChoice() const;
    // The editor's card for a toolpath the job's router laser module cannot
    // burn as set; none without such a module or when it can.
    std::optional<LaserModulePlan::Card> laserModuleCard(const ToolpathSpec& spec) const;
    std::vector<ToolpathSpec> cutSequence(MachineKind kind, const Project* in = nullptr) const;
    std::map<Uuid, std::int64_t> cutOrderNumbers() const;
    // The machine of a toolpath's strategy; router when none is installed.
    MachineKind toolpathMachine(const ToolpathSpec& spec) const;
    // The toolpath bar's buttons for the installed strategies and the job's machines.
    ToolpathBarContents toolpathBar() const;

    // Where the application keeps its own files.
    const AppPaths& paths() const { return paths_; }


    // Text, job fields, barcodes and live arrays (TextBlocks.cpp, Fields.cpp,
    // Barcodes.cpp, LiveArrays.cpp) ---------------------------------------------------
    // The request that shows the Text sheet: new text at origin (along curveID), or an edit.
    struct TextPlacement {
        Vec2 origin;
        std::optional<Uuid> curveID;
        std::optional<TextBlock> editing;
        bool operator==(const TextPlacement&) const = default;
    };
    // The array being set up in the Array sheet.
    struct ArrayDraft {
        Uuid id;
        Uuid arrayID;
        bool isNew = true;
        std::set<Uuid> sourceIDs;
        ArraySettings settings;
        std::optional<std::string> skippedNote;
        bool operator==(const ArrayDraft&) const = default;
    };
    // What the canvas draws while an array is set up.
    struct ArrayPreview {
        // Copies share their source's points; each is drawn moved by its entry in `moves`.
        std::vector<VectorPath> paths;
        std::vector<Transform2D> moves;
        std::set<Uuid> hidden;
        // Path i's move (none past the end of `moves`) and the path where it is drawn.
        const Transform2D& move(std::size_t i) const { return i < moves.size() ? moves[i] : Transform2D::identity; }
        VectorPath placed(std::size_t i) const {
            return move(i) == Transform2D::identity ? paths[i] : paths[i].transformed(move(i));
        }
        bool operator==(const ArrayPreview&) const = default;
    };
    struct ArraySummary {
        std::int64_t layout = 0;
        std::int64_t made = 1;
        std::optional<std::string> split;
        std::optional<std::string> shortRun;
        bool operator==(const ArraySummary&) const = default;
        std::string headline(bool fill) const;
    };
    static constexpr double fieldClockInterval = 20;
    static constexpr std::string_view lastArraySettingsKey = "array.lastSettings";

    const std::optional<TextPlacement>& textPlacement() const { return textPlacement_; }
    void setTextPlacement(std::optional<TextPlacement> placement);
    void addText(const TextBlock& block, std::vector<VectorPath> paths, const std::optional<Uuid>& removing,
                 const std::string& label);
    void setTextAlignment(TextAlignment alignment, const std::vector<Uuid>& blockIDs);
    std::optional<TextBlock> editableTextBlock(const std::optional<Uuid>& pathID) const;
    void beginEditText(const TextBlock& block);
    bool beginEditTextAtPath(const Uuid& pathID);
    bool textEditRedrawsShapes(const Uuid& blockID) const;
    double textDrawnScale(const Uuid& blockID) const;
    void updateText(const TextBlock& edited);
    // Outlines of a block, straight or along its curve; none when the curve has no length.
    static std::optional<std::vector<PathCurve>> layout(const TextBlock& block, const VectorPath* curve);
    static std::optional<std::vector<PathCurve>> layoutIn(const TextBlock& block, const Project& project);
    // The block laid along `curve` whatever curve it names itself; overflow
    // when the text is longer than an open curve. None when the curve has no length.
    struct CurveLayout {
        std::vector<PathCurve> loops;
        bool overflow = false;
    };
    static std::optional<CurveLayout> layoutAlong(const TextBlock& block, const VectorPath& curve);
    // Words another part of the app hands to the next new text.
    const std::optional<std::string>& textSeed() const { return textSeed_; }
    void setTextSeed(std::optional<std::string> text) { textSeed_ = std::move(text); }
    // Stores the edited block and re-lays its letters where the old ones stand;
    // none, with the project unchanged, when nothing could be laid.
    static std::optional<bool> relayoutText(Project& project, const TextBlock& edited);

    TextFieldValues fieldValues(const Project& project, double date) const;
    static bool hasFields(const Project& project);
    void refreshFields(double date, bool fromClock);
    bool fieldClockRunning() const { return fieldClock_.has_value(); }
    static bool applyFields(Project& project, const TextFieldValues& values, ArrayLayoutCache& layouts, bool afterRun);
    // No undo step, no change log; dirty and the selected groups are kept.
    void replaceSilently(Project project, bool autoRecalc);
    void advanceTextCounter();
    // After a document was opened, installed or started: fields refreshed, array layouts emptied.
    void documentReplaced();

    // None when added, else the message to show.
    std::optional<std::string> addBarcode(const BarcodeSettings& settings);
    // Throws the encoder's error.
    static std::vector<VectorPath> barcodePaths(const BarcodeSettings& settings, const std::string& content,
                                                Vec2 center, const Uuid& group);

    ArrayLayoutCache& arrayLayouts() const { return *arrayLayouts_; }
    // Sets the layout cache's limit and regenerates; true when the arrays changed.
    bool regenerateArraysIn(Project& project, const TextFieldValues& values);
    static Project::ArrayRenderer arrayRenderer(const Project& project, ArrayLayoutCache& layouts);
    bool canArraySelection() const;
    std::optional<PathArray> selectedArray() const;
    void beginArray();
    const std::optional<ArrayDraft>& arrayDraft() const { return arrayDraft_; }
    void setArrayDraft(std::optional<ArrayDraft> draft);
    const std::optional<ArrayPreview>& arrayPreview() const { return arrayPreview_; }
    ArraySettings lastArraySettings() const;
    void setLastArraySettings(const ArraySettings& settings);
    std::optional<Project> arrayPreviewProject(const ArrayDraft& draft, Project::ArrayMoves* deferred = nullptr) const;
    std::optional<ArraySummary> previewArray(const std::optional<ArrayDraft>& draft);
    std::optional<ArraySummary> arraySummary(const ArrayDraft& draft) const;
    static ArraySummary arraySummary(const Project& project, const PathArray& array);
    void commitArray(const ArrayDraft& draft);
    void breakApartSelectedArray();
    std::optional<std::string> arrayShortRunNote(const PathArray& array) const;
    std::vector<std::string> arrayShortRunNotes() const;
    std::map<Uuid, std::int64_t> runCopiesByField() const;

    // Job field edits and the check before a run ------------------------------------
    // Fields to confirm before an output is made, and the run to go ahead with.
    struct FieldAskRequest {
        Uuid id = Uuid::random();
        MachineKind machine = MachineKind::router;
        std::vector<JobField> fields;
        std::function<void()> run;
    };
    // Runs `run` once the toolpaths of the machine's output are ready.
    using RunWhenReady = std::function<void(AppModel&, MachineKind, std::function<void()>)>;
    // The Job Fields sheet's list as one "Edit Fields" step: renamed fields
    // follow in every text, and texts and barcodes show the new values.
    void applyJobFieldEdits(const std::vector<JobField>& fields);
    // Fields changed in the check before a run replace those with their ids, in
    // one "Field Values" step; nothing when no field changed.
    void applyAskedFieldValues(const std::vector<JobField>& fields);
    // A request when the machine's output uses fields asked before running, else none.
    std::optional<FieldAskRequest> fieldAskRequest(MachineKind machine, std::function<void()> run) const;
    // The check the main window shows; none when nothing waits.
    const std::optional<FieldAskRequest>& fieldAsk() const { return fieldAsk_; }
    void setFieldAsk(std::optional<FieldAskRequest> request);
    // Runs `run` on a later turn once the machine's toolpaths are ready, or
    // gives up with a toast when one fails; a new run replaces a waiting one.
    void runWhenReady(MachineKind machine, std::function<void()> run);
    // Replaces the waiting above, for tests of the sheets that call it.
    RunWhenReady& runWhenReadyHandler() { return runWhenReady_; }
    struct PendingFieldRun {
        MachineKind machine = MachineKind::router;
        std::function<void()> run;
    };
    // The one run waiting for its toolpaths; none when nothing waits.
    const std::optional<PendingFieldRun>& pendingFieldRun() const;
    // Drops the waiting run (only one of that machine kind when given).
    void clearPendingFieldRun(std::optional<MachineKind> machine = std::nullopt);
    // Runs, gives up or keeps waiting by the machine's readiness now.
    void checkPendingFieldRun();
    static inline const std::string fieldRunGaveUpText =
        "The job didn't start: some toolpaths couldn't be recalculated.";

    // Used by the scheduler, on the main thread.
    void setComputing(const Uuid& id, bool on);
    void clearError(const Uuid& id);

    // Runs the CNC window ticks off when it first appears, then clears; set by launch automation.
    std::int64_t cncRunsDoneHook = 0;

private:
  // What the model keeps of the open document, forgotten when another replaces it.
  void forgetDocument();

  void notify(Change change);
  void startFieldClock();
  void stopFieldClock();
  void showWrapNotes(const std::vector<std::string>& notes);
  void requeueAtOnce(const std::vector<Uuid>& ids);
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
  // The facets: made first, so they outlive everything that calls them.
  std::unique_ptr<Messages> messages_;
  std::unique_ptr<ViewRequests> view_;
  std::unique_ptr<LayersPanelState> layersPanelState_;
  std::unique_ptr<Layers> layers_;
  std::unique_ptr<Editing> editing_;
  // Before the facets that read the open document, so it outlives them.
  std::unique_ptr<Document> document_;
  std::optional<std::string> timeZone_;
  PublishFollowUps followUps_;
  std::function<void(AppModel&)> fieldRefresher_;
  std::function<Project::ArrayRenderer(const Project&)> arrayRenderer_;
  std::function<std::vector<RunSheetStep>(const AppModel&)> runSheetStepsMaker_;

  bool fieldRefreshQueued_ = false;
  std::optional<std::uint64_t> fieldClock_;
  std::unique_ptr<ArrayLayoutCache> arrayLayouts_;
  std::optional<TextPlacement> textPlacement_;
  std::optional<std::string> textSeed_;
  std::optional<ArrayDraft> arrayDraft_;
  std::optional<ArrayPreview> arrayPreview_;

  ResultTable results_;
  std::map<Uuid, std::string> errors_;
  std::set<Uuid> computing_;
  std::map<Uuid, std::uint64_t> resultRevisions_;
  std::map<Uuid, ToolpathSuggestion> suggestions_;
  std::map<Uuid, std::vector<BitAdvisor::Finding>> bitAdvice_;
  std::optional<ToolpathDraft> toolpathDraft_;
  std::optional<Uuid> pendingToolpathDelete_;
  bool toolpathListShown_ = false;
  void finishToolpathsFromLayers(const LayerToolpathsReport& report);
  void runFollowUp(std::function<void()> task);
  std::size_t addTracedDetail(const std::vector<VectorPath>& paths, const PlacedModel& model,
                              const std::string& label);
  std::size_t traceModel(const std::optional<Uuid>& given,
                         const std::function<std::vector<VectorPath>(const Uuid&)>& trace,
                         const std::string& label);
  std::optional<Uuid> traceDetailModelID_;
  void stopFollowUps();
  void offer(const ToolpathSuggestion& suggestion, const ToolpathSpec& spec, const Project& basedOn,
             std::uint64_t basis);
  std::set<Uuid> dismissedSuggestions_;
  std::shared_ptr<QThreadPool> trialPool_;
  std::vector<std::weak_ptr<GenerationContext>> trialContexts_;
  std::map<Uuid, std::uint64_t> basisRevisions_;
  std::uint64_t nextBasisRevision_ = 0;
  std::shared_ptr<QThreadPool> followUpPool_;
  bool zZeroAdviceDismissed_ = false;
  std::uint64_t nextResultRevision_ = 0;
  double autoRecalcDelay_ = defaultAutoRecalcDelay;
  std::optional<std::uint64_t> autoRecalcTimer_;
  bool autoRecalcPending_ = false;

  AppPaths paths_;
  std::shared_ptr<SecretStore> secrets_;
  // Without a key ring, keys are neither read nor kept, and each try says why.
  std::shared_ptr<MemorySecretStore> noKeyring_;
  std::shared_ptr<SecretStore> keyStore() const;
  std::unique_ptr<Assistance> assistance_;

  std::unique_ptr<PluginHost> plugins_;
  std::unique_ptr<GenerationScheduler> scheduler_;
  std::unique_ptr<Stores> stores_;
  std::unique_ptr<Cloud> cloud_;

  std::optional<FieldAskRequest> fieldAsk_;
  RunWhenReady runWhenReady_;
  std::unique_ptr<Library> designLibrary_;

  // The machine libraries, park preference, estimate cache and memo of the
  // export flow, made on first use (ExportState.h).
  struct ExportState;
  ExportState& exportState() const;
  mutable std::shared_ptr<ExportState> export_;
  std::unique_ptr<Machines> machines_;
  // Last, so it goes first: the cloud files model and the design updates call back into the model.
  std::unique_ptr<Imports> imports_;
};

} // namespace quarn
