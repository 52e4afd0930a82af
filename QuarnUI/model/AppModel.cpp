#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/LiveEventsModel.h"
#include "QuarnCore/Platform/SessionSignals.h"
#include "QuarnCore/Cloud/SyncPush.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

#include "QuarnCore/AI/AISettings.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnUI/assistant/AssistantArtwork.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/ReliefGeneration.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"

#include <chrono>

#include <QThread>
#include <QTimeZone>

#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/model/CustomPostsModel.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Design/ShapeTools.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/PushModel.h"
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/TavrenSite.h"
#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnUI/model/ArrayLayoutCache.h"
#include "QuarnUI/model/CompiledPlugins.h"
#include "QuarnUI/text/TextTool.h"

namespace quarn {

AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent), settings_(services.settings), clock_(services.clock), dialogs_(services.dialogs),
      budget_(services.budget), timeZone_(std::move(services.timeZone)),
      paths_(services.paths ? *services.paths : AppPaths::standard()), secrets_(services.secrets),
      versions_(paths_.versions()),
      locale_(std::move(services.locale)) {
    // Initial values; the persisted view flags come from the user defaults.
    activeToolID_ = SelectTool::toolID;
    autoRecalcDelay_ = defaultAutoRecalcDelay;
    layersPanel_ = loadLayersPanel(settings_);
    panels_.sidebarCollapsed = settings_.boolean(std::string(SidePanelsState::sidebarKey)).value_or(false);
    panels_.inspectorCollapsed = settings_.boolean(std::string(SidePanelsState::inspectorKey)).value_or(false);
    showDimensions_ = settings_.boolean("preview.dimensions").value_or(true);
    showWoodGrain_ = loadShowWoodGrain(settings_);
    scheduler_ = std::make_unique<GenerationScheduler>(budget_, std::move(services.generate));
    arrayLayouts_ = std::make_unique<ArrayLayoutCache>();
    arrayLayouts_->limit = arrayLayoutMinimum;
    fieldRefresher_ = [](AppModel& model) { model.refreshFields(model.now(), false); };
    arrayRenderer_ = [this](const Project& project) { return arrayRenderer(project, *arrayLayouts_); };
    runSheetStepsMaker_ = [](const AppModel& model) { return model.jobRunSheetSteps(); };
    followUps_.suggestion = [](AppModel& model, const ToolpathSpec& spec, const ToolpathResult& result) {
        model.considerSuggestion(spec, result);
    };
    followUps_.reachWarning = [](AppModel& model, const ToolpathSpec& spec, const ToolpathResult& result) {
        model.completeReachWarning(spec, result);
    };
    followUps_.focusWarning = [](AppModel& model, const ToolpathSpec& spec, const ToolpathResult& result) {
        model.completeFocusWarning(spec, result);
    };
    followUps_.bitAdvice = [](AppModel& model, const ToolpathSpec& spec, const ToolpathResult* result) {
        model.adviseBit(spec, result);
    };

    // The machine and design libraries, the controllers, the assistant, the
    // account and push models join here as their subsystems are built.
    makeStores(services.toolLibraryFile, services.prefsInMemory);
    if (!secrets_) {
        noKeyring_ = std::make_shared<MemorySecretStore>();
        noKeyring_->failReads = noKeyring_->refuseWrites = true;
        noKeyring_->failure = {SecretFailure::noService, {}};
    }
    ai_ = std::make_unique<AISettings>(settings_, keyStore());
    assistant_ = std::make_unique<AssistantModel>(settings_, clock_);
    assistant_->app = this;
    assistant_->keyring = services.keyring;
    assistant_->artwork = AssistantArtwork::runner(*this);
    assistant_->relief = ReliefGeneration::runner(*this);
    assistant_->finish = AssistantTurn::finisher();
    makeAccount(services);
    // Every path of the design, drawn by the painter the platform installed (none without one).
    assistant_->snapshotter = [](const Project& project, const Rect2& frame, const Project::IDSet& highlight,
                                 int maxSide) {
        return VectorThumbnail::snapshot(project.paths.vector(), frame, highlight, maxSide);
    };
    undoStack_.clear();
    redoStack_.clear();
    project_ = Project::newJob();

    plugins_ = std::make_unique<PluginHost>(ToolpathRegistry::shared(), PostProcessorRegistry::shared(),
                                            ImporterRegistry::shared(), ToolImporterRegistry::shared(),
                                            ImageGeneratorRegistry::shared(), ChatProviderRegistry::shared());
    BuiltinDesignTools::registerIn(plugins_->designTools());
    // After the drawing tools and before plug-ins, so a plug-in "text" tool replaces it.
    plugins_->designTools().registerTool(std::make_shared<TextTool>());
    plugins_->load(services.plugins ? *services.plugins : CompiledPlugins::all());
    makeLibrary(std::move(services.catalogFetch), services.cloudTransport, services.keyring);

    setDirty(false);
}

std::shared_ptr<SecretStore> AppModel::keyStore() const {
    return secrets_ ? secrets_ : std::shared_ptr<SecretStore>(noKeyring_);
}

void AppModel::makeAccount(const Services& services) {
    AccountDeletionError::setPrivacyEmail(settings_.string("support.privacyEmail").value_or(""));
    TavrenSite::setHome(settings_.string(TavrenSite::settingKey));
    AccountModel::Services accountServices{clock_, clock_, services.keyring ? *services.keyring : clock_,
                                           keyStore()};
    accountServices.transport = services.cloudTransport;
    accountServices.server = CloudServerChoice::from(settings_.string(CloudServerChoice::settingKey),
                                             services.cloudServerOverride ? services.cloudServerOverride->c_str()
                                                                          : nullptr);
    accountServices.clientVersion = BuildInfo::current().display();
    accountServices.path = services.networkPath;
    liveOpener_ = services.liveOpener;
    networkPath_ = services.networkPath;
    sessionSignals_ = services.sessionSignals;
    account_ = std::make_unique<AccountModel>(std::move(accountServices), this);
    account_->onAccountDeleted = [this](const std::string& server, std::function<void()> done) {
        accountDeleted(server);
        done();
    };
    AccountModel* account = account_.get();
    push_ = std::make_unique<PushModel>(
        settings_, [account] { return account->installationID().value_or(""); },
        [account] { return account->session(); }, PushEnvironments::current(),
        PushDeviceRegistration::desktopBundleID, BuildInfo::current().display(), clock_, this);
    // This device's registration goes before a session the application ends
    // itself, and is sent again when that session stays.
    PushModel* push = push_.get();
    account_->willEndSession = [push](std::function<void()> done) { push->registrar().unregister(std::move(done)); };
    account_->sessionKept = [push](std::function<void()> done) { push->registrar().resend(std::move(done)); };
    // Nothing on Linux hands the push model a silent push yet; the route is ready for one.
    const QPointer<AppModel> self(this);
    push_->onSyncPush = [self](std::vector<SyncPushArea> areas, std::shared_ptr<SyncPushCompletion> done) {
        if (!self) return done->finish(SyncPushResult::noData);
        self->clock_.post([self, areas = std::move(areas), done] {
            if (self)
                self->handleSyncPush(areas, done);
            else
                done->finish(SyncPushResult::noData);
        });
    };
    // Tool sync runs over the account's session and follows its state once made.
    toolSyncSession = [account] { return account->toolSyncService(); };
    account_->subscribeCloudAccount([this](const CloudAccountState& state) {
        if (toolSync_) toolSync_->follow(toolSyncState(state));
    });
}

void AppModel::accountDeleted(const std::string& server) {
    if (TavrenAccountDeletion::sameServer(server, account_->server())) {
        account_->forgetDeletedAccount();
        if (accountDeletedRows_.toolSync) accountDeletedRows_.toolSync();
        if (accountDeletedRows_.cloudFiles) accountDeletedRows_.cloudFiles();
    }
    if (accountDeletedRows_.library) accountDeletedRows_.library(server);
}

AppModel::~AppModel() {
    if (desktopWatch_) sessionSignals_->unwatch(*desktopWatch_);
    if (autoRecalcTimer_) clock_.cancel(*autoRecalcTimer_);
    if (fieldClock_) clock_.cancel(*fieldClock_);
    scheduler_->cancelAllAndWait();
    stopFollowUps();
}

void AppModel::notify(Change change) {
    Q_ASSERT_X(QThread::currentThread() == thread(), "AppModel", "used only on its own thread");
    Q_EMIT changed(change);
}

double AppModel::now() const { return clock_.wallClock(); }

std::string AppModel::timeZone() const {
    if (timeZone_) return *timeZone_;
    return QTimeZone::systemTimeZoneId().toStdString();
}

TextFieldValues AppModel::fieldValues(const Project& project) const { return fieldValues(project, now()); }

TextFieldValues AppModel::fieldValues(const Project& project, double date) const {
    std::optional<std::string> fileName;
    if (fileURL_) {
        std::string name = *fileURL_;
        if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name = name.substr(slash + 1);
        if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name = name.substr(0, dot);
        fileName = name;
    }
    // The clock's wall time counts from 2001-01-01 00:00:00 UTC.
    constexpr std::int64_t referenceDate = 978307200;
    const auto when = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(date + referenceDate)));
    return TextFieldValues::of(project, fileName, when, timeZone());
}

void AppModel::scheduleFieldRefresh() {
    if (fieldRefreshQueued_ || !hasFields(project_)) return;
    fieldRefreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            fieldRefreshQueued_ = false;
            if (fieldRefresher_) fieldRefresher_(*this);
        },
        Qt::QueuedConnection);
}

// Messages and view state ---------------------------------------------------------------

std::optional<AppModel::AlertMessage> AppModel::AlertMessage::importCard(const std::string& title,
                                                                         const std::vector<ImportNote>& notes) {
    ImportReport report(title, notes);
    if (report.sections.empty()) return std::nullopt;
    return AlertMessage{Uuid::random(), title, report.plainText(), report};
}

void AppModel::showToast(const std::string& text, const std::string& symbol, const std::optional<std::string>& detail) {
    const Uuid id = Uuid::random();
    toast_ = Toast{id, text, symbol, detail};
    notify(Topic::Toast);
    // Each toast stays its own full time; an older timer never clears a newer toast.
    QPointer<AppModel> self(this);
    clock_.after(toastSeconds, [self, id] {
        if (self && self->toast_ && self->toast_->id == id) self->clearToast();
    });
}

void AppModel::clearToast() {
    if (!toast_) return;
    toast_.reset();
    notify(Topic::Toast);
}

void AppModel::setAlert(std::optional<AlertMessage> alert) {
    alert_ = std::move(alert);
    notify(Topic::Alert);
}

void AppModel::setViewMode(ViewMode mode) {
    if (viewMode_ == mode) return;
    viewMode_ = mode;
    notify(Topic::View);
}

void AppModel::setSidebarTab(SidebarTab tab) {
    if (sidebarTab_ == tab) return;
    sidebarTab_ = tab;
    notify(Topic::View);
}

void AppModel::setPanels(const SidePanelsState& panels) {
    if (panels_ == panels) return;
    panels_ = panels;
    savePanels();
    notify(Topic::Panels);
}

void AppModel::savePanels() {
    settings_.setValue(std::string(SidePanelsState::sidebarKey), panels_.sidebarCollapsed);
    settings_.setValue(std::string(SidePanelsState::inspectorKey), panels_.inspectorCollapsed);
}

void AppModel::revealSidebar(SidebarTab tab) {
    setSidebarTab(tab);
    setPanels({false, panels_.inspectorCollapsed});
    ++sidebarRevealRequest_;
    notify(Topic::View);
}

void AppModel::setInspectorScrollTarget(std::optional<InspectorScrollTarget> target) {
    inspectorScrollTarget_ = target;
    notify(Topic::View);
}

void AppModel::openInspector(InspectorSection section) {
    setPanels({panels_.sidebarCollapsed, false});
    setInspectorScrollTarget(InspectorScrollTarget{section, Uuid::random()});
}

void AppModel::setShowToolpaths(bool on) {
    if (showToolpaths_ == on) return;
    showToolpaths_ = on;
    notify(Topic::View);
}

void AppModel::setShowDimensions(bool on) {
    showDimensions_ = on;
    settings_.setValue("preview.dimensions", on);
    notify(Topic::View);
}

void AppModel::setShowWoodGrain(bool on) {
    showWoodGrain_ = on;
    settings_.setValue("canvas.woodGrain", on);
    notify(Topic::View);
}

bool AppModel::loadShowWoodGrain(const SettingsStore& settings) {
    return settings.boolean("canvas.woodGrain").value_or(true);
}

double AppModel::rulerMargin() const {
    if (viewMode_ == ViewMode::preview) return 0;
    return showDimensions_ ? rulerWidth : 0;
}

bool AppModel::sheetShown(Sheet sheet) const { return shownSheets_.contains(sheet); }

void AppModel::setSheetShown(Sheet sheet, bool shown) {
    if (sheetShown(sheet) == shown) return;
    if (shown)
        shownSheets_.insert(sheet);
    else
        shownSheets_.erase(sheet);
    notify(Topic::Sheets);
}

void AppModel::requestZoomToFit() {
    ++zoomToFitRequest_;
    notify(Topic::View);
}

void AppModel::requestLaserWindow() {
    ++laserWindowRequest_;
    notify(Topic::Windows);
}

void AppModel::requestCncWindow() {
    ++cncWindowRequest_;
    notify(Topic::Windows);
}

void AppModel::requestAboutWindow() {
    ++aboutWindowRequest_;
    notify(Topic::Windows);
}

void AppModel::setSettingsPane(SettingsPane pane) {
    if (settingsPane_ == pane) return;
    settingsPane_ = pane;
    notify(Topic::Windows);
}

void AppModel::setLaserEditorRequest(bool on) {
    if (laserEditorRequest_ == on) return;
    laserEditorRequest_ = on;
    notify(Topic::Windows);
}

void AppModel::setLaserMaterialsRequest(bool on) {
    if (laserMaterialsRequest_ == on) return;
    laserMaterialsRequest_ = on;
    notify(Topic::Windows);
}

void AppModel::setCncEditorRequest(bool on) {
    if (cncEditorRequest_ == on) return;
    cncEditorRequest_ = on;
    notify(Topic::Windows);
}

void AppModel::setExportMachineRequest(std::optional<MachineKind> kind) {
    if (exportMachineRequest_ == kind) return;
    exportMachineRequest_ = kind;
    notify(Topic::Sheets);
}

void AppModel::setSnapToGrid(bool on) {
    if (snapToGrid_ == on) return;
    snapToGrid_ = on;
    notify(Topic::View);
}

void AppModel::setActiveToolID(std::string id) {
    if (activeToolID_ == id) return;
    activeToolID_ = std::move(id);
    notify(Topic::Tool);
}

std::shared_ptr<DesignTool> AppModel::activeTool() const {
    if (auto tool = plugins_->designTools().tool(activeToolID_)) return tool;
    if (auto select = plugins_->designTools().tool(SelectTool::toolID)) return select;
    return std::make_shared<SelectTool>();
}

bool AppModel::openForEditing(const Uuid& pathID) { return beginEditTextAtPath(pathID); }

// Run sheet -------------------------------------------------------------------------------

std::vector<RunSheetStep> AppModel::runSheetSteps() const {
    return runSheetStepsMaker_ ? runSheetStepsMaker_(*this) : std::vector<RunSheetStep>{};
}

void AppModel::clearRunSheetDone(const std::set<Uuid>& toolpaths, const std::vector<RunSheetStep>& steps) {
    if (toolpaths.empty() || project_.runSheet->done.empty()) return;
    std::set<std::string> done = project_.runSheet->done;
    bool cleared = false;
    for (const RunSheetStep& step : steps)
        for (const Uuid& id : step.toolpathIDs)
            if (toolpaths.contains(id) && done.erase(step.id)) cleared = true;
    if (!cleared) return;
    Project next = project_;
    next.runSheet.mutate().done = std::move(done);
    setProject(std::move(next));
}

} // namespace quarn
