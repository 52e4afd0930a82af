/*
 * Supplies the default steps shared by joiners, and the joiner that answers each scan or join with
 * an error. A resolving join trims the name, scans if it can to find the spelling on the air, and
 * passes one name to joinLogged, which joins, logs the outcome and reports it.
 */
#include "QuarnCore/Wifi/WifiNetworkJoiner.h"

#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/LaserNetworkName.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

void WifiNetworkJoiner::joinPrefix(const std::string& ssidPrefix, const std::string& password, JoinDone done) {
    join(ssidPrefix, password, std::move(done));
}

void WifiNetworkJoiner::currentNetwork(CurrentDone done) {
    // Posted, not called here, to keep the promise that no completion runs inside the call.
    main_.post([done = std::move(done)] { done(std::nullopt); });
}

void WifiNetworkJoiner::joinResolving(const std::string& ssid, const std::string& password, Log log,
                                      JoinedDone done) {
    const std::string name = text::trim(ssid, " \t");
    if (!canScan()) {
        joinLogged(name, password, std::move(log), std::move(done));
        return;
    }
    // Captures this, so the joiner has to outlive the scan; mutable lets log and done be moved
    // onwards.
    scan([this, name, password, log = std::move(log), done = std::move(done)](ScanResult result) mutable {
        // A failed scan does not stop the join: the name is joined as given.
        const auto* names = std::get_if<std::vector<std::string>>(&result);
        const std::optional<std::string> spelled =
            names ? LaserNetworkName::resolve(name, *names) : std::optional<std::string>{};
        // Falls back to the trimmed name both when the scan failed and when no spelling matched.
        joinLogged(spelled.value_or(name), password, std::move(log), std::move(done));
    });
}

void WifiNetworkJoiner::joinLogged(const std::string& network, const std::string& password, Log log,
                                   JoinedDone done) {
    join(network, password, [network, log = std::move(log), done = std::move(done)](std::optional<WifiJoinError> e) {
        if (e) {
            log(WifiJoinLog::line("join", network, WifiJoinLog::failed(e->detail())));
            // The log line has to come first, because the next statement moves the error away.
            done(std::move(*e));
        } else {
            log(WifiJoinLog::line("join", network, "joined"));
            // Reports the spelling that was joined, which may differ from the one the caller
            // passed to joinResolving.
            done(network);
        }
    });
}

void NoWifiJoiner::scan(ScanDone done) {
    const std::string message = std::string(ProductNames::app) + " can't list networks here.";
    mainQueue().post([message, done = std::move(done)] { done(WifiJoinError(message)); });
}

void NoWifiJoiner::join(const std::string& ssid, const std::string&, JoinDone done) {
    WifiJoinError e(WifiJoinError::joinByHand(ssid, device_));
    mainQueue().post([e = std::move(e), done = std::move(done)]() mutable { done(std::move(e)); });
}

} // namespace quarn
