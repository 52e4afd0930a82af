#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QString>

#include "QuarnCore/Wifi/WifiJoinSequence.h"

namespace quarn {

// How long NetworkManager gets. Waits poll, so the clock is a seam: tests
// pass one that moves forward when slept on.
struct NetworkManagerTiming {
    class Clock {
      public:
        virtual ~Clock() = default;
        virtual double now() = 0; // seconds
        virtual void sleep(double seconds) = 0;
    };

    double scanLimit = 10;       // s for a requested scan to show up
    double activationLimit = 45; // s for a connection to come up
    double sequenceLimit = 90;   // s for a whole join, every spelling included
    double pollInterval = 0.1;   // s
    std::shared_ptr<Clock> clock; // the steady clock when empty
};

// What the radio and the joiner share: the bus, the wireless device, the
// clock, and the flag that ends waits early when the joiner goes.
struct NetworkManagerContext {
    QDBusConnection bus;
    NetworkManagerTiming timing;
    std::atomic<bool> cancelled{false};

    NetworkManagerContext(QDBusConnection bus, NetworkManagerTiming timing);
    ~NetworkManagerContext();
    NetworkManagerContext(const NetworkManagerContext&) = delete;
    NetworkManagerContext& operator=(const NetworkManagerContext&) = delete;
    double now() const;
    void sleep(double seconds) const;

    // The first device of type Wi-Fi, or nothing.
    std::optional<QString> wirelessDevice() const;
    // The name of the network the device is on, raw bytes, or nothing.
    std::optional<std::string> currentSSID(const QString& device) const;
    struct AccessPoint {
        QString path;
        std::string ssid; // raw bytes; empty when hidden
        int strength = 0; // %
    };
    // Asks for a scan (directed at the names given), waits until it shows or
    // the limit passes, then lists what the device knows. A scan refused as too
    // soon after the last still lists the cached access points.
    std::optional<std::vector<AccessPoint>> scan(const QString& device, const std::vector<std::string>& ssids,
                                                 double deadline, std::string& error) const;

    // A device fails a join by passing through "failed" with the reason and
    // settling at once as "disconnected" without one, so the reason is caught
    // from its signal, on a thread of its own. Marks order the failures.
    std::uint64_t failureMark() const;
    std::optional<unsigned> failureSince(const QString& device, std::uint64_t mark) const;
    // Failures NetworkManager announced before now have been caught on return.
    std::optional<unsigned> settledFailureSince(const QString& device, std::uint64_t mark) const;

  private:
    struct Failures;
    std::unique_ptr<Failures> failures_;
};

// The radio the join sequence drives on Linux: scans through NetworkManager,
// joins by adding a private, never-autoconnecting profile per machine network
// (or reusing it) and activating it, and waits for the outcome within limits.
class NetworkManagerRadio final : public WifiRadio {
  public:
    NetworkManagerRadio(std::shared_ptr<NetworkManagerContext> context, QString device);

    std::optional<std::string> currentSSID() override;
    Scan scanAll() override;
    Scan scanDirected(const std::string& name) override;
    std::optional<WifiJoinError> associate(std::size_t index, const std::string& password) override;
    std::optional<WifiJoinError> joinAny(const std::string& ssid, const std::string& password) override;

    std::string directedScanMethod() const override { return "NetworkManager directed scan for"; }
    std::string associateMethod(const ScannedNetwork& network) const override;
    std::string joinAnyMethod() const override { return "NetworkManager join (any access point)"; }

    // The profile's name for a network.
    static std::string profileName(const std::string& ssid);

  private:
    Scan scanFor(const std::vector<std::string>& ssids, bool directed, const std::string& name);
    std::optional<WifiJoinError> activate(const std::string& ssid, const std::string& password,
                                          const QString& accessPoint, bool hidden);
    std::optional<WifiJoinError> awaitActivation(const QString& active, std::uint64_t mark, bool withPassword);
    std::optional<WifiJoinError> timedOut(const std::string& what) const;

    std::shared_ptr<NetworkManagerContext> context_;
    QString device_;
    double deadline_;
    std::vector<NetworkManagerContext::AccessPoint> directed_;
    std::string directedName_; // what the last directed scan asked for
    std::vector<std::string> seen_; // every name the scans showed
};

} // namespace quarn
