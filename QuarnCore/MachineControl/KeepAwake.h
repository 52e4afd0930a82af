#pragma once

#include <algorithm>
#include <functional>
#include <string>

namespace quarn {

// The platform's way to keep the computer from idle sleep while held.
class KeepAwakeBackend {
  public:
    virtual ~KeepAwakeBackend() = default;
    virtual void begin(const std::string& reason) = 0;
    virtual void end() = 0;
};

// One activity for the whole process, held while any controller holds it.
class SharedKeepAwake {
  public:
    explicit SharedKeepAwake(KeepAwakeBackend* backend) : backend_(backend) {}

    void hold(bool on, const std::string& reason);
    int holders() const { return holders_; }
    bool active() const { return active_; }

  private:
    KeepAwakeBackend* backend_;
    int holders_ = 0;
    bool active_ = false;
};

// One controller's share of the activity.
class JobKeepAwake {
  public:
    using Log = std::function<void(const std::string&)>;
    JobKeepAwake() = default;
    JobKeepAwake(SharedKeepAwake* shared, Log log) : shared_(shared), log_(std::move(log)) {}

    // Repeating the current value does nothing.
    void set(bool on, const std::string& reason);
    bool isHolding() const { return holding_; }

  private:
    SharedKeepAwake* shared_ = nullptr;
    Log log_;
    bool holding_ = false;
};

} // namespace quarn
