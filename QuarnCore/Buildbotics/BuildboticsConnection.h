#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/Buildbotics/Buildbotics.h"
#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Platform/WebSocketTransport.h"

namespace quarn {

// Every fixed time of the session, in seconds.
struct BuildboticsTimings {
    double requestTimeout = 5;
    double uploadTimeout = 120; // counted from the last byte the controller took
    double pingInterval = 2;
    double silenceLimit = 10;
    double stopWait = 5;
};

// The machine session of Onefinity and Buildbotics controllers: they run the
// program themselves, so a job is uploaded whole and started, the state comes
// over a WebSocket, and manual lines go out on it. Every public operation
// posts its work on the session's queue and reports through the event handler.
class BuildboticsConnection : public MachineSession, public std::enable_shared_from_this<BuildboticsConnection> {
  public:
    enum class Gate { identifying, open, readOnly };
    using Timings = BuildboticsTimings;

    // Incoming WebSocket messages and frames are capped at this.
    static constexpr std::size_t messageLimit = 4u << 20;

    static std::shared_ptr<BuildboticsConnection> make(TaskQueue& queue, std::shared_ptr<NetworkConnector> network,
                                                       WebSocketFactory sockets, Timings timings = {});
    ~BuildboticsConnection() override;

    void connect(const std::string& address, const std::string& user, const std::string& password);
    void logEvents(std::function<void(const std::string&)> log);

    void setOnEvent(EventHandler handler) override { onEvent_ = std::move(handler); }
    EventHandler onEvent() const override { return onEvent_; }
    MachineCapabilities capabilities() const override { return MachineCapabilities::buildbotics(); }
    void disconnect() override;
    void send(const std::string& line) override;
    void realtime(Grbl::Realtime byte) override;
    using MachineSession::jog;
    void jog(double dx, double dy, double dz, double feed) override;
    void jogPress(const JogDirection& direction, double step, double feed, const JogLimits& limits) override;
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
    BuildboticsAPI api() const { return api_; }
    GrblJobState jobState() const { return jobState_; }

  private:
    using Result = BuildboticsHTTP::Result;
    using Completion = std::function<void(const Result&)>;

    BuildboticsConnection(TaskQueue& queue, std::shared_ptr<NetworkConnector> network, WebSocketFactory sockets,
                          Timings timings);

    void post(std::function<void(BuildboticsConnection&)> work);
    void emit(GrblEvent event);
    void console(const std::string& text, ConsoleEntry::Kind kind, bool poll = false);
    void logEvent(const std::string& text);

    // connecting and identification
    void doConnect(const std::string& address, const std::string& user, const std::string& password);
    void http(const std::string& method, const std::string& path, std::optional<std::string> contentType,
              std::optional<std::string> body, std::optional<double> timeout, Completion completion,
              bool idleTimeout = false);
    void requestConfig(bool afterLogin);
    void loadConfig(const Result& result, bool afterLogin);
    void login(const Result& result);
    void needsLogin(bool refused, const std::optional<std::string>& message = std::nullopt);
    void concludeUnknown(const std::string& reason);
    void identified(const ControllerIdentity& identity);
    void probeDialect(const Result& result);
    void note(const std::string& text);
    void openSocket();
    void received(const std::string& message);
    void startPings();
    void lost(const std::string& reason);
    void close(const std::optional<std::string>& reason, bool notify, const std::optional<std::string>& jobReason);

    // jobs and commands
    void command(const std::string& line);
    void startJob(const std::vector<std::string>& lines);
    void uploaded(const Result& result, long long job, const std::string& file);
    void started(const Result& result, long long job);
    void trackJob();
    void endJob(const std::string& reason);
    void finishJob();
    void mdi(const std::string& line);
    void put(const std::string& label, const std::string& path, std::optional<std::string> body = std::nullopt);
    void refuse(const std::string& what);
    void pauseNow();
    void resumeNow();
    void stopNow();
    void jogNow(double dx, double dy, double dz, double feed);
    bool answeredNotOpen(const std::string& what);
    void emitJob();
    bool jobActive() const { return jobState_ != GrblJobState::none; }

    TaskQueue& queue_;
    std::shared_ptr<NetworkConnector> network_;
    WebSocketFactory sockets_;
    Timings timings_;
    EventHandler onEvent_;
    ConsoleListeners consoleListeners_;

    std::optional<BuildboticsEndpoint> endpoint_;
    std::unique_ptr<WebSocketTransport> socket_;
    std::optional<TaskQueue::TimerId> pingTimer_;
    long long generation_ = 0;
    // The requests in flight, by number, until their completions run.
    std::map<long long, BuildboticsHTTP::Cancel> requests_;
    long long lastRequest_ = 0;
    bool connected_ = false;
    std::string noun_ = "machine";
    std::function<void(const std::string&)> eventLog_;
    std::string user_;
    std::string password_;
    BuildboticsHTTP::Headers authHeaders_;
    Gate gate_ = Gate::identifying;
    std::optional<ControllerIdentity> identity_;
    BuildboticsAPI api_ = BuildboticsAPI::onefinity;
    bool dialectKnown_ = false;
    std::optional<std::string> heard_;
    std::vector<std::string> heldLines_;
    std::optional<std::vector<std::string>> pendingJob_;
    nlohmann::json state_ = nlohmann::json::object();
    bool sawState_ = false;
    std::optional<GrblStatus> lastStatus_;
    std::set<std::string> shownMessages_;
    double lastPong_ = 0;

    GrblJobState jobState_ = GrblJobState::none;
    int jobTotal_ = 0;
    int jobAcknowledged_ = 0;
    std::optional<std::string> jobFile_;
    long long jobSerial_ = 0;             // counts our uploads, so a late reply finds its own job
    std::optional<long long> stoppedJob_; // the last of our jobs a stop was asked for
    bool jobFound_ = false; // a job that was running on the controller when we connected
    bool sawRunning_ = false;
    bool stopRequested_ = false;
    bool pauseRequested_ = false;
    double jobStartedAt_ = 0;
};

} // namespace quarn
