/*
 * Folds values into one running hash: the add overloads end in mix, and optionals and vectors send
 * their contents back through addValue.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

// Feeds record fields in order into one hash value. Doubles hash so that 0 and
// -0 agree, matching ==.
class Hasher {
public:
    Hasher& add(double v) {
        if (v == 0) v = 0;
        return mix(std::hash<double>{}(v));
    }
    Hasher& add(float v) { return add(static_cast<double>(v)); }
    Hasher& add(bool v) { return mix(v ? 1u : 2u); }
    Hasher& add(std::int64_t v) { return mix(std::hash<std::int64_t>{}(v)); }
    Hasher& add(int v) { return add(static_cast<std::int64_t>(v)); }
    Hasher& add(std::string_view v) { return mix(std::hash<std::string_view>{}(v)); }
    // Without this overload a string literal would convert to bool and hash as true. `v` must not
    // be null.
    Hasher& add(const char* v) { return add(std::string_view(v)); }
    template <class T> Hasher& addHashed(const T& v) { return mix(std::hash<T>{}(v)); }
    // Presence first, then the value, so none differs from any value.
    template <class T> Hasher& add(const std::optional<T>& v) {
        add(v.has_value());
        if (v) addValue(*v);
        return *this;
    }
    template <class T> Hasher& add(const std::vector<T>& v) {
        // The length keeps neighbouring lists apart: {1},{2,3} feeds 1,1,2,2,3 but {1,2},{3} feeds
        // 2,1,2,1,3.
        add(static_cast<std::int64_t>(v.size()));
        for (const auto& e : v) addValue(e);
        return *this;
    }

    std::size_t value() const { return h_; }

private:
    template <class T> void addValue(const T& v) {
        // Nested optionals and vectors recurse here; a type with no matching or an ambiguous
        // overload, such as unsigned, needs a std::hash.
        if constexpr (requires(Hasher& h) { h.add(v); })
            add(v);
        else
            addHashed(v);
    }
    Hasher& mix(std::size_t x) {
        // Shifting the earlier state in makes order count.
        h_ ^= x + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
        return *this;
    }
    std::size_t h_ = 0;
};

} // namespace quarn
