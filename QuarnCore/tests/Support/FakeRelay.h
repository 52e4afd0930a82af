#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeGrbl.h"

namespace quarn::fake {

// A laser relay of our own on 127.0.0.1 (an ephemeral port): JSON lines to one
// client at a time, with a fake Grbl behind it as the laser's controller. It
// streams a job to the controller one acknowledged line at a time, and the job
// carries on when the client goes away.
class FakeRelay {
  public:
    enum class Framing { whole, packed, split }; // a message a segment, several in one, one over several

    explicit FakeRelay(FakeGrbl::Options grbl = {});
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_; }

    void setFraming(Framing framing);
    // Sends these bytes as they are (garbage, an over-long line).
    void sendRaw(const std::string& bytes);
    void setSilent(bool silent);
    void detachLaser(const std::optional<std::string>& reason = std::nullopt);
    // Runs with the fake locked.
    void with(const std::function<void(FakeGrbl&)>& work);
    bool jobRunning();
    // Holds the job before this many lines, so a test can reconnect while it
    // still runs however slow the machine is; nullopt lets it go on.
    void holdJobAt(std::optional<std::size_t> lines);
    std::size_t jobAcknowledged();
    // Waits until the job has `lines` lines acknowledged; false after `seconds`.
    bool waitForJobAcknowledged(std::size_t lines, double seconds);
    std::vector<std::string> jobLinesWritten(); // job lines the controller received, in order

  private:
    struct Job {
        std::string name;
        std::vector<std::string> lines;
        std::size_t next = 0; // the next line to write
        std::size_t acknowledged = 0;
        double started = 0;
        bool paused = false;
    };
    struct Written {
        std::string line;
        bool fromJob = false;
    };

    void loop();
    double now() const;
    void message(const std::string& json, double t);
    void controllerLine(const std::string& line, double t);
    void writeLine(const std::string& line, bool fromJob, double t);
    void pumpJob(double t);
    void reportJob(const char* state, double t);
    void emit(const std::string& json);
    void flush();

    std::mutex lock_;
    std::condition_variable acknowledgedMore_;
    FakeGrbl grbl_;
    std::string fromGrbl_;
    std::deque<Written> awaiting_; // lines written, oldest first, waiting for ok or error
    std::optional<Job> job_;
    std::vector<std::string> jobWritten_;
    std::string banner_;
    std::string lastStatus_;
    bool laser_ = true;
    bool silent_ = false;
    std::optional<std::size_t> holdAt_;
    Framing framing_ = Framing::whole;
    std::vector<std::string> outbox_;
    int client_ = -1;
    int listener_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    double epoch_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quarn::fake
