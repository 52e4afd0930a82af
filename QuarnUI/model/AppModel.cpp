/*
 * Puts the application model together from the services it is handed, then answers the few
 * questions its parts ask back. The constructor creates the parts in dependency order: the
 * document comes first, then what reads it, then the stores, assistant, cloud and plug-ins. Where
 * two parts need each other, the earlier one gets a lambda that looks the later one up when
 * called, so construction order matters and such a lambda must not run too early. The destructor
 * stops cloud following and generation before the parts go.
 */
#include "QuarnUI/model/AppModel.h"
#include "QuarnCore/Cloud/SyncPush.h"
#include "QuarnCore/Platform/SessionSignals.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/LiveEventRoutes.h"
#include "QuarnUI/model/LiveEventsModel.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/ViewRequests.h"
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
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Texts.h"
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

// The initializers run in the order the members are declared in the class, not in the order
// written here. settings_, clock_ and view_ must therefore be declared before the members built
// from them; layersPanelState_, for one, dereferences view_. The rest is assigned in the body,
// where the statement order decides.
AppModel::AppModel(Services services, QObject* parent)
    : ModelChanges(parent), settings_(services.settings), clock_(services.clock), dialogs_(services.dialogs),
      budget_(services.budget), messages_(std::make_unique<Messages>(*this, clock_)),
      view_(std::make_unique<ViewRequests>(*this, settings_)),
      layersPanelState_(std::make_unique<LayersPanelState>(*this, settings_, *view_)),
      layers_(std::make_unique<Layers>(*this)), editing_(std::make_unique<Editing>(*this)),
      timeZone_(std::move(services.timeZone)),
      paths_(services.paths ? *services.paths : AppPaths::standard()), secrets_(services.secrets) {
    // The callbacks capture only this and find their part when called. generation_ and toolpaths_
    // are still null at this point, so the document may call back only after they have been made
    // further down.
    document_ = std::make_unique<Document>(Document::Services{
        *this, *this, clock_, dialogs_, *messages_, *view_, paths_.versions(), std::move(services.locale),
        [this] { return timeZone(); }, [this] { forgetDocument(); }, [this] { layers().resetActiveLayerID(); },
        [this](const std::set<Uuid>& ids, const Project& before) { generation().recalculateReturning(ids, before); }});
    fields_ = std::make_unique<Fields>(
        Fields::Services{*this, *this, *document_, *messages_, clock_, [this] { return timeZone(); }});
    // Texts hands back the ids whose toolpaths need another calculation, and generation requeues
    // them. It too is made later than this callback.
    texts_ = std::make_unique<Texts>(Texts::Services{*this, *this, *document_, *view_,
                                                     [this](const std::vector<Uuid>& ids) { generation().requeueAtOnce(ids); }});
    arrays_ = std::make_unique<Arrays>(Arrays::Services{*this, *this, *document_, settings_});
    // Initial values; the persisted view flags come from the user defaults.
    toolpaths_ = std::make_unique<Toolpaths>(*this);
    generation_ = std::make_unique<Generation>(*this, budget_, std::move(services.generate));
    exports_ = std::make_unique<Exports>(*this);

    // The machine and design libraries, the controllers, the assistant, the
    // account and push models join here as their subsystems are built.
    stores_ = std::make_unique<Stores>(
        Stores::Services{*this, *messages_, settings_, clock_, document_->project(), [this] { return now(); },
                         [this] { return timeZone(); }, paths_.appData,
                         [this] { return cloud_ ? &cloud_->account() : nullptr; },
                         [this]() -> PostProcessorRegistry& { return plugins_->postProcessors(); }},
        services.toolLibraryFile, services.prefsInMemory);
    // Machines receives secrets_ as it came, possibly null, and not the failing store that
    // keyStore() falls back to. Steps finished at a machine come back by id and are ticked on the
    // run sheet through exports_, which already exists.
    machines_ = std::make_unique<Machines>(
        Machines::Services{*this, settings_, clock_, document_->project(), paths_.appData, secrets_,
                           [this](const std::vector<std::string>& ids) { exports().tickRunSheetSteps(ids); }});
    // Without a secret store, an in-memory one that fails reads and refuses writes takes its
    // place, so users of keyStore() get a noService failure instead of a null pointer. This must
    // come before the first keyStore() call, made for the assistance just below.
    if (!secrets_) {
        noKeyring_ = std::make_shared<MemorySecretStore>();
        noKeyring_->failReads = noKeyring_->refuseWrites = true;
        noKeyring_->failure = {SecretFailure::noService, {}};
    }
    imports_ = std::make_unique<Imports>(*this);
    assistance_ = std::make_unique<Assistance>(*view_, settings_, clock_, keyStore());
    AssistantModel& assistant = assistance_->assistant();
    assistant.app = this;
    assistant.keyring = services.keyring;
    assistant.artwork = AssistantArtwork::runner(*this);
    assistant.relief = ReliefGeneration::runner(*this);
    assistant.finish = AssistantTurn::finisher();
    // Cloud needs the finished stores, while the stores ask for the account through a lambda that
    // tests cloud_. Until this assignment that lambda returns null.
    cloud_ = std::make_unique<Cloud>(Cloud::Services{
        *this, settings_, clock_, services.keyring, keyStore(), services.cloudTransport,
        services.cloudServerOverride, services.liveOpener, services.networkPath, services.sessionSignals,
        *stores_, [this]() -> CloudFilesModel& { return imports().cloudFiles(); },
        [this] { return LiveEventRoutes::app(*this); }});
    // Every path of the design, drawn by the painter the platform installed (none without one).
    assistant.snapshotter = [](const Project& project, const Rect2& frame, const Project::IDSet& highlight,
                               int maxSide) {
        return VectorThumbnail::snapshot(project.paths.vector(), frame, highlight, maxSide);
    };
    // The post-processor lambda given to the stores dereferences plugins_ without a test, so it
    // can be used only from here on.
    plugins_ = std::make_unique<PluginHost>(ToolpathRegistry::shared(), PostProcessorRegistry::shared(),
                                            ImporterRegistry::shared(), ToolImporterRegistry::shared(),
                                            ImageGeneratorRegistry::shared(), ChatProviderRegistry::shared());
    BuiltinDesignTools::registerIn(plugins_->designTools());
    // After the drawing tools and before plug-ins, so a plug-in "text" tool replaces it.
    plugins_->designTools().registerTool(std::make_shared<TextTool>(*texts_));
    // A supplied list replaces the compiled plug-ins entirely, even when it is empty; the two are
    // not merged.
    plugins_->load(services.plugins ? *services.plugins : CompiledPlugins::all());
    designLibrary_ = std::make_unique<Library>(
        *this, Library::Services{std::move(services.catalogFetch), services.cloudTransport, services.keyring,
                                 keyStore()});

}

// Returns shared ownership, so a holder keeps the store alive by itself.
std::shared_ptr<SecretStore> AppModel::keyStore() const {
    return secrets_ ? secrets_ : std::shared_ptr<SecretStore>(noKeyring_);
}

// The body runs while all members still exist, so work being stopped here can still reach them.
// Their own destruction follows, in reverse order of declaration.
AppModel::~AppModel() {
    cloud_->unfollowDesktopSession();
    generation_->shutdown();
}

void AppModel::notify(Change change) {
    ModelChanges::publish(change);
}

// Called by the document to drop what other parts remember about it: active layer, colouring
// choice, selection, results and dismissed suggestions. State added elsewhere that refers to the
// current design needs clearing here too.
void AppModel::forgetDocument() {
    layers().resetActiveLayerID();
    layers().resetColorByLayerChoice();
    editing().setSelection({});
    generation().forgetResults();
    toolpaths().forgetDismissedSuggestions();
}

// Time comes from the supplied clock, so the stores follow it as well.
double AppModel::now() const { return clock_.wallClock(); }

std::string AppModel::timeZone() const {
    // A supplied zone wins; otherwise the system's zone is asked for at each call and not kept.
    if (timeZone_) return *timeZone_;
    return QTimeZone::systemTimeZoneId().toStdString();
}

} // namespace quarn
