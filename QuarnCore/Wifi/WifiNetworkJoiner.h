#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Wifi/WifiJoinError.h"

namespace quarn {

class TaskQueue;

// What everything above the platform knows of Wi-Fi. Joiners are used from
// the main queue; every completion runs once, on the main queue, never
// synchronously inside the call.
class WifiNetworkJoiner {
  public:
    using ScanResult = std::variant<std::vector<std::string>, WifiJoinError>;
    using JoinedName = std::variant<std::string, WifiJoinError>;
    using ScanDone = std::function<void(ScanResult)>;
    using JoinDone = std::function<void(std::optional<WifiJoinError>)>;
    using CurrentDone = std::function<void(std::optional<std::string>)>;
    using JoinedDone = std::function<void(JoinedName)>;
    using Log = std::function<void(const std::string&)>;

    explicit WifiNetworkJoiner(TaskQueue& main) : main_(main) {}
    virtual ~WifiNetworkJoiner() = default;

    virtual bool canScan() const = 0;
    virtual void scan(ScanDone done) = 0;
    virtual void join(const std::string& ssid, const std::string& password, JoinDone done) = 0;
    virtual bool canJoinByPrefix() const = 0;
    // By default joins the prefix as a name.
    virtual void joinPrefix(const std::string& ssidPrefix, const std::string& password, JoinDone done);
    // By default nil: the joiner cannot tell.
    virtual void currentNetwork(CurrentDone done);
    // By default joins the broadcast spelling of the trimmed name, found by a scan when the joiner can scan.
    virtual void joinResolving(const std::string& ssid, const std::string& password, Log log, JoinedDone done);

  protected:
    TaskQueue& mainQueue() const { return main_; }

  private:
    void joinLogged(const std::string& network, const std::string& password, Log log, JoinedDone done);

    TaskQueue& main_;
};

// For platforms that cannot join: every join asks the user to do it by hand.
class NoWifiJoiner final : public WifiNetworkJoiner {
  public:
    NoWifiJoiner(TaskQueue& main, std::string device) : WifiNetworkJoiner(main), device_(std::move(device)) {}

    const std::string& device() const { return device_; }
    bool canScan() const override { return false; }
    void scan(ScanDone done) override;
    void join(const std::string& ssid, const std::string& password, JoinDone done) override;
    bool canJoinByPrefix() const override { return false; }
    void joinPrefix(const std::string& ssidPrefix, const std::string& password, JoinDone done) override {
        join(ssidPrefix, password, std::move(done));
    }

  private:
    std::string device_;
};

} // namespace quarn
