/*
 * Runs Wi-Fi requests against NetworkManager without blocking the main thread. Each request
 * becomes a job on the worker queue, which makes the D-Bus calls and waits there and then posts
 * its completion to the main queue. Jobs capture the shared context instead of the joiner, so the
 * bus connection, timing and cancel flag stay valid for as long as a job runs.
 */
#include "QuarnPlatform/Wifi/NetworkManagerJoiner.h"

#include <algorithm>

#include <QDBusConnectionInterface>
#include <QString>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {

namespace {

std::string thisDevice() { return std::string("this ") + ProductNames::device; }

WifiJoinError noWifi() { return WifiJoinError("This " + std::string(ProductNames::device) + " has no Wi-Fi."); }

} // namespace

NetworkManagerJoiner::NetworkManagerJoiner(TaskQueue& main, QDBusConnection bus, NetworkManagerTiming timing)
    : WifiNetworkJoiner(main), context_(std::make_shared<NetworkManagerContext>(std::move(bus), std::move(timing))),
      worker_(std::make_unique<QtTaskQueue>("com.quarn.wifi-join")) {}

NetworkManagerJoiner::~NetworkManagerJoiner() {
    // The flag is set first: the polling loops look at it between sleeps, so a scan or join under
    // way gives up early instead of running to its time limit.
    context_->cancelled = true;
    worker_.reset();
}

void NetworkManagerJoiner::scan(ScanDone done) {
    // The main queue is captured by reference and must outlive the job.
    worker_->post([context = context_, &main = mainQueue(), done = std::move(done)]() mutable {
        ScanResult result = [&]() -> ScanResult {
            const std::optional<QString> device = context->wirelessDevice();
            if (!device) return noWifi();
            std::string error;
            const auto found = context->scan(*device, {}, context->now() + context->timing.scanLimit, error);
            if (!found) return WifiJoinError("Couldn't look for networks (" + error + ").", error);
            std::vector<std::string> names;
            for (const auto& ap : *found)
                if (!ap.ssid.empty()) names.push_back(ap.ssid);
            // Ties in the caseless order are broken by bytes, so that equal names end up side by
            // side for unique(). "lab", "Lab", "lab" sorts to "Lab", "lab", "lab" and leaves
            // "Lab", "lab"; without the tie-break the two "lab" could stay apart.
            std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                const int c = characters::compareIgnoringCase(a, b);
                return c != 0 ? c < 0 : a < b;
            });
            names.erase(std::unique(names.begin(), names.end()), names.end());
            return names;
        }();
        main.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

// The same sequence as joinResolving(), with the log lines and the resolved name dropped; an empty
// result means joined.
void NetworkManagerJoiner::join(const std::string& ssid, const std::string& password, JoinDone done) {
    joinResolving(ssid, password, [](const std::string&) {}, [done = std::move(done)](JoinedName result) {
        if (auto* e = std::get_if<WifiJoinError>(&result))
            done(std::move(*e));
        else
            done(std::nullopt);
    });
}

void NetworkManagerJoiner::currentNetwork(CurrentDone done) {
    worker_->post([context = context_, &main = mainQueue(), done = std::move(done)]() mutable {
        const std::optional<QString> device = context->wirelessDevice();
        // No wireless device and no current network both arrive as an empty value.
        std::optional<std::string> current = device ? context->currentSSID(*device) : std::nullopt;
        main.post([done = std::move(done), current = std::move(current)] { done(current); });
    });
}

void NetworkManagerJoiner::joinResolving(const std::string& ssid, const std::string& password, Log log,
                                         JoinedDone done) {
    worker_->post([context = context_, &main = mainQueue(), ssid, password, log = std::move(log),
                   done = std::move(done)]() mutable {
        JoinedName result = [&]() -> JoinedName {
            const std::optional<QString> device = context->wirelessDevice();
            if (!device) return noWifi();
            // A new radio for each join: its deadline starts now, and nothing it remembers from
            // scans carries over from an earlier attempt.
            NetworkManagerRadio radio(context, *device);
            const auto toMain = [&main, log](const std::string& line) { main.post([log, line] { log(line); }); };
            WifiJoinSequence::Result r = WifiJoinSequence::run(ssid, password, radio, thisDevice(), "laser", toMain);
            if (auto* e = std::get_if<WifiJoinError>(&r)) return std::move(*e);
            return std::get<std::string>(std::move(r));
        }();
        main.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

std::unique_ptr<WifiNetworkJoiner> makeWifiJoiner(TaskQueue& main, const QDBusConnection& systemBus) {
    // interface() is null on a connection that is not open, hence the order of the tests. The
    // choice is made once; a service that appears later does not change the joiner already
    // returned.
    if (systemBus.isConnected() && systemBus.interface() &&
        systemBus.interface()->isServiceRegistered(QString::fromLatin1(NetworkManagerJoiner::service)))
        return std::make_unique<NetworkManagerJoiner>(main, systemBus);
    return std::make_unique<NoWifiJoiner>(main, thisDevice());
}

} // namespace quarn
