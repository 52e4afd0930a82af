#pragma once

#include <mutex>

#include "QuarnPlatform/Wifi/NetworkManagerRadio.h"

namespace quarn::testing {

// A clock that moves only when slept on, so NetworkManager's limits pass at once.
class SleepingClock final : public NetworkManagerTiming::Clock {
  public:
    double now() override {
        std::lock_guard lock(mutex_);
        return t_;
    }
    void sleep(double seconds) override {
        std::lock_guard lock(mutex_);
        t_ += seconds;
    }

  private:
    std::mutex mutex_;
    double t_ = 1000;
};

} // namespace quarn::testing
