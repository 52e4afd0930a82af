#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/JobRun/JogStream.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Machine/ReportedUnits.h"
#include "QuarnCore/RemoteLaser/RelayEndpoint.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// The session's fixed times, in seconds: it asks for the controller's status
// as often as a Grbl session polls, and a relay silent for as long as a
// Buildbotics controller may be is taken as gone (TCP keep-alive would notice
// a dead peer only after its probes, and never a live one that went quiet).
struct RemoteLaserTimings {
    double pollInterval;
    double silenceLimit;
    static RemoteLaserTimings standard();
};

// The session of a laser whose controller hangs off a relay on the network:
// the relay owns the serial link and streams whole jobs, and the two talk in
// JSON lines over TCP. Every public operation posts its work on the session's
// queue and reports only through the event handler, in order.
class RemoteLaserConnection : public MachineSession, public std::enable_shared_from_this<RemoteLaserConnection> {
  public:
    static constexpr const char* queueLabel = "com.quarn.remote-laser";
    // Bytes of one unfinished message kept before the rest of it is dropped.
    static constexpr std::size_t receiveBound = 1 << 20;
    static constexpr double connectTimeout = 10;

    // Looks a discovered relay up by its instance name; `done` may run on any thread.
    using Resolver = std::function<void(const std::string& name,
                                        std::function<void(std::optional<std::pair<std::string, std::uint16_t>>)> done)>;

    static std::shared_ptr<RemoteLaserConnection> make(TaskQueue& queue, std::shared_ptr<NetworkConnector> network,
                                                       Resolver resolver = {},
                                                       RemoteLaserTimings timings = RemoteLaserTimings::standard());
    ~RemoteLaserConnection() override;

    void connect(const RelayEndpoint& endpoint, const std::string& name, GrblFlavor flavor);
    void logEvents(std::function<void(const std::string&)> log);

    void setOnEvent(EventHandler handler) override;
    EventHandler onEvent() const override { return onEvent_; }
    MachineCapabilities capabilities() const override { return MachineCapabilities::grbl(); }
    void disconnect() override;
    void send(const std::string& line) override;
    void realtime(Grbl::Realtime byte) override;
    using MachineSession::jog;
    void jog(double dx, double dy, double dz, double feed) override;
    void jogPress(const JogDirection& direction, double step, double feed, const JogLimits& limits) override;
    void jogRelease(const std::optional<JogDirection>& direction, JogStopReason reason) override;
    void start(const std::vector<std::string>& job, const std::string& name) override;
    void setPositionUnits(std::optional<Units> units) override;
    void pause() override;
    void resume() override;
    void stop() override;
    ConsoleListenerToken addConsoleListener(ConsoleListeners::Callback listener) override;
    void removeConsoleListener(const ConsoleListenerToken& token) override;

    // Read on the queue (tests).
    const GrblSettings& settings() const { return settings_; }
    const ReportedUnits& units() const { return units_; }
    GrblJobState jobState() const { return jobState_; }
    bool greeted() const { return greeted_; }
    std::size_t unsplitBytes() const { return rx_.size(); }
    const JogStream& jogStream() const { return jogStream_; }

  private:
    RemoteLaserConnection(TaskQueue& queue, std::shared_ptr<NetworkConnector> network, Resolver resolver,
                          RemoteLaserTimings timings);

    void enqueue(std::function<void(RemoteLaserConnection&)> work);
    double now() const { return queue_.uptime(); }
    void emit(GrblEvent event);
    void logEvent(const std::string& line);

    // Connection
    void open(const std::string& host, std::uint16_t port, int attempt);
    void stateChanged(NetworkConnection::State state, const std::optional<NetworkError>& error);
    void receiveMore();
    void received(const std::string& bytes);
    void handle(const std::string& message);
    struct JobMessage;
    void jobProgress(const JobMessage& job);
    void post(std::string bytes, const std::optional<std::string>& cleaned = std::nullopt);
    void postLine(const std::string& line);
    void close(const std::optional<std::string>& reason, bool notify);
    std::string withJobSentence(std::string text) const;
    void startPolling();
    void poll();
    void stopUnanswered();
    std::string stopUnansweredText() const;
    void cancelTimer(std::optional<TaskQueue::TimerId>& timer);

    // Controller lines, units and jogging
    void controller(const std::string& line);
    void status(const GrblStatus& raw);
    void alarm(int code);
    void restarted(const std::string& banner);
    void adoptUnits(const std::optional<Units>& units, const std::string& evidence);
    void askForSettings();
    void jogAnswered(const std::string& line);
    void perform(const JogStream::Actions& actions);

    TaskQueue& queue_;
    std::shared_ptr<NetworkConnector> network_;
    Resolver resolver_;
    RemoteLaserTimings timings_;
    EventHandler onEvent_;
    ConsoleListeners consoleListeners_;
    std::function<void(const std::string&)> eventLog_;

    std::shared_ptr<NetworkConnection> connection_;
    int attempt_ = 0; // moves on with every connect and close
    std::string name_;
    std::string rx_;
    bool discarding_ = false; // past the receive bound: bytes are dropped up to the next line feed
    bool greeted_ = false;
    GrblSettings settings_;
    GrblJobState jobState_ = GrblJobState::none;
    GrblFlavor flavor_ = GrblFlavor::grbl11;
    JogStream jogStream_{JogMode::jogCommand, true};
    std::vector<std::string> jogLines_;
    std::optional<TaskQueue::TimerId> jogTimer_;
    std::optional<Units> learnedUnits_;
    ReportedUnits units_;
    std::vector<std::string> pendingLines_;
    std::vector<std::string> jobLinesSent_;
    bool jobTroubled_ = false;
    double lastHeard_ = 0;                        // uptime of the last byte from the relay
    std::optional<TaskQueue::TimerId> pollTimer_; // while greeted
    std::optional<TaskQueue::TimerId> stopTimer_; // from a stop until the relay ends the job
    // The last counts shown for the job, as they were checked.
    int acknowledged_ = 0;
    int total_ = 0;
};

} // namespace quarn
