#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "QuarnCore/Cloud/LiveConnection.h"
#include "QuarnCore/Cloud/LiveEventsClient.h"
#include "QuarnCore/Platform/NetworkPathMonitor.h"
#include "QuarnCore/Platform/SessionSignals.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/LiveEventRoutes.h"

namespace quarn {

class TaskQueue;

// Remembers the last network path and says whether a new one means reconnecting:
// never for the first path or for losing the network; always for regaining it;
// while connected, when the list of interfaces changed.
class PathChanges {
  public:
    bool reconnects(bool satisfied, const std::vector<std::string>& interfaces);

  private:
    struct Path {
        bool satisfied = false;
        std::vector<std::string> interfaces;
    };
    std::optional<Path> last_;
};

// Drives the account's live-event channel: follows the account state with one
// client, reconnects it when the network comes back or changes and after sleep,
// turns its states into a sync mode and hands events and fresh connections to
// the routes. Main thread; every delay is a timer of the main queue.
class LiveEventsModel : public QObject {
    Q_OBJECT
  public:
    static constexpr double tickSeconds = 5;

    // The account's session as the client reaches it, taken when the client is made.
    struct Session {
        std::string baseURL;
        std::string clientHeader;
        // Both may complete on any thread.
        std::function<void(std::function<void(std::optional<std::string>)>)> accessToken;
        std::function<void(const std::string&, std::function<void(LiveTokenRenewal)>)> renew;
    };

    struct Services {
        explicit Services(TaskQueue& queue) : main(queue) {}
        TaskQueue& main;
        // None while the cloud is off.
        std::function<std::optional<Session>()> session;
        std::function<std::optional<std::string>()> installationID;
        LiveOpener opener;
        NetworkPathMonitor* path = nullptr;
        SessionSignals* signals = nullptr;
        // Tests only; absent: the client's uniform draw.
        LiveRandomSource random;
    };
    using AccountFeed = std::function<void(std::function<void(const CloudAccountState&)>)>;

    LiveEventsModel(Services services, LiveEventRoutes routes, QObject* parent = nullptr);
    ~LiveEventsModel() override;

    // Follows the account; acts on its first call only.
    void start(AccountModel& account);
    void start(const AccountFeed& feed);

    const LiveConnectionState& state() const { return state_; }
    LiveSyncMode mode() const { return mode_; }
    const LiveFallback& fallback() const { return fallback_; }
    // Tests: the one client, once made.
    LiveEventsClient* client() const { return client_.get(); }

  Q_SIGNALS:
    void modeUpdated(quarn::LiveSyncMode mode);

  private:
    void follow(const CloudAccountState& state);
    LiveEventsClient* makeClient();
    void apply(const LiveConnectionState& state, double now);
    void modeChanged();
    void tick();
    void resync();
    void handle(const LiveEvent& event);
    void networkChanged();
    // Runs `f` on the main queue later, unless the model is gone by then.
    template <class F> void later(F f);

    Services services_;
    LiveEventRoutes routes_;
    LiveConnectionState state_;
    LiveSyncMode mode_ = LiveSyncMode::off;
    std::unique_ptr<LiveEventsClient> client_;
    std::optional<std::string> accountID_;
    std::optional<CloudAccountState> lastAccount_;
    PathChanges pathChanges_;
    std::optional<NetworkPathMonitor::Watch> pathWatch_;
    std::optional<SessionSignals::Watch> signalsWatch_;
    LiveFallback fallback_;
    std::optional<std::uint64_t> ticker_;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn
