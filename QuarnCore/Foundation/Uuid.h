#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// A 128-bit identifier, written as 36 upper-case characters (either case read).
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) identifier.
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    bool isNil() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::Uuid> {
    std::size_t operator()(const quarn::Uuid& u) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        for (auto b : u.bytes) h = (h ^ b) * 1099511628211ULL;
        return h;
    }
};
