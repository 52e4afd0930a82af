/*
 * Holds paused conversion polls and resumes each of them once. sleep lists a pause under a ticket
 * and then starts its timer and cancel hook; resume, wake and wakeAll take entries out of the map
 * under the lock. Whoever removes an entry is the one who calls its callback, which is why rival
 * endings can't both run it. Callbacks run after the lock is released, so they may call back into
 * the registry.
 */
#include "QuarnCore/Cloud/ConversionWakeups.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quarn {

std::shared_ptr<ConversionWakeups> ConversionWakeups::make(TaskQueue& timers) {
    return std::shared_ptr<ConversionWakeups>(new ConversionWakeups(timers));
}

void ConversionWakeups::sleep(const std::string& id, double seconds, const CancellationToken& token,
                              std::function<void()> resume) {
    bool liveAtStart = false;
    std::uint64_t ticket = 0;
    {
        const std::lock_guard guard(lock_);
        liveAtStart = live_;
        ticket = nextTicket_++;
    }
    bool now = false;
    {
        const std::lock_guard guard(lock_);
        const auto known = std::find(early_.begin(), early_.end(), id);
        if (known != early_.end()) {
            // A remembered announcement is used up by the first pause that finds it.
            early_.erase(known);
            now = true;
        } else if (token.isCancelled() || (liveAtStart && !live_)) {
            // Cancelled already, or the channel fell while this pause meant to wait for it.
            now = true;
        } else {
            waiting_.emplace(ticket, Sleeper{id, std::move(resume), 0, token});
        }
    }
    if (now) {
        resume();
        return;
    }
    // The timer and the cancel hook start only once the pause is listed, so
    // neither can ring before there is something to end.
    const std::weak_ptr<ConversionWakeups> weak = weak_from_this();
    // The weak pointer keeps a pending timer from holding the registry alive, and resume ignores a
    // ticket whose pause is already over.
    const auto ring = [weak, ticket] {
        if (const auto self = weak.lock()) self->resume(ticket);
    };
    // While live, the ceiling replaces the requested time: 5 s becomes 30 s. Otherwise -1 becomes
    // 0.
    const TaskQueue::TimerId timer =
        timers_.after(liveAtStart ? liveCeilingSeconds : std::max(seconds, 0.0), ring);
    const auto hook = token.onCancel(ring);
    const std::lock_guard guard(lock_);
    // The pause may have ended before its timer and hook were recorded. Its release then had
    // neither to undo, so both are undone below.
    const auto it = waiting_.find(ticket);
    if (it != waiting_.end()) {
        it->second.timer = timer;
        it->second.onCancel = hook;
        it->second.cancelHooked = hook != 0;
        return;
    }
    timers_.cancel(timer);
    if (hook != 0) token.removeCallback(hook);
}

// Expects a sleeper already taken out of the map, and must run without the lock because it calls
// the callback.
void ConversionWakeups::release(Sleeper& sleeper) {
    if (sleeper.timer != 0) timers_.cancel(sleeper.timer);
    if (sleeper.cancelHooked) sleeper.token.removeCallback(sleeper.onCancel);
    sleeper.resume();
}

void ConversionWakeups::resume(std::uint64_t ticket) {
    std::optional<Sleeper> found;
    {
        const std::lock_guard guard(lock_);
        const auto it = waiting_.find(ticket);
        if (it == waiting_.end()) return;
        found = std::move(it->second);
        waiting_.erase(it);
    }
    release(*found);
}

void ConversionWakeups::wake(const std::string& id) {
    std::vector<Sleeper> woken;
    {
        const std::lock_guard guard(lock_);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->second.id == id) {
                woken.push_back(std::move(it->second));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
        if (woken.empty()) {
            // The oldest id goes first, so the list stays within its limit.
            if (early_.size() >= rememberedIds) early_.pop_front();
            early_.push_back(id);
        }
    }
    for (auto& sleeper : woken) release(sleeper);
}

void ConversionWakeups::wakeAll() {
    std::vector<Sleeper> woken;
    {
        const std::lock_guard guard(lock_);
        for (auto& [ticket, sleeper] : waiting_) woken.push_back(std::move(sleeper));
        waiting_.clear();
    }
    for (auto& sleeper : woken) release(sleeper);
}

void ConversionWakeups::setLiveConnected(bool connected) {
    bool wasLive = false;
    {
        const std::lock_guard guard(lock_);
        wasLive = live_;
        live_ = connected;
    }
    if (wasLive && !connected) wakeAll();
}

bool ConversionWakeups::liveConnected() const {
    const std::lock_guard guard(lock_);
    return live_;
}

} // namespace quarn
