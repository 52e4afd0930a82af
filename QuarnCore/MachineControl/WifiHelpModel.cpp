/*
 * Runs reachability checks for the bound host's Wi-Fi target and publishes the outcome as a help
 * state. A host change queues a refresh, which starts check for a target not yet checked; check
 * gathers the probe answer and the current network, decide adds a scan if needed, and evaluate
 * publishes, retries or connects. join and joinFailed feed the card's buttons into the same flow.
 * Raising token_ makes callbacks of earlier runs stale, and life_ silences those that outlive the
 * model.
 */
#include "QuarnCore/MachineControl/WifiHelpModel.h"

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

using WifiHelp::ProbeAnswer;
using WifiHelp::Scan;
using Mode = MachineConnection::WifiMode;

// One run's findings, shared by its callbacks. The run goes on once answer is set and currentKnown
// is true, in whichever order they come.
struct WifiHelpModel::Check {
    long long token = 0;
    int retries = 0;
    MachineConnection connection;
    std::string saved;
    std::optional<ProbeAnswer> answer;
    // Separate from current, because an empty current is a valid result: the network was asked for
    // and no name came back.
    bool currentKnown = false;
    std::optional<std::string> current;
};

WifiHelpModel::WifiHelpModel(TaskQueue& main, std::string noun, std::string device)
    : main_(main), noun_(std::move(noun)), device_(std::move(device)) {
    probe = [this](const MachineConnection&, std::function<void(ProbeAnswer)> done) {
        // Posted, not called directly: check expects a probe to answer only after it has returned.
        main_.post([done = std::move(done)] { done(ProbeAnswer::silent); });
    };
}

WifiHelpModel::Probe WifiHelpModel::networkProbe(std::shared_ptr<NetworkConnector> network, TaskQueue& main) {
    // Shares ownership of the connector but only refers to the queue, which must outlive the
    // probe.
    return [network, &main](const MachineConnection& c, std::function<void(ProbeAnswer)> done) {
        const std::optional<WifiHelp::ProbeTargets> t = WifiHelp::probeTargets(c);
        if (!t) {
            main.post([done = std::move(done)] { done(ProbeAnswer::silent); });
            return;
        }
        WifiHelp::probeAnswer(*network, main, t->host, t->ports, WifiHelp::probeTimeout, WifiHelp::replyTimeout,
                              std::move(done));
    };
}

std::string WifiHelpModel::key(const MachineConnection& c) {
    return std::string(c.wifi == Mode::laserNetwork ? "laserNetwork" : "myNetwork") + "|" + c.ssid + "|" +
           c.password + "|" + c.address + "|" + std::to_string(c.port);
}

// Empty while connected or when the selected port isn't this target's: host "mks-dlc32.local" with
// port 23 needs "wifi:mks-dlc32.local:23". Checks and joins stop when it is empty.
std::optional<MachineConnection> WifiHelpModel::connection() const {
    const auto host = host_.lock();
    if (!host || host->connected()) return std::nullopt;
    const std::optional<LaserController::WifiTarget> t = host->wifiTarget();
    if (!t || host->port() != "wifi:" + t->host + ":" + std::to_string(t->port)) return std::nullopt;
    return t->laserNetwork ? MachineConnection::laserNetwork(t->ssid, t->password, t->port)
                           : MachineConnection::myNetwork(t->host, t->port);
}

std::optional<WifiHelp::Card> WifiHelpModel::card() const {
    if (!state_) return std::nullopt;
    return WifiHelp::card(*state_, noun_, device_, accessPointPassword);
}

std::optional<std::string> WifiHelpModel::reachableLine() const {
    const auto host = host_.lock();
    if (!state_ || state_->kind != WifiHelp::State::Kind::reachable || connectClicked_ || (host && host->connected()))
        return std::nullopt;
    return WifiHelp::reachableLine(noun_);
}

// Both values are set before onChange, so a listener never sees a new state with an old checking
// flag.
void WifiHelpModel::publish(std::optional<WifiHelp::State> state, bool checking) {
    state_ = std::move(state);
    checking_ = checking;
    if (onChange) onChange();
}

std::function<bool()> WifiHelpModel::stillCurrent(long long token) const {
    // The order matters: token_ is read only after life_ proves that the model still exists.
    return [life = std::weak_ptr<int>(life_), this, token] { return life.lock() && token_ == token; };
}

void WifiHelpModel::bind(const std::shared_ptr<WifiHelpHost>& host, std::function<void()> connect,
                         std::function<void(const std::string&)> learn) {
    connect_ = std::move(connect);
    learn_ = std::move(learn);
    // Binding the same host again only swaps the callbacks; a new subscription would report the
    // four values afresh.
    if (bound_ && host_.lock() == host) return queueRefresh();
    host_ = host;
    bound_ = true;
    subscription_.reset();
    subscription_ = host->observe([this, life = std::weak_ptr<int>(life_)](WifiHelpHost::Change change) {
        if (!life.lock()) return;
        // A problem doesn't alter the target, so it skips the refresh. It is posted so that the
        // host can finish its update before connectFailed asks about it.
        if (change != WifiHelpHost::Change::problem) return queueRefresh();
        const auto h = host_.lock();
        if (h && h->hasProblem())
            main_.post([this, life] {
                if (life.lock()) connectFailed();
            });
    });
    queueRefresh();
}

// Merges bursts: the reports made by observe and the call at the end of bind lead to one refresh.
void WifiHelpModel::queueRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    main_.post([this, life = std::weak_ptr<int>(life_)] {
        if (!life.lock()) return;
        // Cleared first, so a change raised during the refresh can queue another.
        refreshQueued_ = false;
        refresh();
    });
}

void WifiHelpModel::refresh() {
    const std::optional<MachineConnection> c = connection();
    if (!c) {
        // Forgotten so that the same target is checked again when it comes back, for instance
        // after a disconnect.
        checkedKey_.reset();
        cancel();
        const auto host = host_.lock();
        if (host && host->connected()) connectWhenReachable_ = false;
        return;
    }
    const std::string k = key(*c);
    // The new key comes from the name our own join learned. Treating it as a new target would
    // restart the check and lose justJoined_, so it is just marked as checked.
    if (learnedKey_ && *learnedKey_ == k) {
        learnedKey_.reset();
        checkedKey_ = k;
        return;
    }
    if (checkedKey_ == k) return;
    justJoined_.reset();
    connectClicked_ = false;
    check(0);
}

void WifiHelpModel::cancel() {
    justJoined_.reset();
    ++token_;
    publish(std::nullopt, false);
}

void WifiHelpModel::connectPressed() {
    // Set before cancel, whose publish runs onChange, and it lets connectFailed explain a later
    // problem.
    connectClicked_ = true;
    cancel();
}

void WifiHelpModel::retryConnect() {
    if (connect_) connect_();
}

// Starts a fresh run and makes the previous one stale. retries is how many more runs may follow if
// this one doesn't reach the machine.
void WifiHelpModel::check(int retries) {
    const std::optional<MachineConnection> c = connection();
    const auto host = host_.lock();
    if (!c || !host) return;
    checkedKey_ = key(*c);
    auto run = std::make_shared<Check>();
    run->token = ++token_;
    run->retries = retries;
    run->connection = *c;
    // Right after a join the connection may still hold the old name, so the joined one wins.
    run->saved = justJoined_.value_or(c->ssid);
    checking_ = true;
    if (onChange) onChange();
    const auto current = stillCurrent(run->token);
    probe(*c, [this, run, current](ProbeAnswer a) {
        if (!current()) return;
        run->answer = a;
        decide(run);
    });
    if (c->wifi == Mode::laserNetwork) {
        host->joiner().currentNetwork([this, run, current](std::optional<std::string> name) {
            if (!current()) return;
            run->currentKnown = true;
            run->current = std::move(name);
            decide(run);
        });
    } else {
        // Set after the probe starts and without calling decide, so the probe's later answer is
        // what moves this run on.
        run->currentKnown = true;
    }
}

void WifiHelpModel::scanThen(std::function<void(Scan)> then) {
    const auto host = host_.lock();
    if (!host || !host->joiner().canScan()) return then(Scan{Scan::Kind::unavailable, {}});
    host->joiner().scan([then = std::move(then)](WifiNetworkJoiner::ScanResult r) {
        if (auto* names = std::get_if<std::vector<std::string>>(&r)) return then(Scan::of(std::move(*names)));
        const bool denied = std::get<WifiJoinError>(r).kind == WifiJoinError::Kind::locationDenied;
        then(Scan{denied ? Scan::Kind::locationDenied : Scan::Kind::unavailable, {}});
    });
}

// Called as each finding arrives; the first call returns while the other is still missing.
void WifiHelpModel::decide(const std::shared_ptr<Check>& run) {
    if (run->token != token_ || !run->answer || !run->currentKnown) return;
    bool scan = false;
    if (run->connection.wifi == Mode::laserNetwork && *run->answer != ProbeAnswer::localNetworkDenied) {
        const std::string current = text::trim(run->current.value_or(""), " \t");
        // A known current network calls for a scan only if it isn't the laser's. With no name,
        // silence calls for one, while an answer suggests the right network already.
        if (!current.empty())
            scan = !WifiHelp::isLaserNetwork(current, run->saved);
        else
            scan = *run->answer == ProbeAnswer::silent;
    }
    if (!scan) return evaluate(run, Scan{});
    const auto current = stillCurrent(run->token);
    scanThen([this, run, current](Scan s) {
        if (current()) evaluate(run, std::move(s));
    });
}

void WifiHelpModel::evaluate(const std::shared_ptr<Check>& run, Scan scan) {
    const auto host = host_.lock();
    if (!host || run->token != token_) return;
    WifiHelp::Inputs in;
    in.mode = run->connection.wifi;
    in.reachable = *run->answer == ProbeAnswer::answered;
    in.current = run->current;
    in.scan = std::move(scan);
    in.saved = run->saved;
    in.address = run->connection.address;
    in.canJoinByPrefix = host->joiner().canJoinByPrefix();
    in.localNetworkDenied = *run->answer == ProbeAnswer::localNetworkDenied;
    WifiHelp::State s = WifiHelp::state(in, settingsWording);
    const bool reachable = s.kind == WifiHelp::State::Kind::reachable;
    // With 3 retries, checks run at 3, 2, 1 and 0, so up to four. Only a reachable result or the
    // last one is published; checking_ stays true in between.
    if (run->retries < 1 || reachable) {
        const bool connectNow = reachable && connectWhenReachable_;
        // Used up by the final result, so one join leads to at most one automatic connect.
        connectWhenReachable_ = false;
        if (connectNow) connectClicked_ = true;
        publish(std::move(s), false);
        if (connectNow && connect_) connect_();
        return;
    }
    const auto current = stillCurrent(run->token);
    main_.after(retryDelay, [this, current, retries = run->retries] {
        if (current()) check(retries - 1);
    });
}

void WifiHelpModel::join(const std::string& shownName) {
    const std::optional<MachineConnection> c = connection();
    const auto host = host_.lock();
    if (!c || !host) return;
    // Makes a running check stale, so its result can't replace the joining state.
    const long long token = ++token_;
    publish(WifiHelp::State{WifiHelp::State::Kind::joining, shownName, {}, {}, {}, false}, false);
    std::string name = shownName;
    constexpr std::string_view ellipsis = "\u2026";
    // A shown name ending in "…" stands for the start of a name. The mark is three bytes in UTF-8,
    // so "Laser_…" shrinks from 9 bytes to 6.
    if (name.size() >= ellipsis.size() && name.compare(name.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
        name.resize(name.size() - ellipsis.size());
    std::weak_ptr<WifiHelpHost> weakHost = host;
    const auto current = stillCurrent(token);
    host->joiner().joinResolving(
        name, c->password,
        [weakHost](const std::string& line) {
            if (auto h = weakHost.lock()) h->appendConsole(line);
        },
        [this, current, shownName, connection = *c](WifiNetworkJoiner::JoinedName result) {
            if (!current()) return;
            if (auto* e = std::get_if<WifiJoinError>(&result)) return joinFailed(shownName, *e);
            const std::string joined = std::get<std::string>(result);
            if (joined != text::trim(connection.ssid, " \t")) {
                MachineConnection learned = connection;
                learned.ssid = joined;
                // Set before learn_, which may change the target; refresh then recognises the new
                // key.
                learnedKey_ = key(learned);
                if (learn_) learn_(joined);
            }
            justJoined_ = joined;
            connectWhenReachable_ = true;
            check(joinRetries);
        });
}

void WifiHelpModel::joinFailed(const std::string& shownName, const WifiJoinError& error) {
    const std::optional<MachineConnection> c = connection();
    const auto host = host_.lock();
    if (!c || !host) return;
    const long long token = ++token_;
    const auto finish = [this, shownName, kind = error.kind, saved = c->ssid](Scan scan) {
        publish(WifiHelp::afterFailedJoin(shownName, kind, scan, saved, std::nullopt, settingsWording), false);
    };
    // A refused password shows that the network was there, so a scan is skipped. Otherwise the
    // scan helps to tell what else is in range.
    if (error.kind != WifiJoinError::Kind::passwordRefused && host->joiner().canScan()) {
        checking_ = true;
        if (onChange) onChange();
        const auto current = stillCurrent(token);
        scanThen([current, finish](Scan s) {
            if (current()) finish(std::move(s));
        });
        return;
    }
    finish(Scan{Scan::Kind::unavailable, {}});
}

// After a failed pick, scans again for that same network, with an empty message because only the
// kind is used. In other states a plain check runs.
void WifiHelpModel::lookAgain() {
    if (state_ && state_->kind == WifiHelp::State::Kind::failedPick)
        return joinFailed(state_->network, WifiJoinError("", std::nullopt, WifiJoinError::Kind::notFound));
    check(0);
}

// Explains a problem only if Connect was pressed and no join is still running. A stored join
// failure is used up here; without one, a new check looks for the cause.
void WifiHelpModel::connectFailed() {
    const auto host = host_.lock();
    if (!connectClicked_ || !connection() || !host || host->joining()) return;
    if (std::optional<WifiHelpHost::JoinFailure> f = host->takeJoinFailure()) return joinFailed(f->ssid, f->error);
    check(0);
}

} // namespace quarn
