/*
 * Keeps callbacks under random tokens and passes each emitted entry to the registered ones, in no
 * fixed order.
 */
#include "QuarnCore/JobRun/ConsoleListeners.h"

#include <vector>

namespace quarn {

ConsoleListenerToken ConsoleListeners::add(Callback callback) {
    const ConsoleListenerToken token{Uuid::random()};
    std::lock_guard guard(lock_);
    listeners_[token.id] = std::move(callback);
    return token;
}

void ConsoleListeners::remove(const ConsoleListenerToken& token) {
    std::lock_guard guard(lock_);
    listeners_.erase(token.id);
}

void ConsoleListeners::emit(const ConsoleEntry& entry) const {
    // Copied under the lock and called after its release, so a listener removed in the meantime
    // may still receive this entry.
    std::vector<Callback> callbacks;
    {
        std::lock_guard guard(lock_);
        callbacks.reserve(listeners_.size());
        for (const auto& [id, callback] : listeners_)
            callbacks.push_back(callback);
    }
    for (const Callback& callback : callbacks)
        callback(entry);
}

} // namespace quarn
