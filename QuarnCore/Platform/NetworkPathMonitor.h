#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// What the network looks like right now.
struct NetworkPathStatus {
    bool satisfied = true;
    // The kinds of interface the path uses, in the order the system lists them.
    std::vector<std::string> interfaces;
    bool operator==(const NetworkPathStatus&) const = default;
};

// Watches the network path. Handlers run on the main thread.
class NetworkPathMonitor {
  public:
    using Handler = std::function<void(const NetworkPathStatus&)>;
    using Watch = std::uint64_t;

    virtual ~NetworkPathMonitor() = default;
    // The handler gets the current path at once when one is known, then every new one.
    virtual Watch watch(Handler handler) = 0;
    virtual void unwatch(Watch watch) = 0;
};

// A path set by hand: tests, and runs without a monitor.
class ManualNetworkPathMonitor final : public NetworkPathMonitor {
  public:
    ManualNetworkPathMonitor() = default;
    explicit ManualNetworkPathMonitor(NetworkPathStatus status) : current_(std::move(status)) {}

    Watch watch(Handler handler) override {
        const Watch id = next_++;
        handlers_[id] = std::move(handler);
        if (current_) handlers_[id](*current_);
        return id;
    }
    void unwatch(Watch watch) override { handlers_.erase(watch); }

    void set(NetworkPathStatus status) {
        current_ = std::move(status);
        auto handlers = handlers_;
        for (auto& [id, handler] : handlers) handler(*current_);
    }
    std::size_t watchers() const { return handlers_.size(); }

  private:
    std::optional<NetworkPathStatus> current_;
    std::map<Watch, Handler> handlers_;
    Watch next_ = 1;
};

} // namespace quarn
