#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Card/CardJob.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/JobRun/Macro.h"
#include "QuarnCore/JobRun/ConsoleLog.h"
#include "QuarnCore/JobRun/JobLineCheck.h"
#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/JobRun/JobResumeStore.h"
#include "QuarnCore/JobRun/TravelCheck.h"
#include "QuarnCore/JobRun/JogPlan.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/JobRun/MacroRunner.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Machine/NetworkController.h"
#include "QuarnCore/Machine/USBDriverStatus.h"
#include "QuarnCore/MachineControl/KeepAwake.h"
#include "QuarnCore/RemoteLaser/RelayEndpoint.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Wifi/WifiJoinError.h"
#include "QuarnCore/Wifi/WifiNetworkJoiner.h"

namespace quarn {

class LaserServerBrowser;
class ServiceBrowser;
struct RouterMachine;
class WifiHelpHost;
template <class P> class MachineLibrary;

// Posts the system notification of a stopped job. Absent (a build not
// installed as the application): nothing is posted.
class Notifier {
  public:
    enum class Outcome { posted, notAllowed, failed };
    virtual ~Notifier() = default;
    // `done` may run on any thread, once; `error` describes a failure.
    virtual void post(const std::string& body, std::function<void(Outcome, const std::string& error)> done) = 0;
};

// The four sessions a controller drives; one of them is active at a time.
struct ControllerSessions {
    std::shared_ptr<MachineSession> local;       // Grbl over USB, TCP or a Wi-Fi board
    std::shared_ptr<MachineSession> network;     // a laser behind the network relay
    std::shared_ptr<MachineSession> marlin;
    std::shared_ptr<MachineSession> buildbotics;
};

// What the application needs to open a Wi-Fi board's link on the Grbl session.
struct WifiLinkRequest {
    std::string host;
    std::uint16_t port = 23;
    // Ends the link's failure messages.
    std::string hint;
    // Replaces the failure when no port answers; none: the link's own wording.
    std::function<std::string(const std::vector<std::uint16_t>& portsTried)> noAnswerMessage;
    std::vector<std::uint16_t> fallbackPorts;
    // Reads the board's settings page (logged); none: the link reads nothing.
    std::function<std::optional<std::string>()> fetchSettings;
    // The link's progress lines.
    std::function<void(const std::string&)> log;
    // Any thread: the board's Telnet port, once found.
    std::function<void(std::uint16_t)> onPortFound;
    int baudRate = 115200;
    GrblFlavor flavor = GrblFlavor::grbl11;
    std::optional<ControllerModel> model;
};

// The one call that starts each session kind; the sessions do the opening on their own queues.
struct ControllerConnectors {
    std::function<void(const std::string& path, int baudRate, GrblFlavor flavor, std::optional<ControllerModel> model)>
        grbl;
    std::function<void(const RelayEndpoint& endpoint, const std::string& name, GrblFlavor flavor)> relay;
    std::function<void(const std::vector<int>& bauds, const std::string& path)> marlin;
    std::function<void(const std::string& address, const std::string& user, const std::string& password)>
        buildbotics;
    // A Wi-Fi board: the application opens a Wi-Fi Grbl link on the Grbl session.
    std::function<void(const WifiLinkRequest&)> wifi;
};

// What a controller needs of the rest of the application.
struct ControllerServices {
    TaskQueue* main = nullptr;
    SettingsStore* settings = nullptr;
    ControllerConnectors connect;
    // The serial devices present now, in the order the system lists them.
    std::function<std::vector<std::string>()> serialPorts;
    // The USB vendor id of a serial device ("1a86"), none when it has no USB parent.
    std::function<std::optional<std::string>(const std::string& path)> usbVendor;
    // The serial queue of the resume record's file work ("com.quarn.resume").
    TaskQueue* resumeQueue = nullptr;
    // The machine event log, called from any thread; the system's by default.
    std::function<void(const std::string&)> eventLog;
    // The "com.quarn.app"/"job" log channel by default.
    std::function<void(const std::string&)> jobLog;
    // Where time estimates of large programs run.
    TaskQueue* background = nullptr;
    // The macro runner's queue ("com.quarn.macro").
    TaskQueue* macroQueue = nullptr;
    // Shared by both controllers, so two running machines hold one activity.
    SharedKeepAwake* keepAwake = nullptr;
    Notifier* notifier = nullptr;
    // Card runs: the board's web client, and the worker queue its blocking
    // requests run on (the background queue when none). No client: no card.
    std::shared_ptr<CardExchange> cardExchange;
    TaskQueue* card = nullptr;
    // Finds laser relays on the network; none: only typed relay addresses.
    ServiceBrowser* relayServices = nullptr;
    // Puts the computer on a machine's own network; none: a joiner that asks the user to join by hand.
    std::shared_ptr<WifiNetworkJoiner> joiner;
    // Where the reachability check before joining waits.
    TaskQueue* wifiQueue = nullptr;
    // Blocks: whether a TCP connection to host and port opens within the time limit (it is closed at once).
    std::function<bool(const std::string& host, std::uint16_t port, double timeout)> reachable;
    // Blocks: the body of a Wi-Fi board's settings page, none without one.
    std::function<std::optional<std::string>(const std::string& host)> fetchBoardSettings;
};

// Everything a controller is made with.
struct ControllerKit {
    ControllerSessions sessions;
    ControllerServices services;
    // The folder whose serial devices come and go ("/dev"); none: nobody watches.
    std::optional<std::string> deviceFolder;
};

// A session for a controller kind this build cannot reach yet: it sends
// nothing, and a connect ends at once with the reason given.
class UnavailableSession : public MachineSession {
  public:
    explicit UnavailableSession(std::string reason) : reason_(std::move(reason)) {}
    void setOnEvent(EventHandler handler) override { handler_ = std::move(handler); }
    EventHandler onEvent() const override { return handler_; }
    MachineCapabilities capabilities() const override { return MachineCapabilities::grbl(); }
    void disconnect() override {}
    void send(const std::string&) override {}
    void realtime(Grbl::Realtime) override {}
    void jog(double, double, double, double) override {}
    void jogPress(const JogDirection&, double, double, const JogLimits&) override {}
    void jogRelease(const std::optional<JogDirection>&, JogStopReason) override {}
    void start(const std::vector<std::string>&, const std::string&) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    // Reports the failed connect as the session's own event.
    void refuseConnect() const {
        if (handler_) handler_(GrblEvent{GrblEvent::Disconnected{reason_}});
    }

  private:
    std::string reason_;
    EventHandler handler_;
};

// The model behind one machine control window: it keeps the machine's
// sessions, connects the right one, and turns their events into the state the
// window shows. Main queue only; sessions reach it by posting there.
class LaserController : public std::enable_shared_from_this<LaserController> {
  public:
    struct WifiTarget {
        std::string name;
        std::string host;
        std::uint16_t port = 23;
        std::string ssid;
        std::string password;
        bool laserNetwork = false;
        bool operator==(const WifiTarget&) const = default;
        std::string portString() const;
    };
    struct ConnectAttempt {
        std::string transport;
        std::string target;
        bool operator==(const ConnectAttempt&) const = default;
    };

    // The confirmation asked before a job that leaves the travel; a refusal has no proceed action.
    struct TravelPrompt {
        Uuid id;
        std::string title;
        std::string message;
        std::function<void()> proceed;
        std::string proceedLabel = "Start Anyway";
        std::string dismissLabel = "OK";
    };
    // The resume state of the running job.
    struct ResumeJob {
        StreamProgram program;
        JobResumeRecord record;
        int preamble = 0;
        double lastSave = 0; // wall clock
    };
    // The report shown after a job stopped on an alarm or a reset.
    struct MachineStopAlert {
        std::string title;
        std::string message;
        double date = 0; // wall clock
        bool operator==(const MachineStopAlert&) const = default;
    };
    // Controller settings that differ from the selected laser profile.
    struct SettingsMismatch {
        Uuid machineID;
        std::string machineName;
        GrblSettings settings;
        std::vector<LaserSettingDifference> differences;
        bool operator==(const SettingsMismatch&) const = default;
    };
    // Whether a job goes to the board's memory card.
    enum class CardChoice { none, useCard, streamOnly };
    // A job on the board's memory card, from its upload to its end.
    struct CardRunState {
        CardRunPhase phase;
        std::string file;
        std::string job;
        std::vector<std::string> lines;
        std::vector<std::string> steps;
        bool learn = false;
        std::int64_t bytes = 0;
        bool startSent = false;
        bool sawRun = false;
        std::optional<double> sdPercent;
        bool sawSDField = false;
        std::optional<double> idleSince; // wall clock
        bool joined = false;
        bool operator==(const CardRunState&) const = default;
    };
    // The line and travel checks of a job's lines, made on any thread from
    // what they read of the controller, so that starting a long job does not
    // read it through on the main thread. A start uses them only while the
    // controller still reads the same, and checks afresh otherwise.
    struct JobChecks {
        struct Inputs {
            JobLineCheck::Dialect dialect = JobLineCheck::Dialect::grbl11;
            std::optional<Vec3> machinePosition, workOffset;
            std::optional<GrblSettings> settings;
            std::optional<bool> homingSetsOrigin;
            std::optional<Vec2> workArea;
            double rapidRate = 0;
            double timeFactor = 1;
            bool operator==(const Inputs&) const = default;
        };
        Inputs inputs;
        JobLineCheck lines;
        TravelReport travel;
        // `numbers`: each line's number in its file, as the start is given them.
        static JobChecks of(const Inputs& inputs, const std::vector<std::string>& lines,
                            const std::vector<int>& numbers = {});
    };

    // One job to stream: `lines` are exactly what is sent, `preamble` set-up
    // lines then the program's lines from `startLine` on.
    struct StreamJob {
        std::vector<std::string> lines;
        StreamProgram program;
        int startLine = 0;
        int preamble = 0;
        std::string name;
        std::vector<std::string> steps;
        bool learn = false;
        bool resumable = false;
        std::function<void()> onStarted;
        // Made beforehand from exactly these lines, or none.
        std::shared_ptr<const JobChecks> checks;
    };

    // The fields the windows read. Everything here changes on the main queue only.
    struct Fields {
        ControllerFamily family = ControllerFamily::grbl;
        std::optional<NetworkController> networkController;
        GrblFlavor flavor = GrblFlavor::grbl11;

        std::vector<std::string> ports;
        std::optional<std::string> port;
        bool connected = false;
        bool remote = false;
        MachineConnection::Kind connectionKind = MachineConnection::Kind::usb;
        std::optional<USBConnectHelp> usbHelp;
        std::optional<ConnectAttempt> connectAttempt;
        std::optional<std::string> problem;
        std::string piAddress;
        bool usePi = false;
        bool preferServer = false;
        bool browsing = false;
        std::vector<std::string> pis;
        std::optional<WifiTarget> wifiTarget;
        std::optional<MachineConnection> wifiConnection;
        bool joining = false;
        bool onLaserNetwork = false;
        // Several laser networks are nearby: the user picks one (`chooseNetwork`).
        std::optional<std::vector<std::string>> networkChoice;

        std::optional<GrblStatus> status;
        std::optional<GrblSettings> settings;
        std::optional<Uuid> settingsMachineID; // the machine in use when `settings` were read
        std::optional<std::string> banner;
        std::optional<ControllerIdentity> identity;
        std::optional<ControllerNotice> controllerNotice;
        bool atProgramPause = false;
        bool atToolChange = false;
        std::optional<JogDirection> heldJog;
        // After a limit alarm the controller reads nothing but a reset (Stop)
        // until its banner comes: no jog, command, unlock or homing can act.
        bool awaitsReset = false;
        // A jog was sent and no Idle report has shown it over yet: the report
        // from before it may still read Idle while Grbl takes no G-code.
        bool jogSettling = false;

        ConsoleLog console;
        bool showStatusPolls = false;
        bool showNextStatus = false;
        CommandHistory history;
        std::optional<std::string> macroRunning;

        std::optional<Uuid> machineID;
        double rapidRate = 6000;
        std::optional<Vec2> workArea;
        JogLimits jogLimits;
        std::optional<HoldLift> holdLift;

        GrblJobState jobState = GrblJobState::none;
        int acknowledged = 0;
        int total = 0;
        std::optional<std::string> jobName;
        std::optional<double> jobStarted; // wall clock, seconds since 2001
        std::optional<std::string> lastResult;
        int finishedCount = 0;
        std::optional<JobProgress> progress;
        std::vector<std::string> stepIDs;
        JobProgressTracker tracker{std::nullopt, 1.0, 0, 0};
        JobRunClock clock;
        bool learnsTime = false;
        std::optional<Uuid> jobMachineID;
        int jobToken = 0;
        bool startedHere = false;
        bool backgroundWarning = false;
        std::optional<TravelPrompt> travelPrompt;
        std::optional<std::string> preflightAccepted; // fingerprint of the program accepted with "Start anyway"
        std::optional<std::string> linesAccepted;     // fingerprint of the job whose line check the user confirmed
        // The resume point (its fingerprint and when it was saved) the user agreed to replace.
        std::optional<std::pair<std::string, double>> replaceAccepted;
        std::optional<JobResumeRecord> resumeRecord;
        std::optional<StreamProgram> resumeProgram;
        // The line the machine was making when the record's run ended, as the
        // resume sheet finds it; none while a run goes or the program is not the record's.
        std::optional<ResumeStop> resumeStop;
        std::optional<ResumeJob> resumeJob;

        std::optional<MachineStopAlert> stopAlert;
        std::optional<SettingsMismatch> settingsMismatch;
        std::optional<std::string> settingsSyncNote;

        std::optional<std::string> cardHost;
        std::uint16_t cardPort = 80;
        int cardToken = 0;
        std::optional<CardPresence> cardPresence;
        std::optional<CardRunState> cardRun;
        bool cardAwaitingStatus = false;
        std::optional<double> cardConnectedAt; // wall clock
    };

    // Set by the application model.
    struct Hooks {
        std::function<void(const std::vector<std::string>&)> onStepsFinished;
        std::function<bool(const Uuid&)> onCurvesRejected;
        std::function<void(const GrblSettings&)> routerSettingsFillIn;
        std::function<void(Units, const std::optional<Uuid>&)> routerUnitsLearned;
        std::function<Units()> displayUnits = [] { return Units::millimeters; };
        std::function<std::optional<LaserMachine>()> settingsProfile;
        std::function<void(const LaserMachine&)> settingsFillIn;
    };

    // Runs once on the first job state other than none after a start.
    using PendingStart = std::function<void()>;

    static std::shared_ptr<LaserController> make(std::string noun, ControllerSessions sessions,
                                                 ControllerServices services);
    static std::shared_ptr<LaserController> make(std::string noun, ControllerKit kit) {
        return make(std::move(noun), std::move(kit.sessions), std::move(kit.services));
    }
    LaserController(const LaserController&) = delete;
    LaserController& operator=(const LaserController&) = delete;
    // Stops the job tick; the sessions are left as they are.
    ~LaserController();

    const std::string& noun() const { return noun_; }
    const Fields& fields() const { return f_; }
    Hooks& hooks() { return hooks_; }
    MachineSession& connection() const { return *connection_; }
    const ControllerSessions& sessions() const { return sessions_; }
    // What a change touched, so a window redraws only what it shows.
    using Topics = std::uint32_t;
    struct Topic {
        static constexpr Topics connection = 1u << 0; // ports, the connection, identity and the problem line
        static constexpr Topics status = 1u << 1;     // status reports and the held jog
        static constexpr Topics console = 1u << 2;
        static constexpr Topics job = 1u << 3; // the running job, its progress, prompts and stop report
        static constexpr Topics resume = 1u << 4;
        static constexpr Topics settings = 1u << 5; // the settings listing against the laser profile
    };
    // Called after anything the windows show may have changed.
    void setOnChange(std::function<void(Topics)> changed) { changed_ = std::move(changed); }
    // Another listener beside the window's, for as long as the token is kept.
    std::shared_ptr<void> addChangeListener(std::function<void(Topics)> listener);

    // Derived values.
    std::string state() const;
    // The state's text while the controller waits for a reset after a limit alarm.
    static constexpr const char* resetNeededState = "Alarm: needs a reset";
    bool identifying() const;
    // Found held at connect, so it can't be identified yet: what to do about it.
    std::optional<std::string> heldBeforeIdentity() const;
    bool resumesHeld() const;
    bool controllerUnknown() const;
    bool inAlarm() const;
    std::optional<Vec2> head() const;
    // The rates and accelerations the controller reported, which every
    // estimate of a job it runs follows; none before it reported them all.
    std::optional<MotionLimits> motionLimits() const;

    void setShowStatusPolls(bool show);
    // Both persist and offer the ports again; switching the relay off forgets the servers found.
    void setUsePi(bool use);
    void setPiAddress(const std::string& address);
    void setHeldJog(std::optional<JogDirection> direction);
    // The one start and end of every hand jog, from an arrow button or a key.
    // Why a jog may not start now, none when it may.
    std::optional<std::string> jogRefusal() const;
    // A refused start is logged and changes nothing else; false then.
    bool startJog(const JogDirection& direction, double step, double feed);
    // Held, settling or reported: G-code sent now would be refused (error 9).
    bool jogUnderWay() const;
    // The words for a command refused, or a line rejected, while a jog finishes.
    static constexpr const char* jogFinishingText =
        "It was still finishing a jog. Wait for the jog to stop, then try again.";
    // No direction ends whatever jog is held.
    void endJog(const std::optional<JogDirection>& direction, JogStopReason reason);
    void setPendingStart(PendingStart start) { pendingStart_ = std::move(start); }
    bool hasPendingStart() const { return static_cast<bool>(pendingStart_); }
    // Lines straight to the active session; the caller decides whether they may go now.
    void send(const std::vector<std::string>& lines);
    // The message the window shows: its buttons clear it before they act.
    void setProblem(std::optional<std::string> problem);

    // Ports and connecting.
    void refreshPorts(bool browse);
    std::optional<std::string> networkPort() const;
    bool canConnect() const;
    std::string portName(const std::string& port) const;
    void selectPort(std::optional<std::string> port);
    void use(const RouterMachine& router);
    void use(const LaserMachine& laser);
    void useFamily(ControllerFamily family, std::optional<NetworkController> controller);
    void use(const MachineConnection& connection, const std::string& name);
    void connect(const RouterMachine& router, std::function<void(const MachineConnection&)> save);
    void connect(int baudRate, GrblFlavor flavor, std::optional<ControllerModel> model,
                 std::function<void(const MachineConnection&)> save);
    void connectMarlin(int baudRate);
    void connectBuildbotics(const NetworkController& controller);
    void resetForConnect();

    // Wi-Fi.
    struct JoinFailure {
        std::string ssid;
        WifiJoinError error;
    };
    WifiNetworkJoiner& joiner() const { return *joiner_; }
    // The last failed join, for the Wi-Fi help, which takes it once.
    std::optional<JoinFailure> takeJoinFailure();
    // The user's pick among `networkChoice`: learned and joined. None closes the choice and joins nothing.
    void chooseNetwork(const std::optional<std::string>& name);
    // The Telnet ports tried after the configured one.
    void setPortFallbacks(std::vector<std::uint16_t> ports) { portFallbacks_ = std::move(ports); }
    static std::string joinFailedMessage(const WifiJoinError& error, const std::string& ssid, const std::string& noun);
    // The Wi-Fi help's view of this controller, made once.
    std::shared_ptr<WifiHelpHost> wifiHelpHost();

    // Jobs. False when refused or waiting for the answer to a travel prompt.
    bool stream(const StreamJob& job);
    // What a job's checks read of the controller now.
    JobChecks::Inputs checkInputs() const;
    bool preflight(const std::vector<std::string>& lines, const std::string& name, std::function<void()> retry);
    void refuseUnidentified(const std::string& what);
    std::optional<bool> homingSetsOrigin() const;
    static std::string fingerprint(const std::vector<std::string>& lines);

    void setResumeStore(std::optional<JobResumeStore> store) { resumeStore_ = std::move(store); }

    // Framing: traces the rectangle with the beam off, then goes to `returnTo`.
    void frame(const Rect2& rectangle, double feed, std::optional<Vec2> returnTo);

    // Timing.
    static double timeFactor(const SettingsStore* settings, const std::optional<Uuid>& machine);
    void refreshProgress();
    // Seconds into the estimate where the reported position puts the machine.
    std::optional<double> executedSeconds() const;

    // Stop reports and stored copies.
    void jobStopped(std::optional<int> alarm);
    void postNotification(const std::string& body);
    void keepJobCopy(const std::vector<std::string>& lines, JobResumeStore::CopyKind kind, const std::string& name);
    void keepJobCopy(std::string bytes, JobResumeStore::CopyKind kind, const std::string& name,
                     std::optional<std::string> file);
    void dismissStopAlert();
    // The travel card's OK.
    void dismissTravelPrompt();
    // The background warning card's OK.
    void dismissBackgroundWarning();

    // Resume records.
    void loadResumeRecord();
    void dismissResume();
    std::optional<JobResumeRecord> resumeOffer() const;
    bool startOver(bool fromCard, std::function<void()> onStarted);
    // The offered resume point may go: a run of another program asks first otherwise.
    void acceptReplacingResume();
    // A run of this program would replace the offered resume point.
    bool replacesResume(const std::vector<std::string>& program, const std::vector<std::string>& steps) const;

    // Console and macros.
    void sendTyped(const std::string& text);
    // The console's Clear.
    void clearConsole();
    // The typed-command recall of the console field.
    std::optional<std::string> previousCommand() { return f_.history.previous(); }
    std::optional<std::string> nextCommand() { return f_.history.next(); }
    // A line of our own shown as received from the machine (join progress).
    void appendReceived(const std::string& line);
    void run(const Macro& macro);

    // Keep-awake.
    void updateKeepAwake();
    bool keepsAwake() const { return keepAwake_.isHolding(); }

    // Settings against the laser profile.
    void compareSettings(const GrblSettings& settings);
    bool acceptLaserSettings(MachineLibrary<LaserMachine>& library);
    void declineLaserSettings();

    // Card runs.
    bool cardBusy() const;
    CardChoice cardChoice() const;
    std::optional<CardBoard> cardBoard() const;
    void checkCard();
    // `textLines`: each line's number in the file it came from, when known.
    // `checks`: made beforehand from exactly these lines and numbers, or none.
    bool runFromCard(const std::vector<std::string>& lines, const std::string& name,
                     const std::vector<std::string>& steps, bool learn, std::function<void()> onStarted,
                     const std::vector<int>& textLines = {}, std::shared_ptr<const JobChecks> checks = nullptr);
    void cancelCardUpload();
    void cardTryAgain();
    void cardStreamInstead();
    void deleteCardFile(const std::string& name);
    bool cardStop();
    // The text shown instead of a lost link's message while the card runs on.
    std::optional<std::string> cardLostContact(const std::string& message) const;

    // Marker vendors of the serial adapters machines ship with.
    static const std::vector<std::string>& usbAdapterVendors();

  private:
    LaserController(std::string noun, ControllerSessions sessions, ControllerServices services);
    void install();
    void deliverConsole(const MachineSession* from, ConsoleEntry entry);
    void handle(const GrblEvent& event);
    void logEvent(const GrblEvent& event);
    void handleJob(const GrblEvent::Job& job);
    void handleLineError(const GrblEvent::LineError& error);
    void handleJobInfo(const GrblEvent::JobInfo& info);
    void note(const std::string& line) const;
    void noteAttempt(const std::string& result);
    void setSettings(std::optional<GrblSettings> settings);
    void setConnected(bool connected);
    void setJobState(GrblJobState state);
    void clearForConnect(GrblFlavor flavor);
    double timeFactor(const std::optional<Uuid>& machine) const;
    double now() const;
    void jobLog(const std::string& line) const;
    void changed(Topics topics) const;
    static Topics topicsOf(const GrblEvent& event);

    // Wi-Fi.
    void connectWifi(const std::string& port, int baudRate, GrblFlavor flavor, std::optional<ControllerModel> model);
    void openWifiLink(const WifiTarget& target, const std::string& host, std::uint16_t port,
                      const std::string& network, int baudRate, GrblFlavor flavor,
                      std::optional<ControllerModel> model);
    void foundPort(std::uint16_t port);
    void joinLaserNetwork(const WifiTarget& target, const std::string& saved,
                          std::function<void(const std::string&)> open);
    void joinNetwork(const WifiTarget& target, const std::string& name, std::function<void(const std::string&)> open);
    void learnNetworkName(const std::string& name);
    void connectionLog(const std::string& transport, const std::string& target, const std::string& result,
                       const std::optional<std::string>& code = std::nullopt) const;

    // Timing of the running job.
    void beginTiming(const std::vector<std::string>& program, const std::vector<std::string>& steps, bool learn,
                     int startLine, int preamble);
    void updateClock();
    void startTicking();
    void finishTiming();
    void endTiming();

    // The running job's resume record.
    long long acknowledgedLine(const ResumeJob& job) const;
    void noteResumeProgress();
    void resumeJobEnded(const std::string& reason);
    void resumeJobFinished();
    void saveResumeRecord(const JobResumeRecord& record);

    bool preflightWith(const std::vector<std::string>& lines, const std::string& name,
                       const std::function<std::function<void()>()>& makeRetry, const JobChecks* checks = nullptr);
    // Starts the job again as it is (none) or with the refused words left out.
    using LinesRetry = std::function<void(const std::vector<std::optional<std::string>>* leftOut)>;
    // What the job's lines ask of the controller, before the travel check.
    bool checkLines(const std::vector<std::string>& lines, const std::vector<int>& numbers, const std::string& name,
                    const std::function<LinesRetry()>& makeRetry, const JobChecks* checks = nullptr);
    JobLineCheck::Dialect lineDialect() const;
    void sendRealtime(Grbl::Realtime command);
    bool busy() const { return f_.jobState != GrblJobState::none || cardBusy(); }
    void consoleError(const std::string& text);

    // Card runs: the runner's reports and the session's events.
    void cardLog(const std::string& line);
    std::function<void(const std::string&)> cardLogFromAnyThread() const;
    TaskQueue& cardQueue() const;
    void setCardRun(std::optional<CardRunState> run);
    void cardPhase(const CardRunPhase& phase, int token);
    void cardUploadEnded(const std::optional<CardJobFailure>& failure, int token);
    void cardObserve(const GrblEvent& event);
    void cardStatus(const GrblStatus& status);
    void cardStarted();
    void refreshCardProgress();
    void cardJoined(std::optional<double> percent, std::optional<std::string> file);
    void cardFinished();
    void cardEnded(const std::string& reason);
    void cardFinishStop();
    void cardEndedWhileAway(const CardRunState& run, const GrblStatus& status);
    bool cardRunShown() const;
    bool cardStartPending() const;

    std::string noun_;
    ControllerSessions sessions_;
    ControllerServices services_;
    MachineSession* connection_ = nullptr;
    long long jogsSent_ = 0; // presses since the connection, matched by the session's settled count
    // A limit alarm's problem, which asks for a reset, and what to say once the reset came.
    std::optional<std::pair<std::string, std::string>> resetAlarmProblem_;
    // The same for the stop card's text.
    std::optional<std::pair<std::string, std::string>> resetStopAlert_;
    Fields f_;
    Hooks hooks_;
    PendingStart pendingStart_;
    // The "job is paused" message of a hold on refused lines, and the lines it names.
    std::optional<std::string> heldProblem_;
    std::vector<GrblEvent::LineError> heldRefusals_;
    void clearHeldProblem();
    static std::vector<int> lineNumbers(const StreamJob& job);
    std::shared_ptr<MacroRunner> macroRunner_;
    std::optional<JobResumeStore> resumeStore_;
    std::optional<TaskQueue::TimerId> tickTimer_;
    // A short job's lines and where it started, for following the machine's
    // position along its moves; empty for a long one.
    std::vector<std::string> followed_;
    std::optional<Vec3> followedStart_;
    std::optional<TaskQueue::TimerId> renewTimer_; // renews the held jog's dead-man
    JobKeepAwake keepAwake_;
    std::unique_ptr<LaserSettingsDeclines> settingsDeclines_;
    std::function<void(const MachineConnection&)> remember_;
    std::unique_ptr<LaserServerBrowser> relayBrowser_;
    void browseRelays(bool on);
    std::shared_ptr<CardCancel> cardCancel_;
    std::function<void()> cardOnStarted_;
    double cardStopBegan_ = 0;
    std::optional<double> cardLastStatusAt_;
    std::function<void(Topics)> changed_;
    std::vector<std::weak_ptr<std::function<void(Topics)>>> listeners_;
    std::shared_ptr<WifiNetworkJoiner> joiner_;
    std::optional<JoinFailure> joinFailure_;
    std::function<void(const std::string&)> pendingChoice_;
    std::vector<std::uint16_t> portFallbacks_;
    std::shared_ptr<WifiHelpHost> wifiHelpHost_;
};

} // namespace quarn
