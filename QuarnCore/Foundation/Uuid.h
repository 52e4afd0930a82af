#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstring>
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

    // The bytes' order, read as two big-endian words: no call per comparison.
    std::strong_ordering operator<=>(const Uuid& o) const {
        const std::uint64_t a = word(0), b = o.word(0);
        return a != b ? a <=> b : word(8) <=> o.word(8);
    }
    bool operator==(const Uuid& o) const { return word(0) == o.word(0) && word(8) == o.word(8); }

private:
    std::uint64_t word(std::size_t at) const {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + at, sizeof w);
        if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
        return w;
    }
};

// For sets and maps of ids only asked what they hold: the two words mixed in a
// few instructions, where the standard hash takes a multiply per byte. (The
// standard hash stays as it is: every unordered container's order follows it.)
struct UuidQuickHash {
    std::size_t operator()(const Uuid& u) const noexcept {
        std::uint64_t w[2];
        std::memcpy(w, u.bytes.data(), sizeof w);
        const std::uint64_t h = (w[0] ^ (w[1] * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

} // namespace quarn

template <> struct std::hash<quarn::Uuid> {
    std::size_t operator()(const quarn::Uuid& u) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        for (auto b : u.bytes) h = (h ^ b) * 1099511628211ULL;
        return h;
    }
};
