/*
 * Puts the application together and runs its launch steps. The constructor takes settings, clock,
 * dialogs, compute budget and secret store from the caller or makes its own, builds the one
 * AppModel over them, then fills shared registries and slots with callbacks that make panes,
 * sheets and windows from that model. buildMainWindow needs the finished model, and
 * mainWindowShown then starts the account, the models that follow it and the session and USB
 * watchers. The windows come down before the model they show. keepDecimalPoint and
 * installSystemServices are static and act on the whole process.
 */
#include "QuarnUI/shell/QuarnApp.h"

#include "QuarnKit/Widgets/FormStyling.h"

#include "QuarnUI/assistant/views/ProviderSettingsPane.h"

#include <QFontDatabase>
#include "QuarnUI/look/Icons.h"

#include <clocale>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "QuarnPlatform/Images/QtVectorPainter.h"
#include "QuarnPlatform/Logging/QtLogSink.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Secrets/KeyringQueue.h"
#include "QuarnPlatform/Secrets/LibsecretStore.h"
#include "QuarnPlatform/Session/LinuxSessionSignals.h"
#include "QuarnPlatform/Session/QtNetworkPathMonitor.h"
#include "QuarnPlatform/Settings/QSettingsStore.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/views/AttachmentViews.h"
#include "QuarnUI/assistant/views/ChatPanel.h"
#include "QuarnUI/export/ExportSheet.h"
#include "QuarnUI/export/ReadinessNotices.h"
#include "QuarnUI/export/WholeJobLine.h"
#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/layers/LayerToolpathsSheets.h"
#include "QuarnUI/library/LibraryPanel.h"
#include "QuarnUI/machine/editors/MachineEditors.h"
#include "QuarnUI/machine/settings/ConnectionsPane.h"
#include "QuarnUI/machine/settings/UsbWatch.h"
#include "QuarnUI/machine/wifi/WifiSheets.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"
#include "QuarnUI/model/CustomPostsModel.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LiveEventsModel.h"
#include "QuarnUI/model/MachinePlatform.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/MainQueue.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SettingsPanes.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/QtDialogService.h"
#include "QuarnUI/shell/SettingsWindow.h"
#include "QuarnUI/shell/SplashController.h"
#include "QuarnUI/shell/VersionCard.h"
#include "QuarnUI/toolpaths/ToolpathDeleteDialog.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"
#include "QuarnUI/toolpaths/ToolpathsPanel.h"
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"
#include "QuarnVectorToolsPlugin/Widgets/SmoothingSettingsView.h"
#include "QuarnVectorToolsPlugin/Widgets/VectorToolPanels.h"

namespace quarn {

// Empty seams leave each pointer null, so the application makes its own services.
QuarnApp::QuarnApp(Environment environment, AppDelegate& delegate)
    : QuarnApp(std::move(environment), delegate, Seams{}) {}

// The order matters: services first, then the model over them, then the callbacks that reach the
// model. A seam passed as a pointer stays the caller's and has to outlive this object; the own...
// members are filled only where a seam is null.
QuarnApp::QuarnApp(Environment environment, AppDelegate& delegate, Seams seams)
    : environment_(std::move(environment)), delegate_(delegate) {
    SettingsStore* settings = seams.settings;
    if (!settings) settings = (ownSettings_ = std::make_unique<QSettingsStore>()).get();
    clock_ = seams.clock;
    // Kept in a member, unlike the other choices, because clock() and the About window's factory
    // read it after the constructor has returned.
    if (!clock_) clock_ = (ownClock_ = std::make_unique<MainQueue>()).get();
    DialogService* dialogs = seams.dialogs;
    // No parent yet, as the main window does not exist; buildMainWindow sets it. The chosen
    // settings go in too, so the last folder of each kind of file is kept in the same store as the
    // other preferences.
    if (!dialogs) dialogs = (ownDialogs_ = std::make_unique<QtDialogService>(nullptr, settings)).get();
    ComputeBudgetProvider* budget = seams.budget;
    if (!budget) budget = (ownBudget_ = std::make_unique<ComputeBudgetProvider>(makeSystemPowerState())).get();
    // Without a Secret Service the model keeps passwords where they are.
    // A seam's store is its caller's to keep.
    std::shared_ptr<SecretStore> secrets(std::shared_ptr<void>(), seams.secrets);
    // The pointer above shares ownership of nothing and deletes nothing, so this tests only the
    // address it holds. A seam's store skips the question to the key ring. A store made here is
    // held by both ownSecrets_ and the services, and secrets stays null when no key ring can be
    // reached.
    if (!secrets && LibsecretStore::reachable()) secrets = ownSecrets_ = std::make_shared<LibsecretStore>();
    // A variable that is set but empty counts as not set, so the model gets no file rather than an
    // empty path.
    std::optional<std::string> toolLibraryFile;
    if (auto f = environment_.find("QUARN_TOOL_LIBRARY"); f != environment_.end() && !f->second.empty())
        toolLibraryFile = f->second;
    networkPath_ = std::make_unique<QtNetworkPathMonitor>();
    sessionSignals_ = std::make_unique<LinuxSessionSignals>();
    // The values go in by position and must keep the order of the struct's fields. Preferences
    // stay in memory only when QUARN_PREFS is exactly "memory". The key-ring queue goes along only
    // with a secret store, so the two are both there or both null.
    AppModel::Services services{*settings, *clock_, *dialogs, *budget, std::move(seams.plugins), {}, seams.timeZone,
                                seams.paths, seams.locale, toolLibraryFile,
                                environment_.contains("QUARN_PREFS") && environment_.at("QUARN_PREFS") == "memory",
                                secrets, secrets ? &keyringQueue() : nullptr, cloudTransport(), cloudServerOverride()};
    services.networkPath = networkPath_.get();
    services.sessionSignals = sessionSignals_.get();
    // Moved from here on: whatever the services need must be set above this line.
    model_ = std::make_unique<AppModel>(std::move(services));
    model_->assistance().assistant().installedFamilies = [] {
        std::vector<std::string> families;
        for (const QString& f : QFontDatabase::families())
            families.push_back(f.toStdString());
        return families;
    };
    documents_ = DocumentActions::of(model_->document());
    DocumentPresentations::registerShellSheets();
    registerJobSheets();
    registerLayerSheets();
    registerToolpathViews();
    registerLibraryViews([this] {
        // The pane is chosen before the window opens, so a settings window made by this call
        // already finds the library pane asked for.
        model_->view().setSettingsPane(ViewRequests::SettingsPane::library);
        windows_.open("settings");
    });
    registerExportSheets();
    // Send to CNC/Laser stay off until the machine windows are registered.
    ExportSheet::windowAvailable() = [this](const std::string& id) { return windows_.has(id); };
    // The toolpath row's menu and the editor's Delete… use the layers panel's
    // menu and the shared delete question.
    setMoveToLayerMenuFactory([](const Document& document, Toolpaths& toolpaths, ModelChanges& changes,
                                 const ToolpathSpec& spec, QWidget* parent) {
        return makeMoveToLayerMenu(document, toolpaths, changes, spec.id, parent);
    });
    registerWifiSheets(*clock_);
    ToolpathEditorSheet::deleteConfirmation() = [](QWidget* parent, const Toolpaths::ToolpathDeleteQuestion& question,
                                                   std::function<void()> confirmed) {
        openToolpathDeleteDialog(question, parent, std::move(confirmed));
    };
    // Captures nothing and takes the model as an argument, so the registered factory holds no
    // pointer to this application.
    SettingsPanes::registerPane(ViewRequests::SettingsPane::machines, [](AppModel& model) -> QWidget* {
        return new ConnectionsPane(model.machines().laserController(), model.machines().cncController());
    });
    installVectorToolPanels([](const std::string& symbol) { return symbolIcon(symbol); }, model_->settings());
    InfoButton::symbolIcons() = [](const std::string& symbol) { return symbolIcon(symbol); };
    SettingsPanes::registerPane(ViewRequests::SettingsPane::drawing, [](AppModel& model) -> QWidget* {
        return new SmoothingSettingsView(model.settings(), true);
    });
    registerAISettingsPanes();

    windows_.registerWindow("about", [this]() -> QWidget* {
        auto* w = new AboutView(BuildInfo::current(), *clock_);
        w->setWindowFlag(Qt::Window);
        w->setWindowTitle("About Tavren");
        // The size must be settled before the move, which centres by it. On a free screen area of
        // 1920 by 1040 from the origin, whose centre is (959, 519), a window of 400 by 300 goes to
        // (759, 369).
        w->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            w->move(screen->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
        return w;
    });
    windows_.registerWindow("settings", [this]() -> QWidget* { return new SettingsWindow(model_->view(), *model_, *model_); });
    ChatSlots::openSettings() = [this] { windows_.open("settings"); };
    ChatSlots::attachments().worker = OrderedAttachmentLoads::threadPool();
    // The two slots are read when the window is made, not when it is registered, so a slot
    // replaced in between takes effect.
    windows_.registerWindow("chat", [this]() -> QWidget* {
        return new ChatWindow({.composer = {.plugins = model_->plugins(), .clock = model_->clock(), .dialogs = model_->dialogs(), .assistance = model_->assistance(), .document = model_->document(), .editing = model_->editing(), .view = model_->view(), .changes = *model_}, .settings = model_->settings()}, ChatSlots::openSettings(), ChatSlots::attachments());
    });
    // The chat window comes and goes with the floating chat.
    QObject::connect(&model_->assistance().assistant(), &AssistantModel::changed,
                     &model_->assistance().assistant(), [this](AssistantModel::Field field) {
                         // The assistant reports changes of other fields through the same signal;
                         // without this test each of them would open or close the window again.
                         if (field != AssistantModel::Field::floating)
                             return;
                         if (model_->assistance().assistant().floating())
                             windows_.open("chat");
                         else
                             windows_.close("chat");
                     });
    // The window works on the model's own parts, not on a separate job, so it must be gone before
    // the model is. The destructor closes it first.
    windows_.registerWindow("cnc", [this]() -> QWidget* { return new CNCControlWindow({.settings = model_->settings(), .clock = model_->clock(), .toolpaths = model_->toolpaths(), .generation = model_->generation(), .exports = model_->exports(), .imports = model_->imports(), .document = model_->document(), .fields = model_->fields(), .view = model_->view(), .machines = model_->machines(), .changes = *model_, .cncRunsDoneHook = model_->cncRunsDoneHook}); });
    windows_.registerWindow("laser", [this]() -> QWidget* { return new LaserControlWindow({.settings = model_->settings(), .clock = model_->clock(), .stores = model_->stores(), .toolpaths = model_->toolpaths(), .exports = model_->exports(), .imports = model_->imports(), .document = model_->document(), .fields = model_->fields(), .view = model_->view(), .machines = model_->machines(), .changes = *model_}); });
    // The editors store through the machine libraries themselves; the windows follow the model's change.
    MachineEditors::router() = [this](QWidget* window, const RouterMachine& machine, auto, auto) {
        openRouterEditor(window, model_->settings(), model_->editing(), model_->machines(), machine);
    };
    MachineEditors::laser() = [this](QWidget* window, const LaserMachine& machine, auto, auto) {
        openLaserEditor(window, {.settings = model_->settings(), .stores = model_->stores(), .document = model_->document(), .editing = model_->editing(), .machines = model_->machines(), .changes = *model_}, machine);
    };
    MachineEditors::laserMaterials() = [this](QWidget* window) { openLaserMaterialSettings(window, model_->stores(), model_->document(), model_->editing(), *model_); };
    WholeJobLine::fillMachineWindowSlot();
    // An empty job list says what stands in the way, as the Save G-code sheet does.
    ReadinessNoticesSlot::factory() = [](Toolpaths& toolpaths, ModelChanges& changes, bool laser, QWidget* parent) -> QWidget* {
        // The notices belong to the parent widget. The callbacks below keep references to the
        // toolpaths and the changes, which must therefore outlive the notices.
        auto* notices = new ToolpathReadinessNotices(toolpaths, changes, ToolpathReadiness::Place::control, false, parent);
        const MachineKind kind = laser ? MachineKind::laser : MachineKind::router;
        const auto update = [notices, &toolpaths, kind] { notices->setReadiness(toolpaths.toolpathReadiness(kind)); };
        // Filled once by hand, as the signal below tells only of later changes.
        update();
        // Once for a burst of changes: each weighs every toolpath of the job.
        auto* queued = new QTimer(notices);
        queued->setSingleShot(true);
        // Zero waits just until the event loop runs again, after the code now making changes has
        // returned.
        queued->setInterval(0);
        // The timer is a child of the notices and each connection has one of the two as its
        // receiver, so both connections end with the widget and no late timeout reaches a deleted
        // one.
        QObject::connect(queued, &QTimer::timeout, notices, update);
        QObject::connect(&changes, &ModelChanges::changed, queued, [queued] {
            // Three changes in one handler start the timer once: the first starts it, the other
            // two find it active, and the readiness is worked out a single time.
            if (!queued->isActive()) queued->start();
        });
        return notices;
    };
}

// Left to the members alone, the main window would go before the other windows. Here the others
// close first, while the main window and the model still stand.
QuarnApp::~QuarnApp() {
    windows_.closeAll();
    // A kept file dialog whose parent is the main window is deleted with it. The dialog service's
    // QPointer then turns null, so its own destructor deletes nothing a second time.
    mainWindow_.reset();
    // The editors reach this application's model.
    MachineEditors::router() = nullptr;
    MachineEditors::laser() = nullptr;
    MachineEditors::laserMaterials() = nullptr;
}

// Call it after the QApplication is made, whose constructor would otherwise set the locale over
// it. Under a German locale printf writes 2.5 as "2,5" and strtod stops at the point of "2.5",
// giving 2. Only the numeric category changes; dates and sorting keep the user's.
void QuarnApp::keepDecimalPoint() { std::setlocale(LC_NUMERIC, "C"); }

void QuarnApp::installSystemServices() {
    QtLogSink::install();
    VectorPainter::install(std::make_shared<QtVectorPainter>());
    // The cast gives null for a console application and before there is any application object;
    // the platform name is then not asked for and no notifier is installed.
    const bool onScreen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                          QGuiApplication::platformName() != QStringLiteral("offscreen");
    if (onScreen) MachinePlatform::installNotifier();
}

// Made at the first call, which the constructor makes while filling the services; later calls
// answer the same object. The pointer is lent, and cloudTransport_ keeps the ownership.
HttpTransport* QuarnApp::cloudTransport() {
    if (!cloudTransport_) cloudTransport_ = std::make_unique<QtHttpTransport>();
    return cloudTransport_.get();
}

// Nothing is answered only when the variable is missing. Unlike QUARN_TOOL_LIBRARY, one that is
// set but empty is passed on as it is.
std::optional<std::string> QuarnApp::cloudServerOverride() const {
    const auto it = environment_.find(CloudServerChoice::environmentKey);
    if (it == environment_.end()) return std::nullopt;
    return it->second;
}

// A second call changes nothing. The dialogs get their parent only when they are the application's
// own: with a seam ownDialogs_ is null, the cast gives null and the caller's service is left
// alone.
void QuarnApp::buildMainWindow() {
    if (mainWindow_) return;
    // mainWindow_ stays null until the window's constructor has returned, so code run from that
    // constructor must not call mainWindow().
    mainWindow_ = std::make_unique<MainWindow>(*this);
    // Questions and panels open over the main window.
    if (auto* qt = dynamic_cast<QtDialogService*>(ownDialogs_.get())) qt->setParent(mainWindow_.get());
}

void QuarnApp::mainWindowShown() {
    if (launched_) return;
    // Set before the steps, so a call that comes back here while they run returns at once instead
    // of starting the models twice.
    launched_ = true;
    delegate_.setModel(&model_->document(), &model_->assistance(), model_.get(), &documents_);
    if (SplashController* splash = delegate_.splash()) splash->windowReady();
    model_->cloud().account().start();
    AccountModel& account = model_->cloud().account();
    // The cloud files get a way to subscribe instead of the account model itself. The account is
    // held by reference, which holds good because the model owns both.
    model_->imports().cloudFiles().start([&account](std::function<void(const CloudAccountState&)> follow) {
        account.subscribeCloudAccount(std::move(follow));
    });
    model_->cloud().followDesktopSession();
    SyncedPrefsModel& prefs = model_->stores().syncedPrefs();
    prefs.start(model_->cloud().account());
    AppModel* model = model_.get();
    sessionSignals_->watch([&prefs, model](SessionEvent event) {
        // Synced preferences and tool sync both follow the session to the front and away from it;
        // other events do nothing here.
        if (event == SessionEvent::becameActive) {
            prefs.becameActive();
            model->stores().toolSync().cameToForeground();
        }
        if (event == SessionEvent::resignedActive) {
            prefs.resignedActive();
            model->stores().toolSync().resignedActive();
        }
    });
    model_->stores().customPosts().start();
    model_->cloud().liveEvents().start(model_->cloud().account());
    startUsbWatcher(model_->messages(), model_->machines());
    // A chat left floating at the last quit floats again.
    if (model_->assistance().assistant().floating())
        windows_.open("chat");
    // Only the presence of the variable counts; its value is not read.
    if (environment_.contains("QUARN_SETTINGS")) windows_.open("settings");
    // A true answer ends the launch here, which keeps the job setup sheet below from opening over
    // what the hooks began.
    if (runLaunchHooks(*model_, environment_, documents_)) return;
    // Asked last, so paths already in the document by now count: with one path or more the sheet
    // stays shut.
    if (model_->document().project().paths.size() == 0)
        model_->view().setSheetShown(ViewRequests::Sheet::jobSetup, true);
}

} // namespace quarn
