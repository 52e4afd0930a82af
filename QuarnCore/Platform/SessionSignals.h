#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace quarn {

// What the desktop session tells the application about itself.
enum class SessionEvent { becameActive, resignedActive, screenLocked, screenUnlocked, woke };

// The desktop session's signals. Handlers run on the main thread.
class SessionSignals {
  public:
    using Handler = std::function<void(SessionEvent)>;
    using Watch = std::uint64_t;

    virtual ~SessionSignals() = default;
    virtual Watch watch(Handler handler) = 0;
    virtual void unwatch(Watch watch) = 0;
    // True while the application is hidden or no main window of it is visible and not minimised.
    virtual bool windowsAway() const = 0;
};

// Signals sent by hand, for tests.
class ManualSessionSignals final : public SessionSignals {
  public:
    Watch watch(Handler handler) override {
        handlers_[next_] = std::move(handler);
        return next_++;
    }
    void unwatch(Watch watch) override { handlers_.erase(watch); }
    bool windowsAway() const override { return away; }

    void send(SessionEvent event) {
        auto handlers = handlers_;
        for (auto& [id, handler] : handlers) handler(event);
    }
    std::size_t watchers() const { return handlers_.size(); }

    bool away = false;

  private:
    std::map<Watch, Handler> handlers_;
    Watch next_ = 1;
};

} // namespace quarn
