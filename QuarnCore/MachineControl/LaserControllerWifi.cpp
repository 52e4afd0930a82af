/*
 * Opens a controller's Wi-Fi session and, when the target is the machine's own network, first gets
 * this computer onto that network. connectWifi checks the port string, then goes straight to
 * openWifiLink or probes the address; a silent board leads on through joinLaserNetwork and
 * joinNetwork, which pass the network name to openWifiLink through an open callback. The joining
 * flag in f_ ties these steps together: the probe, scan and join callbacks give up when they find
 * it cleared. They hold the controller weakly, so a late result does nothing once it is gone. An
 * adapter shows the same controller to the Wi-Fi help model.
 */
#include <algorithm>

#include "QuarnCore/Links/GrblPortFinder.h"
#include "QuarnCore/Links/LaserNetworkName.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Wifi/HotspotAttempt.h"
#include "QuarnCore/MachineControl/WifiHelpModel.h"

namespace quarn {

namespace {

// In seconds. The log text in connectWifi spells out the 1.5 s, so the two have to change
// together.
constexpr double wifiReachTimeout = 1.5;
constexpr double wifiSettleDelay = 0.3;

// Cuts whitespace from both ends, keeps inner spaces and turns a blank name into an empty one. For
// " My Laser\n" first is 1 and the last kept index is 8, so substr takes 8 characters, "My Laser".
std::string trimmedSSID(const std::string& name) {
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
}

// The help model's view of a controller: four values and their changes.
class ControllerWifiHost : public WifiHelpHost {
  public:
    // Held weakly because the controller keeps this host in wifiHelpHost_; a strong pointer back
    // would keep both alive forever.
    explicit ControllerWifiHost(std::weak_ptr<LaserController> controller) : controller_(std::move(controller)) {}

    // Like the other getters here, falls back to a neutral value (empty, none or false) once the
    // controller is gone.
    std::string port() const override {
        const auto c = controller_.lock();
        return c && c->fields().port ? *c->fields().port : std::string();
    }
    std::optional<LaserController::WifiTarget> wifiTarget() const override {
        const auto c = controller_.lock();
        return c ? c->fields().wifiTarget : std::nullopt;
    }
    bool connected() const override {
        const auto c = controller_.lock();
        return c && c->fields().connected;
    }
    bool hasProblem() const override {
        const auto c = controller_.lock();
        return c && c->fields().problem.has_value();
    }
    bool joining() const override {
        const auto c = controller_.lock();
        return c && c->fields().joining;
    }
    // Takes the failure out of the controller, so a second call finds nothing until another join
    // fails.
    std::optional<JoinFailure> takeJoinFailure() override {
        const auto c = controller_.lock();
        if (!c) return std::nullopt;
        auto failure = c->takeJoinFailure();
        if (!failure) return std::nullopt;
        return JoinFailure{failure->ssid, failure->error};
    }
    void appendConsole(const std::string& line) override {
        if (const auto c = controller_.lock()) c->appendReceived(line);
    }
    WifiNetworkJoiner& joiner() override { return controller_.lock()->joiner(); }

    std::shared_ptr<void> observe(std::function<void(Change)> changed) override {
        const auto c = controller_.lock();
        if (!c) return nullptr;
        struct Seen {
            std::string port;
            std::optional<LaserController::WifiTarget> target;
            bool connected = false;
            bool problem = false;
        };
        // The values are recorded before the first four reports, so later changes are measured
        // from the state the callback was told about.
        auto seen = std::make_shared<Seen>(Seen{port(), wifiTarget(), connected(), hasProblem()});
        for (auto change : {Change::port, Change::target, Change::connected, Change::problem}) changed(change);
        // The topics are ignored: a controller change of a different kind, such as a console line,
        // leaves the four values equal and reports nothing.
        return c->addChangeListener([this, seen, changed](LaserController::Topics) {
            // The differences are worked out and seen is updated before the first report, so a
            // callback that sets off another change is compared with the new values and isn't told
            // of the same difference twice.
            const Seen now{port(), wifiTarget(), connected(), hasProblem()};
            const bool portChanged = now.port != seen->port, targetChanged = now.target != seen->target,
                       connectedChanged = now.connected != seen->connected, problemChanged = now.problem != seen->problem;
            *seen = now;
            if (portChanged) changed(Change::port);
            if (targetChanged) changed(Change::target);
            if (connectedChanged) changed(Change::connected);
            if (problemChanged) changed(Change::problem);
        });
    }

  private:
    std::weak_ptr<LaserController> controller_;
};

} // namespace

// The caller gets the owning pointer and the list keeps only a weak one, so dropping the result
// ends the subscription. Dead entries stay in the list until the next registration sweeps them
// out.
std::shared_ptr<void> LaserController::addChangeListener(std::function<void(Topics)> listener) {
    auto held = std::make_shared<std::function<void(Topics)>>(std::move(listener));
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    listeners_.push_back(held);
    return held;
}

// Made on first use and then reused, which lets WifiHelpModel::bind recognise the same host by its
// pointer. The controller must already be owned by a shared_ptr here, or weak_from_this gives an
// empty pointer and the host reports neutral values.
std::shared_ptr<WifiHelpHost> LaserController::wifiHelpHost() {
    if (!wifiHelpHost_) wifiHelpHost_ = std::make_shared<ControllerWifiHost>(weak_from_this());
    return wifiHelpHost_;
}

std::optional<LaserController::JoinFailure> LaserController::takeJoinFailure() {
    auto failure = std::move(joinFailure_);
    // Moving from an optional leaves it engaged with a moved-from value, so without the reset the
    // next call would return a hollow failure instead of none.
    joinFailure_.reset();
    return failure;
}

void LaserController::appendReceived(const std::string& line) {
    f_.console.append({line, ConsoleEntry::Kind::received, false});
    changed(Topic::console);
}

void LaserController::connectionLog(const std::string& transport, const std::string& target,
                                    const std::string& result, const std::optional<std::string>& code) const {
    note("connect: " + ConnectLog::line(transport, target, result, code));
}

// Expects a port with a five-character scheme in front: substr(5) turns "wifi:mks-dlc32.local:23"
// into "mks-dlc32.local:23" and throws on anything shorter than five characters. Returning does
// not mean connected; the outcome arrives later through f_ and change notices.
void LaserController::connectWifi(const std::string& port, int baudRate, GrblFlavor flavor,
                                  std::optional<ControllerModel> model) {
    const auto target = f_.wifiTarget;
    std::optional<TCPTarget> parsed;
    // The port has to match the current target, because the network name, password and default
    // port used below come from that target and would be wrong for another address.
    if (target && port == target->portString()) parsed = TCPLink::parse(port.substr(5), target->port);
    // Refused before clearForConnect runs, so a bad address only sets the problem text.
    if (!parsed) {
        f_.problem = "\u201C" + port.substr(5) + "\u201D isn't an address. Use the " + noun_ +
                     "'s IP address or name (mks-dlc32.local), with :port if it isn't 23.";
        changed(Topic::connection);
        return;
    }
    clearForConnect(flavor);
    connection_ = sessions_.local.get();
    f_.remote = false;
    f_.cardHost = parsed->host;
    const std::string host = parsed->host;
    const std::uint16_t tcpPort = parsed->port;
    // On this computer's own network there is nothing to join, so the link opens at once with no
    // network name.
    if (!target->laserNetwork) {
        openWifiLink(*target, host, tcpPort, "", baudRate, flavor, model);
        changed(Topic::connection);
        return;
    }
    const std::string ssid = trimmedSSID(target->ssid);
    // A failure left from an earlier attempt must not be taken for this one's, since the help
    // model collects it later through takeJoinFailure.
    joinFailure_.reset();
    f_.joining = true;
    changed(Topic::connection);
    std::weak_ptr<LaserController> weak = weak_from_this();
    // Runs on the main queue once the probe is over. It copies what it needs, because connectWifi
    // has returned by then and the target in f_ may have changed.
    const auto decide = [weak, target = *target, host, tcpPort, ssid, baudRate, flavor, model](bool answered) {
        const auto self = weak.lock();
        if (!self || !self->f_.joining) return;
        // Cleared before branching: joinLaserNetwork and joinNetwork set it again when they have
        // something to wait for.
        self->f_.joining = false;
        const std::string where = host + ":" + std::to_string(tcpPort);
        // Shared by both paths. The name it receives ends up in the hint, the no-answer message
        // and the log, not in the address, which is fixed by host and port.
        auto open = [weak, target, host, tcpPort, baudRate, flavor, model](const std::string& network) {
            if (const auto c = weak.lock()) {
                c->openWifiLink(target, host, tcpPort, network, baudRate, flavor, model);
                c->changed(Topic::connection);
            }
        };
        if (answered) {
            self->connectionLog("Wi-Fi", where,
                                "answered before joining: already on the " + self->noun_ + "'s network, no join needed");
            open(ssid);
        } else {
            self->connectionLog("Wi-Fi", where, "no answer within 1.5 s: joining the " + self->noun_ + "'s network");
            self->joinLaserNetwork(target, ssid, open);
        }
        self->changed(Topic::connection);
    };
    // The services are copied out so that the check can run on the Wi-Fi queue without touching
    // the controller there. The main queue is a plain pointer and must outlive the check.
    TaskQueue* main = services_.main;
    const auto reachable = services_.reachable;
    const auto check = [main, reachable, host, tcpPort, decide] {
        // The probe may hold its queue for up to the timeout, which is why the Wi-Fi queue is
        // preferred. With no reachable service the board counts as silent and the join path is
        // taken.
        const bool answered = reachable && reachable(host, tcpPort, wifiReachTimeout);
        // A board that just answered gets a moment before the session opens it again.
        if (answered) main->after(wifiSettleDelay, [decide] { decide(true); });
        else main->post([decide] { decide(false); });
    };
    if (services_.wifiQueue) services_.wifiQueue->post(check);
    else main->post(check);
}

// Fills in the link request and starts it. Its callbacks copy the noun, host and log function, so
// they don't need the controller to be alive; only onPortFound goes back to it, and weakly.
void LaserController::openWifiLink(const WifiTarget& target, const std::string& host, std::uint16_t port,
                                   const std::string& network, int baudRate, GrblFlavor flavor,
                                   std::optional<ControllerModel> model) {
    f_.onLaserNetwork = target.laserNetwork;
    WifiLinkRequest request;
    request.host = host;
    request.port = port;
    request.baudRate = baudRate;
    request.flavor = flavor;
    request.model = model;
    request.fallbackPorts = portFallbacks_;
    // The advice differs by network: the machine's own one asks the user to switch this computer
    // over, a shared one asks whether the machine is on it too. An empty name drops the quoted
    // part, leaving "on its Wi-Fi network?".
    if (target.laserNetwork) {
        request.hint = "Is the " + noun_ + " switched on, and is this computer on its Wi-Fi network" +
                       (network.empty() ? std::string("?") : " (\u201C" + network + "\u201D)?");
        request.noAnswerMessage = [noun = noun_, host, network](const std::vector<std::uint16_t>& tried) {
            return GrblPortFinder::noAnswerMessage(noun, host, "computer", network, tried);
        };
    } else {
        request.hint = "Is the " + noun_ + " on the same Wi-Fi?";
    }
    const auto eventLog = services_.eventLog;
    // Left unset without a fetch service. No reply is logged and passed on as nullopt; a reply of
    // 412 bytes is logged as "board settings, 412 bytes".
    if (const auto fetch = services_.fetchBoardSettings)
        request.fetchSettings = [fetch, eventLog, host]() -> std::optional<std::string> {
            auto bytes = fetch(host);
            eventLog("connect: " + ConnectLog::line("Wi-Fi", host + ":80 [ESP400]",
                                                    bytes ? "board settings, " + std::to_string(bytes->size()) + " bytes"
                                                          : "no reply"));
            return bytes;
        };
    request.log = [eventLog](const std::string& line) { eventLog("connect: " + line); };
    std::weak_ptr<LaserController> weak = weak_from_this();
    TaskQueue* main = services_.main;
    // Posted to the main queue because foundPort changes f_ and notifies listeners. The weak
    // pointer is locked only there, so no other thread briefly owns the controller.
    request.onPortFound = [weak, main](std::uint16_t found) {
        main->post([weak, found] {
            if (const auto c = weak.lock()) c->foundPort(found);
        });
    };
    const std::string where = host + ":" + std::to_string(port);
    // Set before the link starts, so whatever the start sets off already finds this attempt
    // recorded.
    f_.connectAttempt = ConnectAttempt{"Wi-Fi", where};
    connectionLog("Wi-Fi", where,
                  target.laserNetwork ? "connecting on the " + noun_ + "'s own network" +
                                            (network.empty() ? std::string() : " \u201C" + network + "\u201D")
                                      : std::string("connecting on this computer's network"));
    if (services_.connect.wifi) services_.connect.wifi(request);
}

// Stores the port the board was found on in the saved connection and hands that to remember_,
// keeping the rest of the connection as it was.
void LaserController::foundPort(std::uint16_t port) {
    appendReceived(GrblPortFinder::foundMessage(noun_, port));
    if (f_.wifiConnection) {
        f_.wifiConnection = f_.wifiConnection->withPort(port);
        if (remember_) remember_(*f_.wifiConnection);
    }
    changed(Topic::console | Topic::connection);
}

// Joins one network and calls open with the name really joined. On failure open is never called;
// the error goes to joinFailure_ and f_.problem instead. The name may be only the start of one.
void LaserController::joinNetwork(const WifiTarget& target, const std::string& name,
                                  std::function<void(const std::string&)> open) {
    f_.joining = true;
    changed(Topic::connection);
    std::weak_ptr<LaserController> weak = weak_from_this();
    // Join progress goes both to the event log and to the console the user sees.
    auto log = [weak](const std::string& line) {
        const auto c = weak.lock();
        if (!c) return;
        c->note(line);
        c->appendReceived(line);
    };
    joiner_->joinResolving(name, target.password, log,
                           [weak, name, open](WifiNetworkJoiner::JoinedName result) {
                               const auto c = weak.lock();
                               if (!c || !c->f_.joining) return;
                               // Cleared before the problem is announced, because
                               // WifiHelpModel::connectFailed ignores a problem while the host is
                               // still joining.
                               c->f_.joining = false;
                               if (const auto* error = std::get_if<WifiJoinError>(&result)) {
                                   c->connectionLog("Wi-Fi join", "\u201C" + name + "\u201D",
                                                    "failed (" + std::string(rawValue(error->kind)) + ")",
                                                    error->detail());
                                   // Stored before the change goes out: the help model reacts to
                                   // the new problem and then fetches this failure to explain it.
                                   c->joinFailure_ = JoinFailure{name, *error};
                                   c->f_.problem = joinFailedMessage(*error, name, c->noun_);
                                   c->changed(Topic::connection);
                                   return;
                               }
                               const auto& joined = std::get<std::string>(result);
                               // The names differ when, for example, only the start of a name was
                               // asked for; the saved connection then keeps the joined one.
                               if (joined != name) c->learnNetworkName(joined);
                               c->changed(Topic::connection);
                               open(joined);
                           });
}

// Picks the best way to find the network. A full name is joined directly; otherwise a scan is
// preferred, then joining by name start, and with neither the link is simply tried as things
// stand.
void LaserController::joinLaserNetwork(const WifiTarget& target, const std::string& saved,
                                       std::function<void(const std::string&)> open) {
    if (!LaserNetworkName::isOnlyPrefix(saved)) return joinNetwork(target, saved, std::move(open));
    if (joiner_->canScan()) {
        f_.joining = true;
        changed(Topic::connection);
        std::weak_ptr<LaserController> weak = weak_from_this();
        joiner_->scan([weak, target, saved, open](WifiNetworkJoiner::ScanResult result) {
            const auto c = weak.lock();
            if (!c || !c->f_.joining) return;
            // joinNetwork sets it again for the first two choices. When the user has to pick, it
            // stays false, as no join is under way in the meantime.
            c->f_.joining = false;
            // A failed scan is treated like one that found no networks, so choose still decides
            // what happens next.
            const auto* names = std::get_if<std::vector<std::string>>(&result);
            const auto choice = LaserNetworkName::choose(saved, names ? *names : std::vector<std::string>{});
            if (const auto* s = std::get_if<LaserNetworkName::Saved>(&choice)) {
                c->joinNetwork(target, s->name, open);
            } else if (const auto* j = std::get_if<LaserNetworkName::Join>(&choice)) {
                c->learnNetworkName(j->name);
                c->joinNetwork(target, j->name, open);
            } else if (const auto* a = std::get_if<LaserNetworkName::Ask>(&choice)) {
                // Keeps the rest of the connect for chooseNetwork. The controller stores this
                // function, so capturing it strongly would make it own itself.
                c->pendingChoice_ = [weak, target, open](const std::string& picked) {
                    if (const auto self = weak.lock()) {
                        self->learnNetworkName(picked);
                        self->joinNetwork(target, picked, open);
                    }
                };
                c->f_.networkChoice = a->names;
            } else {
                // The scan gave nothing to join or ask about, so the link is tried anyway and its
                // own no-answer message informs the user.
                open(saved);
            }
            c->changed(Topic::connection);
        });
        return;
    }
    if (!joiner_->canJoinByPrefix()) return open(saved);
    if (saved.empty()) {
        // Only for the log: prefixes "A" and "B" would read “A…”, then “B…”. The join below still
        // receives the empty name.
        std::string starts;
        for (const auto& prefix : HotspotAttempt::unnamedPrefixes)
            starts += (starts.empty() ? "" : ", then ") + ("\u201C" + prefix + "\u2026\u201D");
        connectionLog("Wi-Fi join", "(no network name saved)", "joining by name start: " + starts);
    }
    joinNetwork(target, saved, std::move(open));
}

// Ends the question raised by the scan. No name means the user backed out, and the waiting connect
// is dropped.
void LaserController::chooseNetwork(const std::optional<std::string>& name) {
    auto pending = std::move(pendingChoice_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly; a second
    // call then finds nothing to run.
    pendingChoice_ = nullptr;
    f_.networkChoice.reset();
    changed(Topic::connection);
    // Runs last, so the joining state set by the new join isn't announced before the question is
    // cleared.
    if (name && pending) pending(*name);
}

// Changes just the network name of the saved connection, and does nothing when there is none to
// update.
void LaserController::learnNetworkName(const std::string& name) {
    if (!f_.wifiConnection) return;
    f_.wifiConnection->ssid = name;
    if (remember_) remember_(*f_.wifiConnection);
}

std::string LaserController::joinFailedMessage(const WifiJoinError& error, const std::string& ssid,
                                               const std::string& noun) {
    using Kind = WifiJoinError::Kind;
    // Message and reason are searched together, since the raw system text can sit in either.
    const std::string text = error.message + " " + error.reason.value_or("");
    if (error.kind == Kind::passwordRefused || error.kind == Kind::locationDenied) return error.message;
    // "ErrorDomain" marks raw system text such as NSCocoaErrorDomain, which tells a user little.
    // Those errors, and the kinds not handled above, get the general advice below.
    if ((error.kind == Kind::notFound || error.kind == Kind::other) && text.find("ErrorDomain") == std::string::npos)
        return error.message;
    // An empty or partial name isn't one the user could find in a list, so with noun "laser" the
    // text says "the laser's Wi-Fi network" instead of quoting it.
    const std::string network = !ssid.empty() && !LaserNetworkName::isOnlyPrefix(ssid)
                                    ? "\u201C" + ssid + "\u201D"
                                    : "the " + noun + "'s Wi-Fi network";
    return "Tavren couldn't join " + network +
           ". Join it in this computer's Wi-Fi settings (it may ask for the password once), then press Connect again.";
}

} // namespace quarn
