#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "QuarnCore/Platform/PictureRefusal.h"

namespace quarn {

// What a read of outside bytes gives: its value, or why there is none. A
// caller cannot take the value without having the reason at hand, so none
// is lost on the way.
template <class T>
class ReadResult {
public:
    ReadResult(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    ReadResult(PictureRefusal why) : held_(std::in_place_index<1>, why) {}

    bool has_value() const { return held_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& operator*() & {
        assert(has_value());
        return std::get<0>(held_);
    }
    const T& operator*() const& {
        assert(has_value());
        return std::get<0>(held_);
    }
    T&& operator*() && {
        assert(has_value());
        return std::get<0>(std::move(held_));
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

    // Why there is no value; only asked of a result without one.
    PictureRefusal refusal() const {
        assert(!has_value());
        return std::get<1>(held_);
    }

    template <class U>
    T value_or(U&& otherwise) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(otherwise));
    }
    template <class U>
    T value_or(U&& otherwise) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(otherwise));
    }

    // The value, for an interface that tells no reason.
    std::optional<T> optional() && {
        if (!has_value()) return std::nullopt;
        return std::move(**this);
    }

private:
    std::variant<T, PictureRefusal> held_;
};

} // namespace quarn
