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
#include "QuarnCore/Foundation/DateText.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnUI/model/AppPaths.h"
#include "QuarnUI/model/GenerationScheduler.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/VersionStore.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

class ArrayLayoutCache;
class Document;
class Editing;
class Layers;
class LayersPanelState;
class Assistance;
class Machines;
class Toolpaths;
class Generation;
class Exports;
class Cloud;
class Library;
class Imports;
class Messages;
class Stores;
class ViewRequests;
struct HeightMap;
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
struct TextFieldValues;
template <class P> class MachineLibrary;
class LaserController;
struct ControllerKit;
enum class TextAlignment;

// The application's one model: the open design, its undo and redo history,
// the selection, the toolpath results and the state views observe. Main
// thread only. Every undoable change goes through mutate(); views read the
// model and fold every changed() of one event-loop turn into one refresh.
class AppModel final : public ModelChanges {
    Q_OBJECT
  public:
    using IDSet = std::set<Uuid>;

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

    static constexpr std::size_t arrayLayoutMinimum = 1024;

    explicit AppModel(Services services, QObject* parent = nullptr);
    ~AppModel() override;

public:
    // Services -------------------------------------------------------------------
    PluginHost& plugins() const { return *plugins_; }
    SettingsStore& settings() const { return settings_; }
    TaskQueue& clock() const { return clock_; }
    DialogService& dialogs() const { return dialogs_; }
    ComputeBudgetProvider& budgetProvider() const { return budget_; }
    // The user's stores: tool library, synced preferences, tool sync, custom posts.
    Stores& stores() const { return *stores_; }
    // The AI settings, the design assistant and the chat's entry points.
    Assistance& assistance() const { return *assistance_; }
    // The cloud account, push, live events and sync pushes, made with the model.
    Cloud& cloud() const { return *cloud_; }
    // The toolpaths: making, editing, ordering, suggestions, details, readiness.
    Toolpaths& toolpaths() const { return *toolpaths_; }
    // The toolpaths' results, their scheduler, follow-ups and recalculation.
    Generation& generation() const { return *generation_; }
    // The run sheet, export plans and estimates, G-code saving, tiling, runs.
    Exports& exports() const { return *exports_; }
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

    // The saved routers and lasers, and the machine windows' controllers.
    Machines& machines() const { return *machines_; }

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

    // Runs the CNC window ticks off when it first appears, then clears; set by launch automation.
    std::int64_t cncRunsDoneHook = 0;

private:
  // What the model keeps of the open document, forgotten when another replaces it.
  void forgetDocument();

  void notify(Change change);
  void startFieldClock();
  void stopFieldClock();
  void showWrapNotes(const std::vector<std::string>& notes);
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
  std::function<void(AppModel&)> fieldRefresher_;
  std::function<Project::ArrayRenderer(const Project&)> arrayRenderer_;

  bool fieldRefreshQueued_ = false;
  std::optional<std::uint64_t> fieldClock_;
  std::unique_ptr<ArrayLayoutCache> arrayLayouts_;
  std::optional<TextPlacement> textPlacement_;
  std::optional<std::string> textSeed_;
  std::optional<ArrayDraft> arrayDraft_;
  std::optional<ArrayPreview> arrayPreview_;


  AppPaths paths_;
  std::shared_ptr<SecretStore> secrets_;
  // Without a key ring, keys are neither read nor kept, and each try says why.
  std::shared_ptr<MemorySecretStore> noKeyring_;
  std::shared_ptr<SecretStore> keyStore() const;
  std::unique_ptr<Assistance> assistance_;

  std::unique_ptr<PluginHost> plugins_;
  std::unique_ptr<Toolpaths> toolpaths_;
  std::unique_ptr<Generation> generation_;
  std::unique_ptr<Stores> stores_;
  std::unique_ptr<Cloud> cloud_;

  std::optional<FieldAskRequest> fieldAsk_;
  RunWhenReady runWhenReady_;
  std::unique_ptr<Library> designLibrary_;

  std::unique_ptr<Exports> exports_;
  std::unique_ptr<Machines> machines_;
  // Last, so it goes first: the cloud files model and the design updates call back into the model.
  std::unique_ptr<Imports> imports_;
};

} // namespace quarn
