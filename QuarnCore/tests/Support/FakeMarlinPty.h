#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FakeMarlin.h"

namespace quarn::fake {

// The fake Marlin behind a pseudo-terminal: a session opens the slave's path
// as a serial port. A thread of its own feeds the fake on the steady clock;
// "start" comes `bootDelay` after the slave is first opened. A `byteTime`
// above zero paces both directions like a serial wire (10 bits a byte).
class FakeMarlinPty {
  public:
    FakeMarlinPty(FakeMarlin::Options options, double bootDelay = 0.05, double byteTime = 0);
    ~FakeMarlinPty();
    FakeMarlinPty(const FakeMarlinPty&) = delete;
    FakeMarlinPty& operator=(const FakeMarlinPty&) = delete;

    const std::string& path() const { return path_; }
    // Runs with the fake locked (observations).
    void with(const std::function<void(FakeMarlin&)>& work);
    // Pulls the cable: the master side closes.
    void unplug();
    // Seconds from an "ok" leaving the board to the host's next byte arriving,
    // one sample per answered line.
    std::vector<double> turnarounds();
    // CPU seconds the board's own thread has used.
    double boardCpu() const { return boardCpu_.load(); }

  private:
    void loop();
    void send(const std::string& bytes);
    void pace(const std::string& bytes, double now);
    std::optional<double> nextDue() const;
    void flushDue(double now);
    double now() const;

    std::mutex lock_;
    FakeMarlin marlin_;
    std::string path_;
    int master_ = -1;
    int wake_ = -1;
    double bootDelay_;
    double byteTime_;
    double epoch_;
    // Paced bytes with the time each has fully crossed the wire.
    std::deque<std::pair<double, char>> inbound_, outbound_;
    double inboundFree_ = 0, outboundFree_ = 0;
    std::optional<double> okSentAt_;
    std::vector<double> turnarounds_;
    std::atomic<double> boardCpu_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quarn::fake
