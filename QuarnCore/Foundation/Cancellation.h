#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "QuarnCore/Foundation/Error.h"

namespace quarn {

// Thrown by long computations that poll a cancellation flag and find it raised.
// Callers that raised the flag drop the result, so the text is seldom shown.
class CancelledError : public Error {
public:
    CancelledError() : Error("The operation was cancelled.") {}
};

// A cancellation flag shared by every copy of the token, safe on any thread.
// Cancelled work ends with CancelledError.
class CancellationToken {
public:
    using CallbackId = std::uint64_t;

    // A new flag, not raised.
    CancellationToken();

    // Raises the flag. The first call runs the registered callbacks, once each,
    // in registration order, on the calling thread and with no lock held; later
    // calls do nothing.
    void cancel() const;
    bool isCancelled() const;
    // Throws CancelledError when the flag is raised.
    void throwIfCancelled() const;

    // Runs `callback` once when the token is cancelled. On a token already
    // cancelled it runs at once, on this thread, and the id is 0.
    CallbackId onCancel(std::function<void()> callback) const;
    // The callback no longer runs unless a cancel on another thread has
    // already taken it. Unknown ids do nothing.
    void removeCallback(CallbackId id) const;

    // The flag for computations that poll a `const std::atomic<bool>*`; valid
    // while any copy of this token lives.
    const std::atomic<bool>* flag() const;

    // Copies share one flag; equal when they are copies of one token.
    bool operator==(const CancellationToken& other) const { return state_ == other.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quarn
