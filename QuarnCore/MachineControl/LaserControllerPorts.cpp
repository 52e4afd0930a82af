/*
 * Builds the list of ports a machine can be reached through, picks one, and opens the session that
 * fits it. Choosing a machine sets its family and limits first and its connection second; both
 * steps may rebuild the list. A port is plain text whose prefix (wifi:, pi:, tcp:, net:) later
 * decides the route in connect(), and text without a prefix is a serial device. The connect
 * methods check their input, clear what the last connection left, point connection_ at a session
 * and pass the work to a hook in services_. Relay browsing feeds names back into the same list.
 */
#include <algorithm>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Machine/GrblModal.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/RemoteLaser/LaserServerBrowser.h"
#include "QuarnCore/Marlin/Marlin.h"

namespace quarn {

namespace {

// A backward search from position 0 can match only at the start, so the rest of the string isn't
// scanned.
bool portStartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Text made only of blanks comes back empty, which the callers treat as no address at all.
std::string trimmedBlanks(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool isNetworkPort(const std::string& port) {
    for (const char* prefix : {"wifi:", "pi:", "tcp:", "net:"})
        if (portStartsWith(port, prefix)) return true;
    return false;
}

// Two absent controllers are equal, and one absent never equals one present. The login counts too,
// so a changed password alone makes useFamily() rebuild the ports.
bool sameNetworkController(const std::optional<NetworkController>& a, const std::optional<NetworkController>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->address == b->address && a->user == b->user && a->password == b->password);
}

} // namespace

std::string LaserController::WifiTarget::portString() const {
    return "wifi:" + host + ":" + std::to_string(port);
}

// These are compared as exact text with what services_.usbVendor answers, so an entry has to keep
// the same lower-case form without a prefix.
const std::vector<std::string>& LaserController::usbAdapterVendors() {
    static const std::vector<std::string> vendors{"1a86", "10c4", "0403", "2341", "2a03", "0483"};
    return vendors;
}

// Gives a port only for the Buildbotics family with an address that isn't blank. The trimmed
// address goes into the port, so stray spaces from typing don't reach the list.
std::optional<std::string> LaserController::networkPort() const {
    if (f_.family != ControllerFamily::buildbotics || !f_.networkController) return std::nullopt;
    const std::string address = trimmedBlanks(f_.networkController->address);
    if (address.empty()) return std::nullopt;
    return "net:" + address;
}

// Buildbotics goes by its address and not by the selected port, since connecting to it doesn't
// read f_.port.
bool LaserController::canConnect() const {
    if (f_.family == ControllerFamily::buildbotics) return networkPort().has_value();
    return f_.port.has_value();
}

// Rebuilds the list in the order Wi-Fi, USB, relays, and keeps the selection as long as it's still
// listed. Passing false for browse doesn't start a browse but leaves a running one alone, which
// lets the browser's own callback come through here without starting it again.
void LaserController::refreshPorts(bool browse) {
    if (f_.family == ControllerFamily::buildbotics) {
        // This family has at most one port, made from the address, so the selection simply follows
        // it and is empty when there's no address.
        f_.ports.clear();
        if (auto net = networkPort()) f_.ports.push_back(*net);
        f_.port = f_.ports.empty() ? std::nullopt : std::optional<std::string>(f_.ports.front());
        changed(Topic::connection);
        return;
    }
    const bool relayCounts = (f_.usePi || f_.preferServer) && f_.family == ControllerFamily::grbl;
    // Once relays no longer count the browse is stopped whatever the caller asked for, which also
    // empties f_.pis.
    if (!relayCounts) browseRelays(false);
    else if (browse) browseRelays(true);

    std::vector<std::string> wifi, usb, relay;
    if (f_.wifiTarget) wifi.push_back(f_.wifiTarget->portString());
    if (services_.serialPorts) usb = services_.serialPorts();
    if (relayCounts) {
        for (const auto& name : f_.pis) relay.push_back("pi:" + name);
        const std::string typed = trimmedBlanks(f_.piAddress);
        if (!typed.empty()) relay.push_back("tcp:" + typed);
    }
    f_.ports = wifi;
    f_.ports.insert(f_.ports.end(), usb.begin(), usb.end());
    f_.ports.insert(f_.ports.end(), relay.begin(), relay.end());
    changed(Topic::connection);
    // A choice that is still listed stands, even if a port that ranks higher has just appeared.
    if (f_.port && std::find(f_.ports.begin(), f_.ports.end(), *f_.port) != f_.ports.end()) return;

    f_.port.reset();
    if (!wifi.empty()) {
        f_.port = wifi.front();
    } else if (!usb.empty()) {
        // A machine's own USB adapter is told by its vendor id in sysfs.
        const auto& vendors = usbAdapterVendors();
        // The first device with a known vendor wins over list order: with ttyS0 of unknown vendor
        // and ttyUSB0 of vendor 1a86, ttyUSB0 is taken. If none matches, or there's no vendor
        // lookup, the first device is used.
        for (const auto& device : usb) {
            const auto vendor = services_.usbVendor ? services_.usbVendor(device) : std::nullopt;
            if (vendor && std::find(vendors.begin(), vendors.end(), *vendor) != vendors.end()) {
                f_.port = device;
                break;
            }
        }
        if (!f_.port) f_.port = usb.front();
    } else if (!relay.empty()) {
        f_.port = relay.front();
    }
}

// Only the current Wi-Fi target can be shown by its machine's name; another wifi: port falls back
// to its bare host and port. The substr offsets are the prefix lengths, so "pi:shop" reads "shop
// (network)".
std::string LaserController::portName(const std::string& port) const {
    if (portStartsWith(port, "wifi:")) {
        if (f_.wifiTarget && port == f_.wifiTarget->portString()) {
            const auto& t = *f_.wifiTarget;
            std::string detail;
            if (t.laserNetwork)
                detail = t.ssid.empty() ? "its own network" : "\u201C" + t.ssid + "\u201D";
            else
                detail = t.port == 23 ? t.host : t.host + ":" + std::to_string(t.port);
            return t.name + " (Wi-Fi, " + detail + ")";
        }
        return port.substr(5) + " (Wi-Fi)";
    }
    if (portStartsWith(port, "pi:")) return port.substr(3) + " (network)";
    if (portStartsWith(port, "net:")) return port.substr(4) + " (Onefinity / Buildbotics)";
    if (portStartsWith(port, "tcp:")) return port.substr(4) + " (network)";
    std::string shown = port;
    // Removes the text wherever it occurs, so /dev/ttyUSB0 shows as ttyUSB0. This is for display
    // only; the stored port keeps its full path.
    for (auto at = shown.find("/dev/"); at != std::string::npos; at = shown.find("/dev/")) shown.erase(at, 5);
    return shown;
}

void LaserController::selectPort(std::optional<std::string> port) {
    f_.port = std::move(port);
    changed(Topic::connection);
}

// The family has to be set before the connection, because the refresh that a new connection sets
// off reads f_.family to decide which ports exist.
void LaserController::use(const RouterMachine& router) {
    f_.machineID = router.id;
    f_.holdLift = HoldLift::router(router);
    f_.rapidRate = router.rapidRate;
    f_.workArea = Vec2{router.width, router.height};
    f_.jogLimits = JogLimits{router.maxFeed, router.maxPlunge, std::nullopt, std::nullopt, std::nullopt};
    const auto model = router.controllerModel;
    if (model == ControllerModel::marlin)
        useFamily(ControllerFamily::marlin, std::nullopt);
    else if (model == ControllerModel::buildbotics)
        useFamily(ControllerFamily::buildbotics, router.networkController);
    else
        useFamily(ControllerFamily::grbl, std::nullopt);
    const bool grblFamily = model != ControllerModel::marlin && model != ControllerModel::buildbotics;
    // Marlin and Buildbotics get a plain USB connection here, so a Wi-Fi or server connection
    // stored with the machine has no effect for them.
    use(grblFamily ? router.connection : MachineConnection::usb(), router.name);
}

void LaserController::use(const LaserMachine& laser) {
    f_.machineID = laser.id;
    // A laser has no hold lift; without the reset the one from a router chosen earlier would stay
    // in force.
    f_.holdLift.reset();
    f_.rapidRate = laser.rapidRate;
    f_.workArea = Vec2{laser.width, laser.height};
    f_.jogLimits = JogLimits{std::nullopt, std::nullopt, laser.acceleration, std::nullopt, std::nullopt};
    const auto model = laser.controllerModel;
    if (model == ControllerModel::marlin)
        useFamily(ControllerFamily::marlin, std::nullopt);
    else if (model == ControllerModel::buildbotics)
        useFamily(ControllerFamily::buildbotics, std::nullopt);
    else
        useFamily(ControllerFamily::grbl, std::nullopt);
    const bool grblFamily = model != ControllerModel::marlin && model != ControllerModel::buildbotics;
    use(grblFamily ? laser.connection : MachineConnection::usb(), laser.name);
}

void LaserController::useFamily(ControllerFamily family, std::optional<NetworkController> controller) {
    // Worked out before the two fields are overwritten; afterwards the comparison would find no
    // difference.
    const bool counts = family != f_.family || !sameNetworkController(controller, f_.networkController);
    f_.family = family;
    f_.networkController = std::move(controller);
    // While connected the list and the selection are left as they are, so a change of machine
    // doesn't move the port under a live session.
    if (counts && !f_.connected) refreshPorts(false);
    changed(Topic::connection);
}

// Turns a machine's stored connection into a Wi-Fi target or a preference for relays. If neither
// differs from before, it returns without a refresh, so choosing the same machine again doesn't
// start a new browse.
void LaserController::use(const MachineConnection& connection, const std::string& name) {
    if (connection.kind != f_.connectionKind) {
        f_.connectionKind = connection.kind;
        f_.usbHelp.reset();
    }
    std::optional<WifiTarget> target;
    const auto tcp = connection.tcpTarget();
    if (tcp) {
        target = WifiTarget{name, tcp->host, tcp->port, "", "", false};
        if (connection.joinsLaserNetwork()) {
            target->ssid = connection.ssid;
            target->password = connection.password;
            target->laserNetwork = true;
        }
    }
    f_.wifiConnection = tcp ? std::optional<MachineConnection>(connection) : std::nullopt;
    const bool server = connection.kind == MachineConnection::Kind::server;
    if (target == f_.wifiTarget && server == f_.preferServer) {
        changed(Topic::connection);
        return;
    }
    // The old target is kept to tell a new one from an unchanged one. refreshPorts() holds on to a
    // selection that is still listed, say a USB port, so a new Wi-Fi target has to be selected
    // explicitly after it.
    const auto old = f_.wifiTarget;
    f_.wifiTarget = target;
    f_.preferServer = server;
    refreshPorts(true);
    if (target && !f_.connected && target != old) f_.port = target->portString();
    changed(Topic::connection);
}

void LaserController::connect(const RouterMachine& router, std::function<void(const MachineConnection&)> save) {
    if (router.controllerModel == ControllerModel::marlin) {
        connectMarlin(static_cast<int>(router.baudRate));
    } else if (router.controllerModel == ControllerModel::buildbotics) {
        connectBuildbotics(router.networkController.value_or(NetworkController{}));
    } else {
        // Both sessions get the units because the choice between them falls later, from the prefix
        // of the port.
        sessions_.local->setPositionUnits(router.positionUnits);
        sessions_.network->setPositionUnits(router.positionUnits);
        connect(static_cast<int>(router.baudRate), router.controller, router.controllerModel, std::move(save));
    }
}

void LaserController::connect(int baudRate, GrblFlavor flavor, std::optional<ControllerModel> model,
                              std::function<void(const MachineConnection&)> save) {
    f_.usbHelp.reset();
    if (!f_.port) {
        f_.problem = "No USB serial port found. Plug in the " + noun_ +
                     ", switch it on, and press Refresh, or set it up for Wi-Fi with Edit\u2026.";
        changed(Topic::connection);
        return;
    }
    const std::string port = *f_.port;
    f_.cardHost.reset();
    // Wi-Fi leaves here before clearForConnect() runs and is the only route that keeps the save
    // callback; the others ignore it.
    if (portStartsWith(port, "wifi:")) {
        remember_ = std::move(save);
        connectWifi(port, baudRate, flavor, model);
        return;
    }
    // Clears the old problem before the endpoint is checked, so that a message about a bad
    // address, set below, isn't wiped.
    clearForConnect(flavor);
    if (portStartsWith(port, "pi:") || portStartsWith(port, "tcp:")) {
        const bool discovered = portStartsWith(port, "pi:");
        const std::string name = discovered ? port.substr(3) : port.substr(4);
        // A discovered name always gives an endpoint, but a typed address may fail to parse. In
        // that case connection_ and f_.remote stay as they were.
        const auto endpoint = discovered ? std::optional<RelayEndpoint>(RelayEndpoint::service(name))
                                         : RelayEndpoint::address(name);
        if (!endpoint) {
            f_.problem = "\u201C" + name + "\u201D isn't an address. Use the Pi's name (raspberrypi.local) or IP address.";
            changed(Topic::connection);
            return;
        }
        // connection_ only borrows the session, which sessions_ owns, so switching routes neither
        // creates nor destroys one.
        connection_ = sessions_.network.get();
        f_.remote = true;
        f_.connectAttempt = ConnectAttempt{"Tavren Laser Server", name};
        noteAttempt("connecting");
        if (services_.connect.relay) services_.connect.relay(*endpoint, name, flavor);
        changed(Topic::connection);
        return;
    }
    connection_ = sessions_.local.get();
    f_.remote = false;
    f_.connectAttempt = ConnectAttempt{"USB", port};
    noteAttempt("opening at " + std::to_string(baudRate) + " baud");
    if (services_.connect.grbl) services_.connect.grbl(port, baudRate, flavor, model);
    changed(Topic::connection);
}

void LaserController::connectMarlin(int baudRate) {
    f_.usbHelp.reset();
    // Marlin is reached over serial only, so a selected network port is refused like no port at
    // all. The check comes before resetForConnect(), so a refusal leaves the earlier status and
    // settings in place.
    if (!f_.port || isNetworkPort(*f_.port)) {
        f_.problem = "No USB serial port found. Plug in the " + noun_ + ", switch it on, and press Refresh.";
        changed(Topic::connection);
        return;
    }
    const std::string path = *f_.port;
    resetForConnect();
    connection_ = sessions_.marlin.get();
    const auto bauds = Marlin::bauds(baudRate);
    std::string rates;
    // Joins the rates in the order they're handed to the hook; 250000 and 115200 would read
    // "250000, then 115200".
    for (std::size_t i = 0; i < bauds.size(); ++i) rates += (i ? ", then " : "") + std::to_string(bauds[i]);
    f_.connectAttempt = ConnectAttempt{"USB (Marlin)", path};
    noteAttempt("trying " + rates + " baud");
    if (services_.connect.marlin) services_.connect.marlin(bauds, path);
    changed(Topic::connection);
}

// Works from the address passed in and doesn't look at f_.port, so it can go ahead without a
// selected port.
void LaserController::connectBuildbotics(const NetworkController& controller) {
    f_.usbHelp.reset();
    const std::string address = trimmedBlanks(controller.address);
    if (address.empty()) {
        f_.problem = std::string("Add the controller's address in Edit\u2026 (its screen shows it, e.g. ") +
                     NetworkController::onefinityHost + "), then press Connect.";
        changed(Topic::connection);
        return;
    }
    resetForConnect();
    connection_ = sessions_.buildbotics.get();
    f_.connectAttempt = ConnectAttempt{"Network (Onefinity / Buildbotics)", address};
    // The note tells only whether there's a login; the user name and password stay out of it.
    noteAttempt(controller.user.empty() ? "connecting" : "connecting, with a login");
    if (services_.connect.buildbotics) services_.connect.buildbotics(address, controller.user, controller.password);
    changed(Topic::connection);
}

void LaserController::clearForConnect(GrblFlavor flavor) {
    f_.flavor = flavor;
    f_.problem.reset();
    f_.status.reset();
    setSettings(std::nullopt);
    f_.banner.reset();
}

// For the sessions that take no Grbl flavor: they reset it to grbl11 and also drop the card host
// and the remote mark, which a relay connection may have set.
void LaserController::resetForConnect() {
    f_.cardHost.reset();
    clearForConnect(GrblFlavor::grbl11);
    f_.remote = false;
}

// Relays found on the network join the ports as "pi:" rows; the list
// follows the browse until relays stop counting.
void LaserController::browseRelays(bool on) {
    if (!on) {
        if (relayBrowser_) relayBrowser_->stop();
        f_.browsing = false;
        f_.pis.clear();
        return;
    }
    // Without a relay service nothing starts and f_.browsing isn't set, so the list holds at most
    // the typed address as a relay.
    if (!services_.relayServices) return;
    if (!relayBrowser_) {
        relayBrowser_ = std::make_unique<LaserServerBrowser>(*services_.relayServices, services_.eventLog);
        // The controller owns the browser and the browser owns this callback, so a strong pointer
        // here would keep both alive for good.
        std::weak_ptr<LaserController> weak = weak_from_this();
        relayBrowser_->onChange = [weak](const LaserServerBrowser::Names& names) {
            auto controller = weak.lock();
            // Names that arrive after browsing was turned off are dropped; otherwise they would
            // refill the list that was just cleared.
            if (!controller || !controller->f_.browsing) return;
            controller->f_.pis = names;
            controller->refreshPorts(false);
        };
    }
    relayBrowser_->start();
    f_.browsing = true;
}

} // namespace quarn
