#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "FakeGrbl.h"

namespace quarn::fake {

// The fake Grbl behind a TCP listener on 127.0.0.1 (an ephemeral port unless
// one is asked for), as a
// Wi-Fi board's Telnet console. One client at a time; a thread of its own
// feeds the fake on the steady clock, and every reply can be held back by
// `replyDelay` to stand in for a radio link.
class FakeGrblTcp {
  public:
    struct Options {
        FakeGrbl::Options grbl;
        double replyDelay = 0;
        bool boots = true; // the banner after a client connects
        double bootDelay = 0.05;
        std::uint16_t port = 0; // 0: an ephemeral one
    };

    explicit FakeGrblTcp(Options options);
    ~FakeGrblTcp();
    FakeGrblTcp(const FakeGrblTcp&) = delete;
    FakeGrblTcp& operator=(const FakeGrblTcp&) = delete;

    bool listening() const { return listener_ >= 0; }
    std::uint16_t port() const { return port_; }
    // Runs with the fake locked (scripts, observations).
    void with(const std::function<void(FakeGrbl&)>& work);
    int connections() const { return connections_; }
    double now() const;

  private:
    void loop();
    void flush(int client, double t);

    Options options_;
    std::mutex lock_;
    FakeGrbl grbl_;
    std::deque<std::pair<double, std::string>> outgoing_;
    int listener_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    double epoch_;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quarn::fake
