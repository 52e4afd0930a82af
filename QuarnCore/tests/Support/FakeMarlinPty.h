#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "FakeMarlin.h"

namespace quarn::fake {

// The fake Marlin behind a pseudo-terminal: a session opens the slave's path
// as a serial port. A thread of its own feeds the fake on the steady clock;
// "start" comes `bootDelay` after the slave is first opened.
class FakeMarlinPty {
  public:
    FakeMarlinPty(FakeMarlin::Options options, double bootDelay = 0.05);
    ~FakeMarlinPty();
    FakeMarlinPty(const FakeMarlinPty&) = delete;
    FakeMarlinPty& operator=(const FakeMarlinPty&) = delete;

    const std::string& path() const { return path_; }
    // Runs with the fake locked (observations).
    void with(const std::function<void(FakeMarlin&)>& work);
    // Pulls the cable: the master side closes.
    void unplug();

  private:
    void loop();
    void send(const std::string& bytes);
    double now() const;

    std::mutex lock_;
    FakeMarlin marlin_;
    std::string path_;
    int master_ = -1;
    int wake_ = -1;
    double bootDelay_;
    double epoch_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quarn::fake
