#pragma once

#include <mutex>
#include <utility>

namespace quarn {

// One value behind a mutex, shared by the handlers of one reply stream.
template <class T> class Locked {
  public:
    explicit Locked(T value = T{}) : value_(std::move(value)) {}

    // Runs `f` on the value with the lock held and returns what it returns.
    template <class F> decltype(auto) with(F&& f) {
        const std::lock_guard guard(lock_);
        return std::forward<F>(f)(value_);
    }
    T get() const {
        const std::lock_guard guard(lock_);
        return value_;
    }
    void set(T value) {
        const std::lock_guard guard(lock_);
        value_ = std::move(value);
    }

  private:
    mutable std::mutex lock_;
    T value_;
};

} // namespace quarn
