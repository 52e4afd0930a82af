#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Wifi/WifiHelp.h"
#include "QuarnCore/Wifi/WifiNetworkJoiner.h"
#include "QuarnCore/Wifi/WifiProbe.h"

namespace quarn {

class NetworkConnector;
class TaskQueue;

// What the help model needs of a machine controller.
class WifiHelpHost {
  public:
    enum class Change { port, target, connected, problem };
    struct JoinFailure {
        std::string ssid;
        WifiJoinError error;
    };

    virtual ~WifiHelpHost() = default;
    virtual std::string port() const = 0;
    virtual std::optional<LaserController::WifiTarget> wifiTarget() const = 0;
    virtual bool connected() const = 0;
    virtual bool hasProblem() const = 0;
    virtual bool joining() const = 0;
    virtual std::optional<JoinFailure> takeJoinFailure() = 0;
    // A received, non-status console line.
    virtual void appendConsole(const std::string& line) = 0;
    virtual WifiNetworkJoiner& joiner() = 0;
    // Reports each of the four values at once, then every change, until the result is dropped.
    virtual std::shared_ptr<void> observe(std::function<void(Change)> changed) = 0;
};

// Works out why a Wi-Fi machine can't be reached and what to offer, and
// carries out the card's buttons. Main queue only.
class WifiHelpModel {
  public:
    using Probe = std::function<void(const MachineConnection&, std::function<void(WifiHelp::ProbeAnswer)>)>;

    WifiHelpModel(TaskQueue& main, std::string noun, std::string device);

    // The probe every check runs; by default nothing answers.
    Probe probe;
    int joinRetries = 3;
    double retryDelay = 1.5;
    bool settingsWording = false;
    // Quoted by the join-in-settings text.
    std::string accessPointPassword = MachineConnection::defaultAccessPointPassword(nullptr);
    // Runs after every change of the published values.
    std::function<void()> onChange;

    static Probe networkProbe(std::shared_ptr<NetworkConnector> network, TaskQueue& main);
    // Connections with equal keys are the same target. Holds the password: never log or store it.
    static std::string key(const MachineConnection& connection);

    void bind(const std::shared_ptr<WifiHelpHost>& host, std::function<void()> connect,
              std::function<void(const std::string&)> learn);
    void connectPressed();
    void join(const std::string& shownName);
    void lookAgain();
    void retryConnect();

    const std::optional<WifiHelp::State>& state() const { return state_; }
    bool checking() const { return checking_; }
    bool connectClicked() const { return connectClicked_; }
    std::optional<MachineConnection> connection() const;
    std::optional<WifiHelp::Card> card() const;
    std::optional<std::string> reachableLine() const;
    bool replacesProblem() const { return card().has_value() || checking_; }

  private:
    struct Check;

    void queueRefresh();
    void refresh();
    void cancel();
    void check(int retries);
    void decide(const std::shared_ptr<Check>& c);
    void evaluate(const std::shared_ptr<Check>& c, WifiHelp::Scan scan);
    void joinFailed(const std::string& shownName, const WifiJoinError& error);
    void connectFailed();
    void scanThen(std::function<void(WifiHelp::Scan)> then);
    void publish(std::optional<WifiHelp::State> state, bool checking);
    std::function<bool()> stillCurrent(long long token) const;

    TaskQueue& main_;
    std::string noun_;
    std::string device_;
    std::weak_ptr<WifiHelpHost> host_;
    bool bound_ = false;
    std::function<void()> connect_;
    std::function<void(const std::string&)> learn_;
    std::shared_ptr<void> subscription_;
    long long token_ = 0;
    std::optional<std::string> checkedKey_;
    std::optional<std::string> learnedKey_;
    std::optional<std::string> justJoined_;
    bool connectWhenReachable_ = false;
    bool refreshQueued_ = false;
    std::optional<WifiHelp::State> state_;
    bool checking_ = false;
    bool connectClicked_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn
