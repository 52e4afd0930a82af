/*
 * Holds the state of one Marlin session: what waits to go out, the line in flight and the job
 * being streamed. Typed commands, jogs and the session's own lines wait in commands_, while job
 * lines are taken from job_ at a cursor that a resend request can move back. Every written line
 * carries a Kind that says what it was sent for. The gate decides which requests are taken, and
 * jobState_ together with stopping_ decides which job steps apply.
 */
#pragma once

#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Marlin/Marlin.h"
#include "QuarnCore/Platform/MachineLink.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// Every fixed time of a Marlin session, in seconds.
struct MarlinTimings {
    double pollInterval = 1.0;
    double bootWait = 2.5;
    double startSettle = 0.3;
    double identifyWait = 4.0;
    double silenceLimit = 20.0;
    double longSilenceLimit = 180.0;
    // Wait between the quick stop and the M5, M107 and G90 that follow it. stopping_ stays set
    // throughout, so jogs and further stops are ignored meanwhile.
    double stopSettle = 1.2;
};

// The machine session of Marlin boards over a byte link: one line in flight,
// job lines numbered and checksummed so a damaged one is asked for again.
// Every public operation only posts work on the session's queue; everything
// happens there and is reported through the event handler, in order.
class MarlinConnection : public MachineSession, public std::enable_shared_from_this<MarlinConnection> {
  public:
    // While identifying, typed lines are parked in heldLines_ and jogs are turned away with a
    // problem event. readOnly refuses jogs and passes only lines that MarlinGate::isReadOnly
    // accepts. A stop is acted on only when open.
    enum class Gate { identifying, open, readOnly };
    // jobEnd marks the M400 queued after the last job line is acknowledged, quickStop the M410 of
    // a stop.
    enum class KindTag { command, job, jog, poll, info, jobEnd, quickStop };
    struct Kind {
        KindTag tag = KindTag::command;
        // Set on lines the session adds itself; a stop drops the waiting commands without it and
        // keeps those with it.
        bool quiet = false;            // command
        // Zero-based position in job_.
        int index = 0;                 // job
        // Empty when the line went out plain, without number and checksum, so no resend request
        // can name it.
        std::optional<long long> number; // job
        bool operator==(const Kind&) const = default;
    };
    // Leaves index and number at their defaults, so job lines need a Kind written out in full
    // instead.
    static Kind kindOf(KindTag tag, bool quiet = false) {
        Kind k;
        k.tag = tag;
        k.quiet = quiet;
        return k;
    }
    struct Sent {
        std::string text;
        Kind kind;
        double at = 0;
    };
    struct Queued {
        std::string text;
        Kind kind;
    };
    using Timings = MarlinTimings;
    using LinkFactory = std::function<std::shared_ptr<MachineLink>()>;

    // The count must exceed this, so the sixth request for one line puts a running job on hold.
    static constexpr int maxResendsPerLine = 5;
    static constexpr std::size_t receiveLimit = 4096;

    // The only public way to get a session, so that a shared_ptr owns it and weak_from_this works
    // in delayed work.
    static std::shared_ptr<MarlinConnection> make(TaskQueue& queue, SerialPortFactory serialPorts,
                                                  Timings timings = {});
    ~MarlinConnection() override;

    void connect(const std::string& path, std::optional<int> baud);
    void connect(LinkFactory factory, std::vector<int> bauds);
    void logEvents(std::function<void(const std::string&)> log);

    void setOnEvent(EventHandler handler) override;
    EventHandler onEvent() const override { return onEvent_; }
    MachineCapabilities capabilities() const override { return MachineCapabilities::marlin(); }
    void disconnect() override;
    void send(const std::string& line) override;
    void realtime(Grbl::Realtime byte) override;
    using MachineSession::jog;
    void jog(double dx, double dy, double dz, double feed) override;
    void jogPress(const JogDirection& direction, double step, double feed, const JogLimits& limits) override;
    // Releasing sends nothing, so a jog already queued or sent runs to its end.
    void jogRelease(const std::optional<JogDirection>&, JogStopReason) override {}
    void start(const std::vector<std::string>& job, const std::string& name) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void setWorkPosition(std::optional<double> x, std::optional<double> y, std::optional<double> z) override;
    void home() override;
    void unlock() override;
    void use(const std::string& noun) override;
    ConsoleListenerToken addConsoleListener(ConsoleListeners::Callback listener) override;
    void removeConsoleListener(const ConsoleListenerToken& token) override;

    // Read on the session's queue (tests).
    Gate gate() const { return gate_; }
    bool stopping() const { return stopping_; }
    int attempt() const { return attempt_; }
    GrblJobState jobState() const { return jobState_; }

  private:
    MarlinConnection(TaskQueue& queue, SerialPortFactory serialPorts, Timings timings);

    void post(std::function<void(MarlinConnection&)> work);
    void emit(GrblEvent event);
    void logEvent(const std::string& text);
    void console(const std::string& text, ConsoleEntry::Kind kind, bool poll = false);

    // connection and identification
    void doConnect(LinkFactory factory, std::vector<int> bauds);
    void open();
    void askInfo();
    void booted();
    void noAnswer();
    void infoAnswered();
    void concludeUnknown(const std::string& reason);
    void refuse(const std::string& line);
    ControllerNotice notice(std::optional<std::string> refused) const;
    std::optional<std::string> heardText() const;
    void closeLink(const std::optional<std::string>& reason, bool notify);
    void endJob(const std::string& reason);

    // line engine
    void tick();
    bool watchdog();
    void received(const std::string& bytes);
    void handle(const std::string& line);
    void write(const std::string& text, Kind kind);
    void pump();
    void acknowledged();
    void emitStatus();
    std::string stateText() const;

    // jobs and commands
    void command(const std::string& raw);
    void startJob(const std::vector<std::string>& lines);
    void writeJobLine();
    void acknowledgeJob(int index);
    bool resend(long long n);
    void finished();
    void pauseNow();
    void resumeNow();
    void stopNow();
    void quickStopped();
    void emergencyStop();
    void jogNow(double dx, double dy, double dz, double feed);
    void emitJob(GrblJobState state);
    // Also true while paused, held on an error or stopping, not just while running.
    bool jobActive() const { return jobState_ != GrblJobState::none; }
    bool capability(const std::string& name) const;

    TaskQueue& queue_;
    SerialPortFactory serialPorts_;
    Timings timings_;
    EventHandler onEvent_;
    ConsoleListeners consoleListeners_;
    std::shared_ptr<MachineLink> link_;
    LinkFactory makeLink_;
    std::vector<int> bauds_;
    std::size_t baudIndex_ = 0;
    std::string rx_;
    bool rxOverflow_ = false;
    std::optional<TaskQueue::TimerId> timer_;
    std::string noun_ = "machine";
    std::function<void(const std::string&)> eventLog_;
    Gate gate_ = Gate::identifying;
    bool connectedOnce_ = false;
    bool askedInfo_ = false;
    // Delayed work keeps a copy and gives up if the value has changed by the time it runs.
    int attempt_ = 0;
    std::optional<Marlin::Info> info_;
    // A missing name means the board hasn't reported on it, which startJob treats differently from
    // a reported false.
    std::map<std::string, bool> capabilitiesHeard_;
    std::vector<std::string> heard_;
    std::vector<std::string> heldLines_;
    std::optional<std::vector<std::string>> pendingJob_;
    std::optional<Sent> inFlight_;
    std::deque<Queued> commands_;
    double lastHeard_ = 0;
    // Minus infinity makes any poll interval count as elapsed.
    double lastPoll_ = -std::numeric_limits<double>::infinity();
    bool busyHeard_ = false;
    std::vector<std::string> job_;
    int jobTotal_ = 0; // the job's lines, though a stop cuts `job_` to those sent
    // Index of the next line to write; it moves back on a resend, whereas jobAcknowledged_
    // doesn't.
    int jobCursor_ = 0;
    int jobAcknowledged_ = 0;
    GrblJobState jobState_ = GrblJobState::none;
    long long nextNumber_ = 1;
    // Line number to job index. The two drift apart when a line goes out plain: if the second of
    // three does, N1 is index 0 and N2 is index 2.
    std::map<long long, int> numbered_;
    std::optional<long long> resendFrom_;
    // Keyed by job index and counted over the whole job.
    std::map<int, int> resends_;
    double jobStartedAt_ = 0;
    bool stopping_ = false;
    std::optional<std::string> stopNote_;
    std::optional<Vec3> position_;
    bool alarm_ = false;
};

} // namespace quarn
