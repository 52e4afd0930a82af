/*
 * Gives all copies of a token one shared state: an atomic flag that is polled without a lock, and
 * a callback table behind a mutex. Raising the flag and adding a callback both happen under that
 * mutex, so a callback is either taken by the first cancel or run at once by the thread
 * registering it, never lost in between.
 */
#include "QuarnCore/Foundation/Cancellation.h"

#include <map>
#include <mutex>
#include <vector>

namespace quarn {

struct CancellationToken::State {
    std::atomic<bool> raised{false};
    std::mutex lock;
    std::map<CallbackId, std::function<void()>> callbacks; // ids grow, so the map keeps registration order
    // Starts at 1, as onCancel returns 0 for a callback it has already run.
    CallbackId nextId = 1;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::map<CallbackId, std::function<void()>> taken;
    {
        const std::lock_guard guard(state_->lock);
        if (state_->raised.exchange(true)) return;
        taken.swap(state_->callbacks);
    }
    // Outside the lock: a callback may cancel other tokens or read this one.
    for (auto& [id, callback] : taken) callback();
}

bool CancellationToken::isCancelled() const { return state_->raised.load(std::memory_order_acquire); }

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) throw CancelledError();
}

CancellationToken::CallbackId CancellationToken::onCancel(std::function<void()> callback) const {
    {
        const std::lock_guard guard(state_->lock);
        if (!state_->raised.load()) {
            const CallbackId id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    // The guard's scope has ended, so the callback can use this token without deadlocking.
    callback();
    return 0;
}

void CancellationToken::removeCallback(CallbackId id) const {
    const std::lock_guard guard(state_->lock);
    state_->callbacks.erase(id);
}

const std::atomic<bool>* CancellationToken::flag() const { return &state_->raised; }

} // namespace quarn
