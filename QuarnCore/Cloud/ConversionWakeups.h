#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// Where waiting conversion polls pause. A pause ends on its timer, when its
// conversion is announced (`wake`), on `wakeAll`, when the live channel goes
// down, or when its token is cancelled: whichever comes first, once.
// Announcements that find nobody waiting are remembered (the latest 16), so
// the next pause for that id ends at once. Every member may be called from
// any thread; no callback runs under the lock.
class ConversionWakeups : public std::enable_shared_from_this<ConversionWakeups> {
public:
    static constexpr std::size_t rememberedIds = 16;
    // While the live channel is connected a pause waits for an announcement,
    // but never longer than this, so a lost announcement costs seconds.
    static constexpr double liveCeilingSeconds = 30;

    // Timers run on `timers`, which outlives the registry.
    static std::shared_ptr<ConversionWakeups> make(TaskQueue& timers);

    // Calls `resume` exactly once, on the thread that ends the pause (at once
    // on this one when it ends before suspending). A negative time is no time.
    void sleep(const std::string& id, double seconds, const CancellationToken& token, std::function<void()> resume);
    void wake(const std::string& id);
    void wakeAll();
    // Going from connected to not wakes every pause, so they poll again.
    void setLiveConnected(bool connected);
    bool liveConnected() const;

private:
    explicit ConversionWakeups(TaskQueue& timers) : timers_(timers) {}

    struct Sleeper {
        std::string id;
        std::function<void()> resume;
        TaskQueue::TimerId timer = 0;
        CancellationToken token;
        CancellationToken::CallbackId onCancel = 0;
        bool cancelHooked = false;
    };
    void resume(std::uint64_t ticket);
    void release(Sleeper& sleeper);

    TaskQueue& timers_;
    mutable std::mutex lock_;
    std::map<std::uint64_t, Sleeper> waiting_;
    std::deque<std::string> early_;
    bool live_ = false;
    std::uint64_t nextTicket_ = 1;
};

} // namespace quarn
