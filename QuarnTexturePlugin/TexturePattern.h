#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

// The decorative height patterns: pure functions over a plane measured in
// tiles, 0 at the deepest point and 1 at the material top.
enum class TexturePattern { basketWeave, woodGrain, waves, hammered, rattan, twill };

namespace TexturePatterns {

inline constexpr std::array<TexturePattern, 6> allCases{TexturePattern::basketWeave, TexturePattern::woodGrain,
                                                       TexturePattern::waves,       TexturePattern::hammered,
                                                       TexturePattern::rattan,      TexturePattern::twill};
// Coordinates are held to this before their floor is taken, so every cell
// index fits a 64-bit integer.
inline constexpr double coordinateLimit = 4503599627370496.0; // 2^52

std::string_view rawValue(TexturePattern p);
std::string_view label(TexturePattern p);
std::string_view tileMeaning(TexturePattern p);
// Exact, case-sensitive match of a raw value.
std::optional<TexturePattern> fromRawValue(std::string_view raw);

// Height in [0, 1]; allocates nothing and keeps no state, so any thread may
// call it. Basket weave and waves ignore the seed.
double height(TexturePattern p, double u, double v, std::int64_t seed);

// The seeded cell hash in [0, 1) and the value noise built on it.
double unitHash(std::int64_t i, std::int64_t j, std::int64_t seed);
double valueNoise(double x, double y, std::int64_t seed);

} // namespace TexturePatterns
} // namespace quarn
