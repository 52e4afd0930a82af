// The user's stores the model makes at start-up and keeps for the process.
#include <chrono>
#include <cmath>

#include <QPointer>
#include <QSysInfo>

#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tools/BitLists.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnCore/Tools/ToolSyncFiles.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/CustomPostsModel.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QSysInfo>

namespace quarn {

namespace {

// The clock's wall time counts from 2001-01-01 00:00:00 UTC.
std::chrono::system_clock::time_point storeMoment(double wallClock) {
    // Seconds from the Unix epoch to that date, added so the result fits system_clock. The floor
    // drops the fraction: a wall clock of 10.9 becomes 978307210 exactly.
    constexpr double referenceDate = 978307200;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(std::floor(wallClock + referenceDate))));
}

std::string brokenToolsTitle(std::size_t count) {
    return count == 1 ? "Removed 1 broken tool" : "Removed " + std::to_string(count) + " broken tools";
}

} // namespace

// Makes the tool library at once, hooks its callbacks, then reports what loading found. The
// callbacks are set only after the library exists, so the load's results are read back from
// removedImpossible and loadProblems instead of arriving through onProblem. At most one alert
// comes out of it: removed tools take precedence over load problems.
Stores::Stores(Services services, const std::optional<std::string>& toolLibraryFile, bool prefsInMemory)
    : s_(std::move(services)), prefsInMemory_(prefsInMemory) {
    const std::filesystem::path file =
        toolLibraryFile ? std::filesystem::path(*toolLibraryFile) : ToolLibrary::defaultURL(s_.appData);
    // The lambda asks the clock on each call, while the time zone is asked once, here. The lambda
    // holds this, which stays valid because Stores can be neither copied nor moved.
    toolLibrary_ = std::make_unique<ToolLibrary>(
        file, s_.settings, [this] { return storeMoment(s_.now()); }, s_.timeZone());
    // A keystroke in the tool editor must not wait for the whole file to be written.
    toolLibrary_->deferWrites(s_.clock);
    // A QPointer turns null when its object is destroyed, so a change the library reports after
    // ModelChanges is gone publishes nothing.
    QPointer<ModelChanges> self(&s_.changes);
    toolLibrary_->onChange = [self] {
        if (self)
            self->publish(ModelChanges::Topic::Stores);
    };
    // The messages object is held by plain reference and self is the only check before its use, so
    // messages must live at least as long as changes.
    toolLibrary_->onProblem = [self, &messages = s_.messages](const ToolLibrary::Problem& problem) {
        if (self)
            messages.setAlert(
                Messages::AlertMessage{Uuid::random(), problem.title, problem.message, std::nullopt});
    };

    const auto& removed = toolLibrary_->removedImpossible();
    if (!removed.empty()) {
        std::string names;
        // The separator goes in front of each name but the first, so A and B give "A, B" with
        // nothing to trim at the end.
        for (const auto& name : removed)
            names += (names.empty() ? "" : ", ") + name;
        std::string message =
            "These bits had sizes no router bit has (over 4 inches across), because the vendor's "
            "database stored millimeters as inches: " +
            names + ". The correct sizes are still in the library's imperial folders.";
        // The sentence about the backup is added only when a backup path is known.
        if (const auto& backup = toolLibrary_->removedBackup())
            message += " The library as it was is saved in " + backup->string() + ".";
        s_.messages.setAlertQuietly(
            Messages::AlertMessage{Uuid::random(), brokenToolsTitle(removed.size()), message, std::nullopt});
    } else if (!toolLibrary_->loadProblems().empty()) {
        // Only the first load problem is shown, even if there are more.
        const auto& problem = toolLibrary_->loadProblems().front();
        s_.messages.setAlertQuietly(
            Messages::AlertMessage{Uuid::random(), problem.title, problem.message, std::nullopt});
    }
}

// Defaulted here and not in the header, because the unique_ptr members need the complete types to
// delete them, and the header only forward-declares these. Members go in reverse order of
// declaration, so customPosts_ goes before the syncedPrefs_ it was made over.
Stores::~Stores() = default;

ToolSyncModel& Stores::toolSync() {
    if (toolSync_)
        return *toolSync_;
    // The session function is looked up at each call, so toolSyncSession may be set after the
    // model is made. Until then the model gets null.
    toolSync_ = std::make_unique<ToolSyncModel>(
        *toolLibrary_, [this]() -> ToolSyncService* { return toolSyncSession ? toolSyncSession() : nullptr; },
        s_.clock, [] { return QSysInfo::machineHostName().toStdString(); }, s_.timeZone());
    toolSync_->follow(toolSyncState(s_.account()->cloudAccount()));
    return *toolSync_;
}

namespace {

// Read once: the name does not change while the application runs.
std::string prefsDeviceName() {
    // The static's initializer runs on the first call only, so the system bus is asked at most
    // once and later calls return the stored string.
    static const std::string name = [] {
        QDBusInterface host("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                            "org.freedesktop.hostname1", QDBusConnection::systemBus());
        // Stays empty when the service can't be reached or has no such property. deviceName then
        // falls back to the host name, as it does for a pretty name that is blank after trimming.
        std::optional<std::string> pretty;
        if (host.isValid()) {
            const QVariant value = host.property("PrettyHostname");
            if (value.isValid())
                pretty = value.toString().trimmed().toStdString();
        }
        return SyncedPrefsModel::deviceName(pretty, QSysInfo::machineHostName().toStdString());
    }();
    return name;
}

} // namespace

SyncedPrefsModel& Stores::syncedPrefs() {
    if (syncedPrefs_)
        return *syncedPrefs_;
    std::shared_ptr<SyncedPrefsStore> store;
    // In memory mode the store is a MemoryPrefsStore and the server function below stays empty, so
    // each sync attempt ends at once without reaching a server.
    if (prefsInMemory_) {
        store = std::make_shared<MemoryPrefsStore>();
    } else {
        store = std::make_shared<SettingsPrefsStore>(s_.settings, SettingsPrefsStore::standardKey, [this] {
            return ToolSyncFiles::stamp(storeMoment(s_.now()), s_.timeZone());
        });
    }
    SyncedPrefsModel::Server server;
    if (!prefsInMemory_)
        server = [this]() -> PrefsServer* {
            // The account is asked for at every attempt, so one made after this model is picked up
            // by the next sync.
            AccountModel* account = s_.account();
            return account ? account->prefsServer() : nullptr;
        };
    syncedPrefs_ = std::make_unique<SyncedPrefsModel>(
        std::move(store), [this] { return storeMoment(s_.now()); }, &s_.clock, std::move(server),
        [] { return prefsDeviceName(); });
    // The last router post once lived under a plain user default: move it once.
    const std::string lastPost = SyncedPrefs::lastPostKey;
    // Runs after syncedPrefs_ is assigned because the move goes through its set, which also queues
    // a sync. A value already among the synced preferences wins over the plain one. The plain one
    // is removed either way, so the next start finds nothing to move.
    if (const auto plain = s_.settings.string(lastPost)) {
        if (!syncedPrefs_->prefs().json(lastPost))
            syncedPrefs_->set(*plain, lastPost);
        s_.settings.remove(lastPost);
    }
    return *syncedPrefs_;
}

CustomPostsModel& Stores::customPosts() {
    if (customPosts_)
        return *customPosts_;
    customPosts_ = std::make_unique<CustomPostsModel>(syncedPrefs(), s_.postProcessors());
    // The first load comes before didChange is hooked, so making the model on first use can't
    // publish a Stores change to whoever is just reading it.
    customPosts_->reload();
    QPointer<ModelChanges> self(&s_.changes);
    customPosts_->didChange = [self] {
        if (self)
            self->publish(ModelChanges::Topic::Stores);
    };
    return *customPosts_;
}

std::vector<Tool> Stores::toolsForMaterial() const {
    return BitLists::toolsForMaterial(toolLibrary_->tools(), s_.project.job.species);
}

std::vector<Tool> Stores::toolsForMaterialOrAll() const {
    return BitLists::toolsForMaterialOrAll(toolLibrary_->tools(), s_.project.job.species);
}

std::vector<Tool> Stores::bitChoices(bool allMaterials) const {
    return BitLists::bitChoices(toolLibrary_->tools(), s_.project.job.species, allMaterials);
}

std::optional<Tool> Stores::smallestBallNose(const std::vector<Tool>& tools) {
    return BitLists::smallestBallNose(tools);
}

} // namespace quarn
