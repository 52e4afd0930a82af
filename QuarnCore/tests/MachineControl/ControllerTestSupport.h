#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "FakeCardBoard.h"
#include "ScriptedServiceBrowser.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn::controllertest {

// A session that records what the controller asks of it and emits what a test tells it to.
class RecordingSession : public MachineSession {
  public:
    // Holds one handler; setting another replaces it. emit() passes events to whichever is set at
    // that moment.
    void setOnEvent(EventHandler handler) override { handler_ = std::move(handler); }
    EventHandler onEvent() const override { return handler_; }
    // Grbl's capabilities are reported by every session of the rig, including the ones passed in
    // as marlin and buildbotics.
    MachineCapabilities capabilities() const override { return MachineCapabilities::grbl(); }
    void disconnect() override { calls.push_back("disconnect"); }
    void send(const std::string& line) override { calls.push_back("send " + line); }
    // The byte is written as a decimal number, so a feed hold, the character "!", reads "realtime
    // 33".
    void realtime(Grbl::Realtime byte) override { calls.push_back("realtime " + std::to_string(int(byte))); }
    void jog(double, double, double, double) override { calls.push_back("jog"); }
    // Leaves two traces: the bare name in calls, for order among other calls, and the details in
    // jogs. The limits are not recorded.
    void jogPress(const JogDirection& direction, double step, double feed, const JogLimits&) override {
        calls.push_back("jogPress");
        std::ostringstream line;
        line << "press " << direction.description() << " " << step << " " << feed;
        jogs.push_back(line.str());
    }
    // A release without a direction is written as "any", followed by the reason for the stop.
    void jogRelease(const std::optional<JogDirection>& direction, JogStopReason reason) override {
        calls.push_back("jogRelease");
        jogs.push_back("release " + (direction ? direction->description() : std::string("any")) + " " +
                       rawValue(reason));
    }
    // Recorded in jogs only, so renewals don't turn up in tests that compare calls as a whole.
    void jogRenew(const JogDirection& direction) override { jogs.push_back("renew " + direction.description()); }
    // Keeps the lines for later inspection but emits no event. A test has to deliver the Job
    // events that a running machine would send.
    void start(const std::vector<std::string>& job, const std::string& name) override {
        calls.push_back("start " + name + " " + std::to_string(job.size()));
        lastJob = job;
    }
    void setPositionUnits(std::optional<Units> units) override {
        calls.push_back(std::string("units ") + (!units ? "none" : units == Units::inches ? "in" : "mm"));
    }
    void setArcPositionCheck(std::optional<int> before) override {
        calls.push_back("arcCheck " + (before ? std::to_string(*before) : std::string("none")));
    }
    // Only the presence of a lift is noted, not its values.
    void setHoldLift(const std::optional<HoldLift>& lift) override {
        calls.push_back(std::string("holdLift ") + (lift ? "set" : "none"));
    }
    // Kept apart from calls, so an exact list of calls says nothing about line numbers; check this
    // field for them.
    void setLineNumbers(std::vector<int> numbers) override { lineNumbers = std::move(numbers); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void stop() override { calls.push_back("stop"); }
    void use(const std::string& noun) override { calls.push_back("use " + noun); }
    void allowLongSilence(bool allow) override { calls.push_back(std::string("longSilence ") + (allow ? "on" : "off")); }
    // The token returned here is what removeConsoleListener() needs; console() reaches the
    // listeners still registered.
    ConsoleListenerToken addConsoleListener(ConsoleListeners::Callback listener) override {
        return listeners_.add(std::move(listener));
    }
    void removeConsoleListener(const ConsoleListenerToken& token) override { listeners_.remove(token); }

    // As a session does on its own queue.
    void emit(GrblEvent event) const {
        if (handler_) handler_(event);
    }
    void console(ConsoleEntry entry) const { listeners_.emit(entry); }

    std::vector<std::string> calls;
    // Hand jogs with their direction, step, feed and stop reason.
    std::vector<std::string> jogs;
    std::vector<std::string> lastJob;
    std::vector<int> lineNumbers;

  private:
    EventHandler handler_;
    ConsoleListeners listeners_;
};

// Records what the controller asks of the platform's keep-awake activity.
struct FakeKeepAwake : KeepAwakeBackend {
    void begin(const std::string& reason) override { calls.push_back("begin " + reason); }
    void end() override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

// Answers every notification with the outcome a test sets.
struct FakeNotifier : Notifier {
    // The outcome is reported before post() returns, so set it before the controller notifies. The
    // text "no service" is passed along even when the outcome is posted.
    void post(const std::string& body, std::function<void(Outcome, const std::string&)> done) override {
        bodies.push_back(body);
        done(outcome, "no service");
    }
    Outcome outcome = Outcome::posted;
    std::vector<std::string> bodies;
};

// A controller over four recording sessions, a manual main queue and settings in memory.
struct ControllerRig {
    // Without arguments this is an installed laser application with empty settings, its own
    // keep-awake and no network joiner. A shared keep-awake lets several rigs use the same one,
    // and passing false for installedApplication leaves the controller without a notifier.
    explicit ControllerRig(const std::string& noun = "laser",
                           const std::function<void(MemorySettingsStore&)>& seed = {},
                           SharedKeepAwake* sharedAwake = nullptr, bool installedApplication = true,
                           const std::function<std::shared_ptr<WifiNetworkJoiner>(TaskQueue&)>& makeJoiner = {}) {
        // Runs before the controller is made, so that values read during construction are already
        // there.
        if (seed) seed(settings);
        // The services hold pointers to the rig's members and callbacks that capture the rig
        // itself, so a rig must stay where it was built and must not be copied or moved.
        ControllerServices services;
        services.jobLog = [this](const std::string& line) { jobLog.push_back(line); };
        services.background = &background;
        services.macroQueue = &macro;
        services.keepAwake = sharedAwake ? sharedAwake : &keepAwake;
        services.notifier = installedApplication ? &notifier : nullptr;
        services.main = &main;
        services.settings = &settings;
        services.resumeQueue = &resume;
        services.eventLog = [this](const std::string& line) { log.push_back(line); };
        // Read at the time of the call, so a test can plug in or remove devices by changing the
        // list after construction.
        services.serialPorts = [this] { return devices; };
        // The first entry with the same path wins; a path that isn't listed has no known vendor.
        services.usbVendor = [this](const std::string& path) -> std::optional<std::string> {
            for (const auto& [device, vendor] : vendors)
                if (device == path) return vendor;
            return std::nullopt;
        };
        // The connect callbacks only note the request and open nothing. A test that wants a
        // connection has to deliver Connected on the right session afterwards.
        services.connect.grbl = [this](const std::string& path, int baud, GrblFlavor, std::optional<ControllerModel>) {
            connects.push_back("grbl " + path + " " + std::to_string(baud));
        };
        services.connect.relay = [this](const RelayEndpoint& e, const std::string& name, GrblFlavor) {
            connects.push_back("relay " + name + " " + e.host + ":" + std::to_string(e.port));
        };
        // Records how many baud rates would be tried, not which ones.
        services.connect.marlin = [this](const std::vector<int>& bauds, const std::string& path) {
            connects.push_back("marlin " + path + " " + std::to_string(bauds.size()));
        };
        // The third text is left unnamed and isn't recorded, so a test can't check it here.
        services.connect.buildbotics = [this](const std::string& address, const std::string& user,
                                              const std::string&) {
            connects.push_back("buildbotics " + address + " " + user);
        };
        services.connect.wifi = [this](const WifiLinkRequest& request) {
            connects.push_back("wifi " + request.host + ":" + std::to_string(request.port) + " " + request.hint);
            wifiRequests.push_back(request);
        };
        // Built from the rig's main queue, so a joiner that posts its work there advances with
        // deliver(). Without a maker the joiner stays null.
        if (makeJoiner) joiner = makeJoiner(main);
        services.joiner = joiner;
        services.reachable = [this](const std::string& host, std::uint16_t port, double timeout) {
            // Three characters of the timeout are kept: 1.5 becomes "1.500000" and then "1.5".
            // From ten seconds on the decimals are lost, as 10 gives "10.".
            reachChecks.push_back(host + ":" + std::to_string(port) + " " + std::to_string(timeout).substr(0, 3));
            return boardAnswers;
        };
        services.card = &card;
        services.relayServices = &relays;
        services.cardExchange = cardExchange;
        // Comes last, once every service is filled in. The order of the sessions in the list is
        // fixed: local, network, marlin, buildbotics.
        controller = LaserController::make(noun, {local, network, marlin, buildbotics}, services);
    }

    // Emits on a session and delivers on the main queue.
    void deliver(const RecordingSession& from, GrblEvent event) {
        from.emit(std::move(event));
        // Runs what the event put on the main queue, so its effects can be checked as soon as
        // deliver() returns. Work passed on to the resume, background, macro or card queue still
        // waits.
        main.runPending();
    }
    void deliver(GrblEvent event) { deliver(*local, std::move(event)); }

    // The last value is the clock's starting point, which tests see again as the start time of a
    // job.
    ManualTaskQueue main{"com.quarn.main", 100, 700000000};
    ManualTaskQueue resume{"com.quarn.resume"};
    ManualTaskQueue background{"com.quarn.estimate"};
    ManualTaskQueue macro{"com.quarn.macro"};
    ManualTaskQueue card{"com.quarn.card"};
    testing::ScriptedServiceBrowser relays;
    fake::FakeCardBoard cardBoard{{}};
    std::shared_ptr<fake::FakeCardExchange> cardExchange = std::make_shared<fake::FakeCardExchange>(cardBoard);
    FakeKeepAwake awake;
    // Points at the backend declared just above; members are built in order of declaration, so the
    // two must not change places.
    SharedKeepAwake keepAwake{&awake};
    FakeNotifier notifier;
    std::vector<std::string> jobLog;
    MemorySettingsStore settings;
    std::vector<std::string> log;
    std::vector<std::string> connects;
    std::vector<WifiLinkRequest> wifiRequests;
    // The reachability check before joining a laser's own network, answered on the main queue.
    bool boardAnswers = false;
    std::vector<std::string> reachChecks;
    std::shared_ptr<WifiNetworkJoiner> joiner;
    std::vector<std::string> devices;
    std::vector<std::pair<std::string, std::string>> vendors;
    std::shared_ptr<RecordingSession> local = std::make_shared<RecordingSession>();
    std::shared_ptr<RecordingSession> network = std::make_shared<RecordingSession>();
    std::shared_ptr<RecordingSession> marlin = std::make_shared<RecordingSession>();
    std::shared_ptr<RecordingSession> buildbotics = std::make_shared<RecordingSession>();
    // Declared last and therefore released first, while the queues, settings and recorders it
    // points to still exist.
    std::shared_ptr<LaserController> controller;
};

// A controller that reported itself connected and identified.
inline void connectIdentified(ControllerRig& rig, const RecordingSession* from = nullptr) {
    // With no session given, the events come from the local one. The identity is a default one
    // without details.
    const RecordingSession& session = from ? *from : *rig.local;
    rig.deliver(session, {GrblEvent::Connected{}});
    rig.deliver(session, {GrblEvent::Identified{ControllerIdentity{}}});
}

// A laser behind the relay at 10.0.0.9 (the rig's settings name that address), connected.
inline void connectRelay(ControllerRig& rig) {
    auto server = LaserMachine::generic();
    // A machine of kind server is reached through the relay. It is put to use before the port is
    // chosen and connect() is called, so that both act on this machine.
    server.connection.kind = MachineConnection::Kind::server;
    rig.controller->use(server);
    rig.controller->selectPort("tcp:10.0.0.9");
    rig.controller->connect(115200, GrblFlavor::grbl11, std::nullopt, {});
    // The event comes from the network session, as a relay link does. No identity is delivered, so
    // tests start from a relay controller that is connected but not identified.
    rig.deliver(*rig.network, {GrblEvent::Connected{}});
}

inline LaserController::StreamJob streamJob(std::vector<std::string> lines, std::string name = "sign.nc") {
    LaserController::StreamJob job;
    // Must stay ahead of the move below it, which empties the lines the program is built from.
    job.program = StreamProgram(lines, {}, std::nullopt);
    job.lines = std::move(lines);
    job.name = std::move(name);
    return job;
}

// A fresh folder for resume files, removed afterwards.
struct ResumeFolder {
    // Creates the folder as well as naming it, so files can be written straight away. Its lifetime
    // is the object's, so keep the object alive for as long as a controller may still write there.
    ResumeFolder()
        : path(scratchFolder("controller-files")) {
        std::filesystem::create_directories(path);
    }
    ~ResumeFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

} // namespace quarn::controllertest
