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
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Import/ImportReport.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Layers/ToolpathBarContents.h"
#include "QuarnCore/Layers/ToolpathReadiness.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Models/DepthMapImage.h"
#include "QuarnCore/Models/MeshSolid.h"
#include "QuarnCore/Models/ThreeMFWriter.h"
#include "QuarnCore/Project/DetailCandidate.h"
#include "QuarnCore/Project/ParameterValues.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ResultTable.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnCore/Toolpaths/ZZeroAdvice.h"
#include "QuarnCore/Tools/BitAdvisor.h"
#include "QuarnCore/Tracing/TraceSeed.h"
#include "QuarnUI/model/AppPaths.h"
#include "QuarnUI/model/GenerationScheduler.h"
#include "QuarnUI/model/ImportFlows.h"
#include "QuarnUI/model/MaterialTestSettings.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ToolpathDraft.h"
#include "QuarnUI/model/ToolpathSuggestion.h"
#include "QuarnUI/model/Document.h"

class QThreadPool;

namespace quarn {

enum class PushKind;
struct PushAlert;


class Document;
class Fields;
class Texts;
class Arrays;
class Editing;
class Layers;
class LayersPanelState;
class Assistance;
class Machines;
class Cloud;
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
class RecentDesignList;
class CloudFilesModel;
class OpenDesignUpdates;
class LibraryModel;
class LibrarySettings;
class VectorImporter;
struct RecentDesign;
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

    // The document and its history --------------------------------------------
    // The open design, its undo and redo, its file and its saved versions.
    Document& document() { return *document_; }
    const Document& document() const { return *document_; }

    // Field values in texts, barcodes and arrays, job field edits and the check before a run.
    Fields& fields() { return *fields_; }
    const Fields& fields() const { return *fields_; }
    // Text blocks and barcodes; live arrays.
    Texts& texts() { return *texts_; }
    const Texts& texts() const { return *texts_; }
    Arrays& arrays() { return *arrays_; }
    const Arrays& arrays() const { return *arrays_; }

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

    // Import flows: vectors, drops, recent designs, 3D models, STEP (VectorImport.cpp,
    // FileDrops.cpp, ModelImport.cpp) ---------------------------------------------------------
    static constexpr std::int64_t maxVectorFileBytes = std::int64_t{512} << 20;
    static constexpr std::int64_t maxModelFileBytes = std::int64_t{1} << 30;
    // Coordinates the project reader accepts, mm.
    static constexpr double maxImportCoordinate = 1'000'000;
    // The Import Vectors command: the cloud pick, else the open panel.
    void importVectors();
    // Never throws: every failure becomes a note of the import card or the
    // "Nothing imported" alert. With `importer`, no importer is looked up; with
    // `data`, no file is read.
    void importVectors(const std::vector<std::string>& paths, std::shared_ptr<const VectorImporter> importer = nullptr,
                       const std::optional<std::string>& data = std::nullopt);
    // A library design given as file bytes, centred on the material and shrunk
    // to fit unless it carries a job, models or toolpaths. The placed paths;
    // throws when no importer reads the format or nothing cuttable came in.
    std::vector<VectorPath> placeDesign(const std::string& data, const std::string& format, const std::string& title);
    static std::vector<ImportNote> modelNotes(const std::vector<PlacedModel>& models,
                                              const std::vector<VectorPath>& frames, Units units);
    // Routes files from outside; true when one of a handled kind was among them.
    bool dropFiles(const std::vector<std::string>& paths);
    // What dropFiles answers, decided from the file kinds alone.
    bool handlesDrop(const std::vector<std::string>& paths) const;
    void importModel();
    void importModelChoice(const std::vector<std::string>& paths);
    // The Import Image command: places the chosen picture on the material.
    void importImage();
    static std::vector<std::string> importModelExtensions();
    const std::optional<CloudPick>& cloudPick() const { return cloudPick_; }
    void setCloudPick(std::optional<CloudPick> pick);
    // Offers the pick in the cloud browser when the cloud has such files, else runs its local action.
    void choose(CloudPick pick);
    // Open Recent's local half, kept by the cloud files model.
    RecentDesignList& recents() const;
    // Made on first use: in QUARN_CLOUD_FILES, else in the data folder.
    CloudFilesModel& cloudFiles() const;
    // Made on first use, watching the open design against the cloud files.
    OpenDesignUpdates& designUpdates();
    // The general cloud pick of File ▸ Open.
    void browseCloud();

    // The design library: catalogs and My Library.
    LibraryModel& library() const { return *library_; }
    // Fetches a catalog design and places it; failures become the alert.
    void place(const CatalogEntry& entry);
    // The selected paths, else every path, as one My Library design.
    void saveSelectionToLibrary(const std::string& title);
    // Asks for files and folders, then adds them.
    void addFilesToLibrary();
    // Files, and the design files inside folders; the outcome in the alert.
    void addToLibrary(const std::vector<std::string>& paths);
    // A tapped notification's design: the library tab, the design selected,
    // else the notification's own notice or the could-not-open alert.
    void openLibraryDesign(const std::string& designID, PushKind kind, const PushAlert& alert);
    void openRecent(const RecentDesign& design);
    const std::optional<ModelImport>& modelImport() const { return modelImport_; }
    void setModelImport(std::optional<ModelImport> pending);
    // The file name the loading badge shows.
    const std::optional<std::string>& modelLoading() const { return modelLoading_; }
    void prepareModelImport(const std::string& path);
    // Reads on the thread pool; `done` runs on the main thread with the import,
    // or none after the failure alert, and never once the model is gone.
    void loadModelImport(const std::string& path, std::optional<std::vector<std::uint8_t>> data, bool showingBadge,
                         std::function<void(std::optional<ModelImport>)> done);
    // Throws the reader's error.
    static ModelImport readModelImport(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> data);
    ModelSize suggestedModelSize(const ModelImport& pending) const;
    // The kept bytes read again for the import's side or inversion, as the
    // first read does; throws the reader's error.
    static ModelImport rereadModelImport(ModelImport pending);
    std::optional<PlacedModel> placeModel(const HeightMap& map, const std::string& name, double width, double height,
                                          double depth, std::optional<Vec2> center);
    // The STEP reader; until installed, STEP files say they can't be read here.
    STEPFlows& stepFlows() { return stepFlows_; }
    // Reads and analyses on the thread pool, then offers the import (or runs it
    // at once for launch automation).
    void prepareSTEPImport(const std::string& path);
    const std::optional<STEPImport>& stepImport() const { return stepImport_; }
    void setStepImport(std::optional<STEPImport> pending);
    // Throws the reader's error.
    static STEPImport readSTEPImport(const std::string& path, STEPOutlines::View view);
    // The side a read looks from, and the automation request (with the 3D model or not).
    STEPOutlines::View stepHookView = STEPOutlines::View::top;
    std::optional<bool> stepHookRun;
    // The outline road runs before this returns; the 3D model converts on the
    // converter and is placed later, in its own undo step.
    void runSTEPImport(const STEPImport& pending, bool outlines, bool toolpaths, bool model3D);
    // Cancels the running read or conversion and clears the busy text at once.
    void stopSTEPConversion();
    void convertSTEPModel(const STEPImport& pending, STEPMeshConverter& converter, bool outlinesImported);
    // Replaces the account's session as STEP-to-mesh converter (launch automation, tests).
    std::shared_ptr<STEPMeshConverter> stepConverterOverride;
    // The override; the account's session comes with the account.
    std::shared_ptr<STEPMeshConverter> stepConverter() const { return stepConverterOverride; }
    bool canSaveAsSTEP() const;
    // Why the cloud can't do this now (`signIn` names the task), none when it can.
    // Signed out until the account joins.
    std::optional<std::string> cloudUnavailableReason(const std::string& signIn) const;
    // Without a STEP exporter (signed out, or none installed) says so and gives false.
    bool exportSTEP(const std::optional<std::string>& to);
    // Offers to save a finished design-to-STEP conversion.
    void saveConvertedSTEP(const std::vector<std::uint8_t>& bytes);
    // The save panel for STEP bytes; the saved file's name, none when cancelled or failed.
    std::optional<std::string> saveSTEPWithPanel(const std::vector<std::uint8_t>& bytes);
    const std::optional<std::string>& stepBusy() const { return stepBusy_; }
    void setStepBusy(std::optional<std::string> text);
    const std::optional<std::string>& stepExportBusy() const { return stepExportBusy_; }
    // Replaces the account's session as exporter (launch automation, tests).
    std::shared_ptr<STEPDesignExporter> stepExporterOverride;
    // The override; the account's session comes with the account.
    std::shared_ptr<STEPDesignExporter> stepExporter() const { return stepExporterOverride; }
    // Sends the cut list and waits off the main thread; `done` gets whether the
    // cloud returned a STEP file (and, with `to`, it was written there). Does
    // nothing while an export runs.
    void startSTEPExport(std::optional<CutList::Parts> parts, std::optional<std::string> to = std::nullopt,
                         std::function<void(bool)> done = {});
    bool stepExportRunning() const { return stepExportTask_ != nullptr; }
    void stopSTEPExport();
    static std::string stepSummary(const ConversionReport& report, const CutList& list);
    void setStepExportBusy(std::optional<std::string> text);
    const std::optional<double>& lastCloudConversionEnd() const { return lastCloudConversionEnd_; }
    void setLastCloudConversionEnd(std::optional<double> date) { lastCloudConversionEnd_ = date; }
    // Finished conversions named by a tapped notification (CloudConversions.cpp).
    static constexpr double conversionQuietSeconds = 600;
    CloudConversions& cloudConversions() { return cloudConversions_; }
    void openConversion(const std::optional<std::string>& id, bool failed);
    // A placed model or a calculated router toolpath to write as a 3D model.
    bool hasModelToExport() const;
    // 3D model export (MeshExport.cpp): ids win, else the models whose frames
    // are selected, else all.
    std::vector<PlacedModel> modelsForExport(const std::vector<Uuid>& ids) const;
    std::vector<MeshSolid::GridSize> modelExportGrid(ModelExportKind kind, ModelExportDetail detail,
                                                     const std::vector<Uuid>& modelIDs) const;
    MeshSolid::Estimate modelExportEstimate(ModelExportKind kind, ModelExportDetail detail) const;
    using ModelExportResult = std::variant<std::vector<ThreeMFWriter::Object>, std::string>; // objects or the error
    // Builds on the thread pool; `done` runs on the main thread while the model lives.
    void buildModelExport(ModelExportKind kind, ModelExportDetail detail, const std::vector<Uuid>& modelIDs,
                          std::function<void(ModelExportResult)> done) const;
    static std::vector<std::uint8_t> encodeModelExport(const std::vector<ThreeMFWriter::Object>& objects,
                                                       ModelExportFormat format, const std::string& title);
    // With the save panel, the busy flag and the alerts.
    void exportModel(ModelExportFormat format, ModelExportKind kind, ModelExportDetail detail,
                     const std::vector<Uuid>& modelIDs, std::function<void()> finished = {});
    // To a given file, without panel; `done` tells whether the file was written.
    void exportModel(std::optional<ModelExportFormat> format, ModelExportKind kind, ModelExportDetail detail,
                     const std::string& to, std::function<void(bool)> done);
    // Replaces the file whole or not at all; throws the write error.
    static void writeModelFile(const std::vector<std::uint8_t>& bytes, const std::string& to);
    bool modelExportBusy() const { return modelExportBusy_; }
    void showSTEPExport();

    // Used by the scheduler, on the main thread.
    void setComputing(const Uuid& id, bool on);
    void clearError(const Uuid& id);

    // Depth maps of placed models (the inspector's operations) ----------------------
    bool showDepthMapExport() const { return showDepthMapExport_; }
    void setShowDepthMapExport(bool shown);
    const std::optional<Uuid>& depthMapModelID() const { return depthMapModelID_; }
    // The given model, else the selection's, else the only one; none: nothing.
    void openDepthMapExport(const std::optional<Uuid>& modelID);
    void saveDepthMap(const Uuid& modelID, const DepthMapImage::Options& options);
    // Options from comma-separated words: "8", "16", "invert", "dpi=<number>".
    static DepthMapImage::Options depthMapOptions(std::string_view words);
    // A model's depth map as a picture to trace, white high; none when it can't be made.
    std::optional<TraceSeed> depthMapTraceSeed(const Uuid& modelID) const;
    // Opens Image to Vectors on the model's depth map; from the Trace Model
    // Detail sheet the seed waits until that sheet has closed.
    void traceDepthMapAsImage(const std::optional<Uuid>& modelID, bool fromSheet);
    const std::optional<TraceSeed>& imageTraceSeed() const { return imageTraceSeed_; }
    void setImageTraceSeed(std::optional<TraceSeed> seed);
    const std::optional<TraceSeed>& queuedImageTraceSeed() const { return queuedImageTraceSeed_; }
    void setQueuedImageTraceSeed(std::optional<TraceSeed> seed);
    // A picture file the Image to Vectors sheet loads when it opens, then clears.
    std::optional<std::string> traceImageSeed;
    // Runs the CNC window ticks off when it first appears, then clears; set by launch automation.
    std::int64_t cncRunsDoneHook = 0;
    // Asks before a save writes over a file other than the one the panel
    // confirmed (the extension was changed); true to go on.
    bool confirmReplacing(const std::string& target, const std::string& confirmed);

private:
  // Files brought in from this computer; the cloud files model queues them once it exists.
  void cloudFilesImported(const std::string& path, std::optional<CloudFileKind> kind,
                          const std::vector<VectorPath>& paths);
  // What the model keeps of the open document, forgotten when another replaces it.
  void forgetDocument();

  void notify(Change change);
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
  std::unique_ptr<Fields> fields_;
  std::unique_ptr<Texts> texts_;
  std::unique_ptr<Arrays> arrays_;
  std::optional<std::string> timeZone_;
  PublishFollowUps followUps_;
  std::function<std::vector<RunSheetStep>(const AppModel&)> runSheetStepsMaker_;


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

  bool showDepthMapExport_ = false;
  std::optional<Uuid> depthMapModelID_;
  std::optional<TraceSeed> imageTraceSeed_;
  std::optional<TraceSeed> queuedImageTraceSeed_;

  std::shared_ptr<HttpTransport> libraryHttp_;
  std::unique_ptr<LibrarySettings> librarySettings_;
  std::unique_ptr<LibraryModel> library_;
  // Gone with the model, so late downloads find nothing to touch.
  std::shared_ptr<bool> libraryAlive_ = std::make_shared<bool>(true);
  // Other programs' projects among imported files, filed in My Library.
  std::optional<ImportNote> fileInLibrary(const std::vector<std::string>& paths);
  void makeLibrary(CatalogFetch fetch, HttpTransport* serverTransport, TaskQueue* keyring);
  std::optional<CloudPick> cloudPick_;
  std::optional<ModelImport> modelImport_;
  std::optional<std::string> modelLoading_;
  bool modelExportBusy_ = false;
  STEPFlows stepFlows_;
  CloudConversions cloudConversions_;
  std::optional<std::string> stepBusy_;
  std::optional<STEPImport> stepImport_;
  std::shared_ptr<ConversionTask> stepExportTask_;
  // The cancel flag of the latest read or conversion.
  std::shared_ptr<std::atomic<bool>> stepTask_;
  std::shared_ptr<ConversionTask> stepConversion_; // the converter's own task, cancelled by Stop
  std::optional<std::string> stepExportBusy_;
  std::optional<double> lastCloudConversionEnd_;

  // The machine libraries, park preference, estimate cache and memo of the
  // export flow, made on first use (ExportState.h).
  struct ExportState;
  ExportState& exportState() const;
  mutable std::shared_ptr<ExportState> export_;
  std::unique_ptr<Machines> machines_;
  // Last, so they go first: they call back into the model.
  mutable std::unique_ptr<CloudFilesModel> cloudFiles_;
  std::unique_ptr<OpenDesignUpdates> designUpdates_;
};

} // namespace quarn
