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
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnUI/model/AppPaths.h"
#include "QuarnUI/model/GenerationScheduler.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

class Document;
class Fields;
class Texts;
class Arrays;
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
template <class P> class MachineLibrary;
class LaserController;
struct ControllerKit;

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
        std::optional<std::vector<std::shared_ptr<QuarnPlugin>>> plugins = {};
        // Absent: ToolpathGenerator::generate.
        GenerationScheduler::Generate generate = {};
        // The IANA zone of field values; absent: the system's.
        std::optional<std::string> timeZone = {};
        // Where saved versions live; absent: the desktop's data folder.
        std::optional<AppPaths> paths = {};
        // The ICU locale of dates in labels; absent: the user's.
        std::optional<std::string> locale = {};
        // The tool library file; absent: "tools.json" in the data folder.
        std::optional<std::string> toolLibraryFile = {};
        // Synced preferences for this run only, never synced.
        bool prefsInMemory = false;
        // Where machine passwords live; absent: nowhere new, so an older
        // machine file keeps the passwords it holds. Shared with reads on the
        // key-ring queue, which may finish after the model is gone.
        std::shared_ptr<SecretStore> secrets = {};
        // Where key reads that may raise an unlock prompt run; absent: on the
        // main thread.
        TaskQueue* keyring = nullptr;
        // The cloud account's requests; absent: the cloud is off for the run.
        HttpTransport* cloudTransport = nullptr;
        // The account server for this run, over the "cloud.server" setting.
        std::optional<std::string> cloudServerOverride = {};
        // Catalog downloads; absent: over HTTP from the main thread's queue.
        CatalogFetch catalogFetch = {};
        // The live-event channel's sockets; absent: Qt WebSockets on the clock's queue.
        LiveOpener liveOpener = {};
        // Absent: a path that is always usable, and no session signals.
        NetworkPathMonitor* networkPath = nullptr;
        SessionSignals* sessionSignals = nullptr;
    };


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

    // The saved routers and lasers, and the machine windows' controllers.
    Machines& machines() const { return *machines_; }

    // Where the application keeps its own files.
    const AppPaths& paths() const { return paths_; }



    // Runs the CNC window ticks off when it first appears, then clears; set by launch automation.
    std::int64_t cncRunsDoneHook = 0;

private:
  // What the model keeps of the open document, forgotten when another replaces it.
  void forgetDocument();

  void notify(Change change);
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
  // Before the facets that read the open document, so it outlives them; made
  // in the constructor's body, once the facets it calls back into exist.
  std::unique_ptr<Document> document_;
  std::unique_ptr<Layers> layers_;
  std::unique_ptr<Editing> editing_;
  std::unique_ptr<Fields> fields_;
  std::unique_ptr<Texts> texts_;
  std::unique_ptr<Arrays> arrays_;
  std::optional<std::string> timeZone_;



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

  std::unique_ptr<Library> designLibrary_;

  std::unique_ptr<Exports> exports_;
  std::unique_ptr<Machines> machines_;
  // Last, so it goes first: the cloud files model and the design updates call back into the model.
  std::unique_ptr<Imports> imports_;
};

} // namespace quarn
