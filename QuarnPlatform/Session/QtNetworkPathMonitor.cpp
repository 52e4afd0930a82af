/*
 * Turns Qt's reachability and transport medium into one status and passes it to the watchers. The
 * constructor loads a backend and connects its signals to update, which rebuilds the status and
 * notifies only if it changed. Without a backend nothing is connected, and watchers get the
 * default status once.
 */
#include "QuarnPlatform/Session/QtNetworkPathMonitor.h"

#include <QNetworkInformation>

namespace quarn {

namespace {

const char* mediumName(QNetworkInformation::TransportMedium medium) {
    using M = QNetworkInformation::TransportMedium;
    switch (medium) {
    case M::Ethernet: return "ethernet";
    case M::Cellular: return "cellular";
    case M::WiFi: return "wifi";
    case M::Bluetooth: return "bluetooth";
    case M::Unknown: break;
    }
    // A null name leaves the interface list empty, as it also stays when the backend cannot tell
    // the medium.
    return nullptr;
}

} // namespace

QtNetworkPathMonitor::QtNetworkPathMonitor(QObject* parent) : QObject(parent) {
    backend_ = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!backend_) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { update(); });
    if (info->supports(QNetworkInformation::Feature::TransportMedium))
        connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { update(); });
    // Takes the state as it is now, since the signals report only later changes.
    update();
}

void QtNetworkPathMonitor::update() {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return;
    using R = QNetworkInformation::Reachability;
    const R reach = info->reachability();
    NetworkPathStatus status;
    // Unknown is the backend's "no word yet": as without a backend, usable.
    status.satisfied = reach == R::Online || reach == R::Site || reach == R::Unknown;
    if (info->supports(QNetworkInformation::Feature::TransportMedium))
        if (const char* name = mediumName(info->transportMedium())) status.interfaces.emplace_back(name);
    if (status == current_) return;
    current_ = status;
    // Handlers may watch or unwatch while the copy is walked; one removed during the round is
    // still called in it.
    auto handlers = handlers_;
    for (auto& [id, handler] : handlers) handler(current_);
}

NetworkPathMonitor::Watch QtNetworkPathMonitor::watch(Handler handler) {
    const Watch id = next_++;
    handlers_[id] = std::move(handler);
    // The handler hears the current status before watch returns, so it cannot know its own id yet.
    handlers_[id](current_);
    return id;
}

void QtNetworkPathMonitor::unwatch(Watch watch) { handlers_.erase(watch); }

} // namespace quarn
