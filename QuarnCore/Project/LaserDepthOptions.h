#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

// How layer depths become laser work: deeper layers burn darker, or take more passes.
enum class LaserDepthMode { darker, morePasses };

std::string_view rawValue(LaserDepthMode mode);
std::string_view label(LaserDepthMode mode);
// None for an unknown stored name.
std::optional<LaserDepthMode> laserDepthModeFromRawValue(std::string_view text);

struct LaserDepthOptions {
    // The least share of the set power a layer gets in the darker mode.
    static constexpr double minimumPowerShare = 0.1;
    static constexpr std::int64_t defaultPasses = 3;

    LaserDepthMode mode = LaserDepthMode::darker;
    std::int64_t passes = defaultPasses; // passes of the deepest layer

    // The set power times depth / deepest, the share held within 0.1…1; the
    // power unchanged when `deepest` is not above 0.
    static double power(double depth, double deepest, double laserPower);
    // The set passes (at least 1) scaled by depth / deepest, rounded half away
    // from zero, at least 1; the set passes when `deepest` is not above 0.
    static std::int64_t passesFor(double depth, double deepest, std::int64_t passes);

    bool operator==(const LaserDepthOptions&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::LaserDepthOptions> {
    std::size_t operator()(const quarn::LaserDepthOptions& o) const noexcept;
};
