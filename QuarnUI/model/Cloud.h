#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/LiveEventsClient.h"

namespace quarn {

class AccountModel;
class CloudFilesModel;
class HttpTransport;
struct LiveEventRoutes;
class LiveEventsModel;
class ModelChanges;
class NetworkPathMonitor;
class PushModel;
class SecretStore;
class SessionSignals;
class SettingsStore;
class Stores;
class SyncPushCompletion;
class TaskQueue;
enum class SyncPushArea;

// The cloud account, remote notifications, the account's live-event channel,
// silent sync pushes and what forgets a deleted account.
class Cloud final {
  public:
    struct Services {
        // The account and push models are its children.
        ModelChanges& owner;
        SettingsStore& settings;
        TaskQueue& clock;
        // Where key reads that may raise an unlock prompt run; none: the clock's queue.
        TaskQueue* keyring = nullptr;
        std::shared_ptr<SecretStore> keys;
        // The account's requests; none: the cloud is off for the run.
        HttpTransport* transport = nullptr;
        // The account server for this run, over the "cloud.server" setting.
        std::optional<std::string> serverOverride;
        LiveOpener liveOpener;
        NetworkPathMonitor* networkPath = nullptr;
        SessionSignals* sessionSignals = nullptr;
        // What a sync push syncs, and where live events go; made on first use.
        Stores& stores;
        std::function<CloudFilesModel&()> cloudFiles;
        std::function<LiveEventRoutes()> liveRoutes;
    };

    // What else forgets a deleted account, each installed by its own
    // feature; an absent row does nothing.
    struct AccountDeletedRows {
        std::function<void()> toolSync;
        std::function<void()> cloudFiles;
        // The design library's session, when it is on the given server.
        std::function<void(const std::string& server)> library;
    };

    explicit Cloud(Services services);
    Cloud(const Cloud&) = delete;
    Cloud& operator=(const Cloud&) = delete;
    ~Cloud();

    // The cloud account, made with the model.
    AccountModel& account() const { return *account_; }
    // Remote-notification state; its registrar follows the account's session.
    PushModel& push() const { return *push_; }
    AccountDeletedRows& accountDeletedRows() { return accountDeletedRows_; }
    // The account's live-event channel; made on first use, started by the launch.
    LiveEventsModel& liveEvents();
    SessionSignals* sessionSignals() const { return s_.sessionSignals; }
    // Hands coming to the front, the screen lock and the windows' visibility to
    // the cloud files model; once, at launch.
    void followDesktopSession();
    // Stops the above; the model does it first as it goes.
    void unfollowDesktopSession();
    // A silent sync push: syncs its areas in order and finishes `done` once.
    void handleSyncPush(const std::vector<SyncPushArea>& areas, std::shared_ptr<SyncPushCompletion> done);
    // The server deleted an account: every holder of it on that server forgets it.
    void accountDeleted(const std::string& server);

  private:
    Services s_;
    std::unique_ptr<AccountModel> account_;
    std::unique_ptr<PushModel> push_;
    std::optional<std::uint64_t> desktopWatch_;
    std::unique_ptr<LiveEventsModel> liveEvents_; // follows the account: goes before it
    AccountDeletedRows accountDeletedRows_;
    // Held weakly by the queued sync pushes.
    std::shared_ptr<const bool> life_ = std::make_shared<const bool>(true);
};

} // namespace quarn
