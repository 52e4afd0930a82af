#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "FakeGrbl.h"

namespace quarn::fake {

// The fake Grbl behind a pseudo-terminal: a session opens the slave's path as
// a serial port. A thread of its own feeds the fake on the steady clock; the
// banner comes `bootDelay` after the slave is first opened.
class FakeGrblPty {
  public:
    FakeGrblPty(FakeGrbl::Options options, double bootDelay = 0.05);
    ~FakeGrblPty();
    FakeGrblPty(const FakeGrblPty&) = delete;
    FakeGrblPty& operator=(const FakeGrblPty&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }
    // Runs with the fake locked (scripts, observations).
    void with(const std::function<void(FakeGrbl&)>& work);
    // Pulls the cable: the master side closes.
    void unplug();
    double now() const;

  private:
    void loop();

    std::mutex lock_;
    FakeGrbl grbl_;
    std::string path_;
    int master_ = -1;
    int wake_ = -1;
    double bootDelay_;
    double epoch_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quarn::fake
