#pragma once

#include <memory>

#include <QDBusConnection>

#include "QuarnCore/Wifi/WifiNetworkJoiner.h"
#include "QuarnPlatform/Wifi/NetworkManagerRadio.h"

namespace quarn {

class QtTaskQueue;

// Joins Wi-Fi networks through NetworkManager on the system bus. Its D-Bus
// calls and waits run on a worker thread of its own; completions and log
// lines come back on the main queue. No child process is ever started and no
// password leaves NetworkManager's keeping.
class NetworkManagerJoiner final : public WifiNetworkJoiner {
  public:
    static constexpr const char* service = "org.freedesktop.NetworkManager";

    NetworkManagerJoiner(TaskQueue& main, QDBusConnection bus, NetworkManagerTiming timing = {});
    // Cuts short any wait in progress.
    ~NetworkManagerJoiner() override;

    bool canScan() const override { return true; }
    // Names raw, duplicates removed, sorted without regard to case.
    void scan(ScanDone done) override;
    void join(const std::string& ssid, const std::string& password, JoinDone done) override;
    bool canJoinByPrefix() const override { return false; }
    void currentNetwork(CurrentDone done) override;
    // The join sequence over a NetworkManager radio.
    void joinResolving(const std::string& ssid, const std::string& password, Log log, JoinedDone done) override;

  private:
    std::shared_ptr<NetworkManagerContext> context_;
    std::unique_ptr<QtTaskQueue> worker_;
};

// NetworkManager's joiner when the service is on the bus, otherwise one that
// asks the user to join by hand.
std::unique_ptr<WifiNetworkJoiner> makeWifiJoiner(TaskQueue& main, const QDBusConnection& systemBus);

} // namespace quarn
