#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/JobRun/JogStream.h"
#include "QuarnCore/Machine/ControllerIdentifier.h"
#include "QuarnCore/Machine/GrblModal.h"
#include "QuarnCore/Machine/GrblStreamer.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Machine/ReportedUnits.h"
#include "QuarnCore/Platform/MachineLink.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// Every fixed time of a Grbl session, in seconds.
struct GrblTimings {
    double pollInterval = 0.25;
    double silenceLimit = 3.0;
    double homingSilenceLimit = 60.0;
    std::optional<double> wifiSilenceLimit;
    double unconfirmedReplyWait = 1.5;
    double secondReplyWait = 0.5;
    double arcCheckTimeout = 120.0;
    double identifyLimit = 10.0;
    double settingsFallback = 2.0;
    // Silence this long after the settings queries, over a link whose opening doesn't reset the board, gets one soft reset.
    double silentResetAfter = 2.0;
    double stopDeadline = 1.5;
    double holdReportWait = 1.0; // a pause's feed hold goes once more when no Hold report comes in this time
    double stopLimit = 10.0;   // a stop resets a still-moving machine no later than this
    double recentReport = 0.5; // a report this fresh may keep a stop waiting
    double unansweredPollGap = 1.0;
    double legacyPollGap = 0.23;
    double wifiProgressLogInterval = 10.0;
    double usbProgressLogInterval = 60.0;
    double lostLineAfter = 10.0;
    double recentReply = 2.0;
    double linkUnreliableWindow = 60.0;
    double cardUploadSilenceLimit = 600.0;
};

// The machine session of Grbl-family controllers over one byte link: it
// identifies the controller, polls its status, streams jobs by character
// counting, recovers from refused lines and jogs. Every public operation only
// posts work on the session's queue; everything happens there and is reported
// through the event handler, in order.
class GrblConnection : public MachineSession, public std::enable_shared_from_this<GrblConnection> {
  public:
    enum class Gate { identifying, open, readOnly };

    using Timings = GrblTimings;

    struct Unconfirmed {
        std::string bytes;
        double at = 0;
        std::string line;
        std::optional<int> jobIndex;
        bool mayResend = false;
    };
    struct ReplyWindow {
        int id = 0;
        GrblStreamer::Sent sent;
        std::string first;
        bool retry = false;
    };
    struct ArcCheck {
        int id = 0;
        GrblStreamer::Sent sent;
        std::string reply;
        Vec3 start, end;
        double waitFrom = 0;
        std::optional<Vec3> idleAt;
    };
    struct Settling {
        int id = 0;
        GrblStreamer::Sent sent;
        int code = 0;
        std::string reason;
        bool spinNote = false;
        double waitFrom = 0;
        std::optional<Vec3> idleAt;
    };
    struct RetryDecision {
        enum class Kind { checkArc, hold, retry };
        Kind kind = Kind::retry;
        std::string reason;
        Vec3 start, end;
    };

    static constexpr int maxRetriesPerLine = 3;
    static constexpr int maxRetriesPerJob = 20;
    static constexpr int linkUnreliableRetries = 5;
    static constexpr double arcCheckTolerance = 0.05;
    static constexpr double arcCheckMinSeparation = 0.15;
    static constexpr double replyGapToLog = 1.0;
    static constexpr std::size_t receiveLimit = 4096; // longest reply line kept

    static const char* const stoppedAnsweringReason;
    static const char* const takenOverReason;
    static const char* const fluidNCSettingMessage;
    static const char* const carbideSettingMessage;
    static const char* const linkUnreliableMessage;
    static const char* const arcCheckSpinNote;
    static const char* const liftedNote;
    static const char* const liftedOnlyNote;
    static const char* const liftedByHandNote;
    static const char* const jogPastTravelMessage;
    static const char* const resetReason;
    static std::string resetAwaitedMessage(const std::string& noun);
    static std::string holdNotTakenMessage(const std::string& noun);
    static std::string stoppedAnsweringMessage(const std::string& noun, bool hadJob);
    static std::string takenOverMessage(const std::string& noun, const std::string& channel, bool hadJob);
    static std::string grblHALStoppedMessage(const std::string& noun, int line, const std::string& text,
                                             const std::string& reason);
    static bool saysLifted(const std::string& text);

    static std::shared_ptr<GrblConnection> make(TaskQueue& queue, SerialPortFactory serialPorts = {},
                                                Timings timings = {});
    ~GrblConnection() override;

    // Connection
    void connect(std::shared_ptr<MachineLink> link, int baudRate, GrblFlavor flavor,
                 std::optional<ControllerModel> model = std::nullopt);
    void connect(const std::string& path, int baudRate, GrblFlavor flavor,
                 std::optional<ControllerModel> model = std::nullopt);
    void logEvents(std::function<void(const std::string&)> log);
    void forceStreamCapacity(std::optional<int> capacity);

    // MachineSession
    void setOnEvent(EventHandler handler) override;
    EventHandler onEvent() const override;
    MachineCapabilities capabilities() const override { return MachineCapabilities::grbl(); }
    void disconnect() override;
    void send(const std::string& line) override;
    void realtime(Grbl::Realtime byte) override;
    void jog(double dx, double dy, double dz, double feed) override;
    using MachineSession::jog;
    void jogPress(const JogDirection& direction, double step, double feed, const JogLimits& limits) override;
    void jogRelease(const std::optional<JogDirection>& direction, JogStopReason reason) override;
    void jogRenew(const JogDirection& direction) override;
    // A hold not renewed for this long ends, as if released.
    static constexpr double jogRenewLimit = 0.6;
    void start(const std::vector<std::string>& job, const std::string& name) override;
    void start(const std::vector<std::string>& job);
    void setArcPositionCheck(std::optional<int> before) override;
    void setHoldLift(const std::optional<HoldLift>& lift) override;
    void setLineNumbers(std::vector<int> numbers) override;
    void setPositionUnits(std::optional<Units> units) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void use(const std::string& noun) override;
    void wake(double away) override;
    void allowLongSilence(bool allow) override;
    ConsoleListenerToken addConsoleListener(ConsoleListeners::Callback listener) override;
    void removeConsoleListener(const ConsoleListenerToken& token) override;

    // Read on the session queue only (tests).
    GrblJobState jobState() const { return jobState_; }
    Gate gate() const { return gate_; }
    const GrblStreamer& streamer() const { return streamer_; }
    bool isConnected() const { return port_ != nullptr; }
    double wifiSilence() const { return wifiSilence_; }
    Units assumedUnits() const { return units_.assumed; }
    const std::optional<Vec3>& offset() const { return units_.offset; }
    const std::optional<Vec3>& g54() const { return units_.g54; }
    bool legacyGrbl() const { return legacyGrbl_; }
    bool hasJogTimer() const { return jogTimer_.has_value(); }

  private:
    GrblConnection(TaskQueue& queue, SerialPortFactory serialPorts, Timings timings);

    template <class F> void enqueue(F work);
    void emit(GrblEvent event);
    void logEvent(const std::string& text);
    double now() const { return queue_.uptime(); }

    // Connection and polling
    void doConnect(std::shared_ptr<MachineLink> link, int baudRate, GrblFlavor flavor,
                   std::optional<ControllerModel> model);
    void closePort(const std::optional<std::string>& reason, bool notify);
    void startPolling();
    void poll();
    void armIdentifyLimit(MachineLink* link, double after);
    void pump();
    std::string streamSummary() const;
    void emitJob(GrblJobState state);
    int jobTotal() const { return static_cast<int>(streamer_.job.size()); }

    // Commands and realtime bytes
    void command(const std::string& line);
    void realtimeNow(Grbl::Realtime byte);
    void refuse(const std::string& what);
    std::optional<std::string> settingWriteRefusal(const std::string& line) const;
    bool queriesWait() const;
    // Found in a hold or at its safety door while identifying: Grbl answers
    // "$I" only at rest, so resuming or stopping it is what lets it be known.
    bool heldBeforeIdentity() const;
    bool gatePasses(Grbl::Realtime byte) const;
    void sendSettingsQueries();
    void note(const std::string& text);
    static std::string realtimeName(Grbl::Realtime byte);
    std::optional<ControllerFirmware> firmware() const;

    // Jogging
    void perform(const JogStream::Actions& actions);
    void scheduleJogWake();

    // Running a job
    void doStart(const std::vector<std::string>& job);
    void endJob(const std::string& reason);
    void stopNow(const std::optional<std::string>& reason);
    void finishStop();
    bool stopMayFinish() const;
    void holdArc(const ArcCheck& check, const std::string& why, const std::optional<Vec3>& settledAt);
    void settleFailed(const Settling& settling, const std::string& why);
    void lowerBackIn(int index);
    void resumeFromToolChange();
    void resumeNow();
    void awaitHold();
    void holdUnanswered(int id);
    std::optional<std::string> liftBlocker(const GrblStreamer::Sent& sent) const;
    std::optional<std::string> programCheck(const std::vector<std::string>& job) const;
    int shownNumber(int index) const;
    std::string lineLabel(int index) const;
    GrblEvent::LineError lineError(const GrblStreamer::Sent& sent, int code, const std::string& reason) const;
    bool movesRelyOn(int index) const;

    // Watchdog, stream log, unconfirmed writes
    bool stoppedAnswering();
    void logStreamProgress();
    void unconfirmedWrite(const std::string& bytes, MachineLink* link);
    void checkUnconfirmed();

    // Reply intake
    void received(const std::string& bytes);
    void handle(const std::string& line, long long chunk);
    struct Acknowledged {
        GrblStreamer::Sent sent;
        bool unconfirmed = false;
    };
    std::optional<Acknowledged> acknowledge(const std::string& reply, long long chunk);
    void handleOk(const std::string& reply, long long chunk);
    void afterAcknowledge();
    void openReplyWindow(const GrblStreamer::Sent& sent, const std::string& first, bool retry);
    void secondReply(const std::string& reply, const ReplyWindow& window);
    void logTwoReplies(const GrblStreamer::Sent& sent, const std::string& first, const std::string& second);
    void beginBurst(int code, const GrblStreamer::Sent& after);
    bool absorbBurst(const GrblStreamer::Sent& sent, int code, const std::string& reply);
    void endBurst();
    void checkFinished();

    // Line errors
    void handleError(const std::string& reply, int code, long long chunk);
    RetryDecision decide(const GrblStreamer::Sent& sent, const std::string& reply);
    void countRetry(int index);
    void retry(const GrblStreamer::Sent& sent, const std::string& after, bool logged);
    void holdRejected(const GrblStreamer::Sent& sent, int code, const std::string& reason);
    void holdNow(const GrblStreamer::Sent& sent, int code, const std::string& reason);
    void stopOnLostSettings(const GrblStreamer::Sent& sent, int code, const std::string& text,
                            const std::string& settings);
    void holdForDecision(const GrblStreamer::Sent& sent, const std::string& reply, const std::string& reason);
    void beginArcCheck(const GrblStreamer::Sent& sent, const std::string& reply, const Vec3& start, const Vec3& end);
    void checkArc(const GrblStatus& status);
    void decideArc(const ArcCheck& check, const Vec3& at);
    void restartArcWait(const std::string& reply);
    void beginSettling(const GrblStreamer::Sent& sent, int code, const std::string& reason, bool spinNote);
    void checkSettling(const GrblStatus& status);
    void liftOrHold(const GrblStreamer::Sent& sent, int code, const std::string& reason, bool spinNote,
                    const Vec3& at);
    std::vector<double> readings() const;

    // Units and identification
    Units reportUnits() const;
    void noteUnits(const GrblStatus& raw);
    void noteUnitsAtJobEnd();
    void adoptUnits(std::optional<Units> units, const std::string& evidence);
    void identifyFromStatus(const std::string& line);
    void infoReplyEnded();
    void identified(const ControllerIdentity& identity);
    void noteLegacy();
    void concludeUnknown(const std::string& reason);

    // Status, messages, resets
    void handleStatus(const std::string& line, const GrblStatus& raw);
    void noteProgramPause(const GrblStatus& status);
    void noteToolChange(const GrblStatus& status);
    void handleAlarm(int code);
    void handleWelcome(const std::string& line);
    void handleSetting(int number, const std::string& value);
    void handleMessage(const std::string& line);
    void readOptions(const std::string& line);
    void takenOver(const std::string& channel, const std::string& line);
    void sendWaitingQueries();
    bool askSettingsAgain(const std::string& reply);
    void resetSilentController();
    static bool writesOffsets(const std::string& upper);
    // Asks again for what a line sent by hand changed, once it is taken.
    void rereadAfter(const GrblStreamer::Sent& sent);

    TaskQueue& queue_;
    SerialPortFactory serialPorts_;
    Timings timings_;
    EventHandler onEvent_;
    ConsoleListeners consoleListeners_;
    std::function<void(const std::string&)> eventLog_;

    std::shared_ptr<MachineLink> port_;
    GrblStreamer streamer_{127};
    std::string rx_;
    std::optional<TaskQueue::TimerId> timer_;
    GrblSettings settings_;
    std::string lastState_;
    std::string lastFullState_;
    GrblJobState jobState_ = GrblJobState::none;
    std::optional<double> stopDeadline_;
    double stopBegan_ = 0;
    bool quietStop_ = false; // a stop without a job waits for the machine
    bool holdWritten_ = false; // "!" went out and no "~" or reset since: a stop sends it once
    bool resumeAtHoldEnd_ = false; // Resume came while the hold still decelerated, when Grbl ignores "~"
    bool holdAwaited_ = false;     // a pause's "!" went out and no Hold report came yet
    bool holdResent_ = false;
    int holdWaits_ = 0;
    std::optional<Vec3> lastHoldAt_;
    bool holdStill_ = false;  // two plain "Hold" reports at one place
    bool holdMoving_ = false; // a plain "Hold" report at a new place
    bool sawWelcome_ = false;
    bool lastWasWelcome_ = false; // nothing came after the last banner
    // The controller waits for a reset and answers nothing meanwhile: Grbl after a
    // limit alarm. Kept over a new connection, whose silence it then explains.
    bool resetAwaited_ = false;
    bool resetAwaitedNoted_ = false;
    bool resetAwaitedTold_ = false; // its problem was raised
    bool settingsAsked_ = false;
    bool settingsWaiting_ = false;
    bool offsetsWaiting_ = false;
    GrblFlavor flavor_ = GrblFlavor::grbl11;
    bool legacyGrbl_ = false;
    bool saysGrbl11_ = false;
    ControllerIdentifier identifier_{GrblFlavor::grbl11, std::nullopt};
    Gate gate_ = Gate::identifying;
    std::vector<std::string> heldMotion_;
    bool identifyQueriesDone_ = false;
    bool atToolChange_ = false;
    bool resumedFromToolChange_ = false;
    int burstLeft_ = 0, burstCode_ = 0, burstAbsorbed_ = 0;
    std::optional<std::string> stopReason_;
    ReportedUnits units_;
    std::optional<Units> learnedUnits_;
    bool jobTroubled_ = false;
    double pollInterval_;
    std::optional<int> capacityOverride_;
    int quietInfo_ = 0;
    // "$$" queries of the session's own still unanswered, and how often since the
    // connection or the last reset they were asked again after the controller refused them.
    int quietSettings_ = 0;
    int settingsRefusals_ = 0;
    std::string noun_ = "laser";
    double silence_, homingSilence_, wifiSilence_;
    double lastHeard_ = 0;
    bool longSilence_ = false;
    bool wireless_ = false;
    double openedAt_ = 0;
    long long bytesIn_ = 0, bytesOut_ = 0;
    double lastAck_ = 0;
    double lastProgressLog_ = 0;
    double jobStartedAt_ = 0;
    bool stallReported_ = false;
    std::optional<std::string> stallProblem_; // shown until an "ok" answers it
    std::optional<double> idleSince_;         // first "Idle" report since the last "Run" or "ok"
    JogStream jogStream_{JogMode::jogCommand, true};
    std::optional<TaskQueue::TimerId> jogTimer_;
    std::optional<TaskQueue::TimerId> deadMan_;
    double jogRenewed_ = 0;
    void armDeadMan();
    std::optional<double> jogWake_;
    long long jogsTaken_ = 0, jogsSettled_ = 0; // presses since the connection, and those an Idle report has shown over
    double lastStatusPoll_ = -std::numeric_limits<double>::infinity();
    std::optional<Unconfirmed> unconfirmed_;
    struct Resent {
        std::string line;
        std::optional<int> jobIndex;
    };
    std::optional<Resent> resentLine_;
    std::optional<double> extraReplyUntil_;
    std::optional<ReplyWindow> replyWindow_;
    int replyWindows_ = 0;
    struct LastReply {
        GrblStreamer::Sent sent;
        std::string reply;
        double at = 0;
    };
    std::optional<LastReply> lastReply_;
    std::optional<ArcCheck> arcCheck_;
    int arcChecks_ = 0;
    std::optional<int> pendingArcCheckBefore_, jobArcCheckBefore_;
    std::optional<HoldLift> pendingHoldLift_, jobHoldLift_;
    std::vector<int> pendingLineNumbers_, jobLineNumbers_;
    std::optional<Settling> settling_;
    int settlings_ = 0;
    std::optional<int> liftedNext_;
    std::optional<Vec3> lastWorkPosition_;
    std::map<int, int> lineRetries_;
    int jobRetries_ = 0;
    std::vector<double> retryTimes_;
    double lastStatusAt_ = 0;
    long long rxChunk_ = 0, rxLineChunk_ = 0;
    long long rxDropping_ = 0; // bytes so far of an over-long line being passed over, 0 when none
    bool resumedFromProgramPause_ = false;
    bool laterLinesInController_ = false; // while an error is handled
};

} // namespace quarn
