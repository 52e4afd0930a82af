/*
 * Keeps the state of one laser connection and announces its changes by topic. Callbacks from the
 * sessions are posted to the main queue and handled there, where they update the shared fields.
 * Several sessions are wired up at once, but connection_ names the active one, which receives the
 * commands and whose console lines are shown. Connection and job changes also decide whether the
 * computer is kept awake.
 */
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/RemoteLaser/LaserServerBrowser.h"

#include "QuarnCore/Links/GrblPortFinder.h"

#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Platform/LogChannel.h"

namespace quarn {

namespace {
constexpr const char* showStatusPollsKey = "console.showStatusPolls";
constexpr const char* piAddressKey = "laser.piAddress";
constexpr const char* usePiKey = "laser.usePi";
} // namespace

// Construction and wiring are separate steps because weak_from_this yields nothing until a
// shared_ptr owns the object. Callbacks installed from the constructor could never lock their
// controller.
std::shared_ptr<LaserController> LaserController::make(std::string noun, ControllerSessions sessions,
                                                       ControllerServices services) {
    std::shared_ptr<LaserController> controller(
        new LaserController(std::move(noun), std::move(sessions), std::move(services)));
    controller->install();
    return controller;
}

LaserController::LaserController(std::string noun, ControllerSessions sessions, ControllerServices services)
    : noun_(std::move(noun)), sessions_(std::move(sessions)), services_(std::move(services)) {
    // The log defaults come first: JobKeepAwake below takes its own copy of jobLog and wouldn't
    // see a later one.
    if (!services_.eventLog) services_.eventLog = &MachineEventLog::note;
    if (!services_.jobLog)
        services_.jobLog = [](const std::string& line) { LogChannel("com.quarn.app", "job").log(line); };
    keepAwake_ = JobKeepAwake(services_.keepAwake, services_.jobLog);
    if (services_.settings) {
        settingsDeclines_ = std::make_unique<LaserSettingsDeclines>(*services_.settings);
        f_.showStatusPolls = services_.settings->boolean(showStatusPollsKey).value_or(false);
        f_.piAddress = services_.settings->string(piAddressKey).value_or("");
        f_.usePi = services_.settings->boolean(usePiKey).value_or(false);
    }
    // The network session is not given the noun here, though install wires its callbacks like the
    // rest.
    for (auto* session : {sessions_.local.get(), sessions_.marlin.get(), sessions_.buildbotics.get()})
        session->use(noun_);
    connection_ = sessions_.local.get();
    joiner_ = services_.joiner;
    if (!joiner_ && services_.main) joiner_ = std::make_shared<NoWifiJoiner>(*services_.main, "computer");
    portFallbacks_ = GrblPortFinder::commonPorts;
}

LaserController::~LaserController() {
    if (tickTimer_) services_.main->cancel(*tickTimer_);
    if (renewTimer_) services_.main->cancel(*renewTimer_);
}

// The callbacks hold the controller weakly, since it owns the sessions that store them and a
// strong reference would form a cycle. They capture the queue pointer itself, so the queue must
// outlive the callbacks.
void LaserController::install() {
    std::weak_ptr<LaserController> weak = weak_from_this();
    TaskQueue* main = services_.main;
    for (const auto& session : {sessions_.local, sessions_.network, sessions_.marlin, sessions_.buildbotics}) {
        session->setOnEvent([weak, main](const GrblEvent& event) {
            main->post([weak, event] {
                if (auto controller = weak.lock()) controller->handle(event);
            });
        });
        // A session whose own listener held it strongly would never be released. Both locks must
        // succeed before delivery, because the session's address is compared there.
        std::weak_ptr<MachineSession> weakSession = session;
        session->addConsoleListener([weak, weakSession, main](const ConsoleEntry& entry) {
            main->post([weak, weakSession, entry] {
                auto controller = weak.lock();
                auto from = weakSession.lock();
                if (controller && from) controller->deliverConsole(from.get(), entry);
            });
        });
    }
    refreshPorts(false);
}

// Only the active session's lines show, judged at delivery: a line still on
// its way from a session switched away from is dropped.
void LaserController::deliverConsole(const MachineSession* from, ConsoleEntry entry) {
    if (from != connection_) return;
    if (entry.isStatusPoll) {
        // A one-time request is used up by the first received status line, not by the poll sent
        // before it. Clearing the flag makes that line an ordinary console entry.
        if (f_.showNextStatus && entry.kind == ConsoleEntry::Kind::received) {
            f_.showNextStatus = false;
            entry.isStatusPoll = false;
        } else if (!f_.showStatusPolls) {
            return;
        }
    }
    f_.console.append(std::move(entry));
    changed(Topic::console);
}

// A pending reset hides any status, and a missing status reads differently before and after
// connecting.
std::string LaserController::state() const {
    if (f_.connected && f_.awaitsReset) return resetNeededState;
    if (!f_.status) return f_.connected ? "Connecting\u2026" : "Not connected";
    return f_.status->baseState();
}

bool LaserController::identifying() const {
    return f_.connected && !f_.remote && !f_.identity && !f_.controllerNotice;
}

// Answers only between connecting and identification, and only while no job is under way.
std::optional<std::string> LaserController::heldBeforeIdentity() const {
    if (!identifying() || !f_.status || f_.jobState != GrblJobState::none) return std::nullopt;
    return ControllerText::heldAtConnect(f_.status->state);
}

// The order matters: a value from heldBeforeIdentity proves that a status exists, so the right
// side may dereference it.
bool LaserController::resumesHeld() const {
    return heldBeforeIdentity() && ControllerText::resumesFrom(f_.status->state);
}

bool LaserController::controllerUnknown() const { return f_.connected && !f_.remote && f_.controllerNotice; }

// Waiting for a reset counts as an alarm even before any status has arrived.
bool LaserController::inAlarm() const {
    return (f_.connected && f_.awaitsReset) || (f_.status && f_.status->baseState() == "Alarm");
}

std::optional<Vec2> LaserController::head() const {
    if (!f_.status || !f_.status->workPosition) return std::nullopt;
    return Vec2{f_.status->workPosition->x, f_.status->workPosition->y};
}

void LaserController::setShowStatusPolls(bool show) {
    f_.showStatusPolls = show;
    if (services_.settings) services_.settings->setValue(showStatusPollsKey, show);
    changed(Topic::console);
}

void LaserController::setUsePi(bool use) {
    f_.usePi = use;
    if (services_.settings) services_.settings->setValue(usePiKey, use);
    if (!use) browseRelays(false);
    refreshPorts(true);
}

void LaserController::setPiAddress(const std::string& address) {
    f_.piAddress = address;
    if (services_.settings) services_.settings->setValue(piAddressKey, address);
    refreshPorts(true);
}

// One timer serves successive holds. It reads the current direction at each tick, so a change of
// direction needs no new timer, and a release shorter than 0.2 s may pass unnoticed by it.
void LaserController::setHeldJog(std::optional<JogDirection> direction) {
    f_.heldJog = direction;
    // While a jog is held the session hears from us every 0.2 s, so a hold whose
    // release is lost stops by itself.
    if (direction && !renewTimer_ && services_.main) {
        std::weak_ptr<LaserController> weak = weak_from_this();
        renewTimer_ = services_.main->every(0.2, [weak] {
            const auto c = weak.lock();
            if (!c) return;
            if (!c->f_.heldJog) {
                // Cancelling alone isn't enough: renewTimer_ must be emptied too, or the next hold
                // would find it set, start no timer and go without renewals.
                c->services_.main->cancel(*c->renewTimer_);
                c->renewTimer_.reset();
                return;
            }
            c->connection_->jogRenew(*c->f_.heldJog);
        });
    }
    changed(Topic::status);
}

// A new command clears the old problem first, then the lines go to the active session in the order
// given.
void LaserController::send(const std::vector<std::string>& lines) {
    f_.problem.reset();
    for (const auto& line : lines) connection_->send(line);
    changed(Topic::connection | Topic::console);
}

// Setting the same problem again announces nothing.
void LaserController::setProblem(std::optional<std::string> problem) {
    if (f_.problem == problem) return;
    f_.problem = std::move(problem);
    changed(Topic::connection);
}

// Announces no topic itself, and neither does setJobState; a caller that needs listeners told must
// call changed.
void LaserController::setConnected(bool connected) {
    const bool was = f_.connected;
    f_.connected = connected;
    if (was != connected) updateKeepAwake();
}

void LaserController::setJobState(GrblJobState state) {
    const auto was = f_.jobState;
    f_.jobState = state;
    if (was != state) updateKeepAwake();
}

// Requires a connection, so losing it ends the hold even if the job state still names a job. This
// must run again when cardBusy changes its answer; repeats cost nothing, as JobKeepAwake ignores
// an unchanged value.
void LaserController::updateKeepAwake() {
    const bool on = f_.connected && (f_.jobState != GrblJobState::none || cardBusy());
    keepAwake_.set(on, "Tavren: a job is running on the " + noun_);
}

void LaserController::note(const std::string& line) const { services_.eventLog(line); }

void LaserController::jobLog(const std::string& line) const { services_.jobLog(line); }

double LaserController::now() const { return services_.main->wallClock(); }

void LaserController::changed(Topics topics) const {
    if (!topics) return;
    if (changed_) changed_(topics);
    if (listeners_.empty()) return;
    // A listener may add or drop listeners.
    const auto listeners = listeners_;
    // Walks the copy, so a listener added during the round waits for the next change. Locking
    // keeps each listener alive through its call and skips those already gone.
    for (const auto& weak : listeners)
        if (const auto listener = weak.lock()) (*listener)(topics);
}

} // namespace quarn
