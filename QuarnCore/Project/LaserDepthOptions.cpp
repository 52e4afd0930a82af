/*
 * Scales laser work by how deep a layer is compared with the deepest one, as either a power or a
 * pass count, and maps the modes to and from text. Neither scaling function reads the mode, so the
 * choice between them lies with the caller.
 */
#include "QuarnCore/Project/LaserDepthOptions.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

std::string_view rawValue(LaserDepthMode mode) { return mode == LaserDepthMode::darker ? "darker" : "morePasses"; }

std::string_view label(LaserDepthMode mode) { return mode == LaserDepthMode::darker ? "Darker" : "More passes"; }

std::optional<LaserDepthMode> laserDepthModeFromRawValue(std::string_view text) {
    if (text == "darker") return LaserDepthMode::darker;
    if (text == "morePasses") return LaserDepthMode::morePasses;
    return std::nullopt;
}

double LaserDepthOptions::power(double depth, double deepest, double laserPower) {
    // Written as a negation so that a NaN `deepest` also ends here.
    if (!(deepest > 0)) return laserPower;
    return laserPower * std::clamp(depth / deepest, minimumPowerShare, 1.0);
}

std::int64_t LaserDepthOptions::passesFor(double depth, double deepest, std::int64_t passes) {
    const std::int64_t p = std::max<std::int64_t>(passes, 1);
    if (!(deepest > 0)) return p;
    // With 3 passes, depth 2 of 4 gives 1.5, which rounds to 2.
    const double scaled = std::round(static_cast<double>(p) * depth / deepest); // halves away from zero
    // A NaN or infinite depth falls back to the unscaled passes.
    if (!std::isfinite(scaled)) return p;
    // Bounded before the conversion: a depth far past the deepest must not overflow.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(scaled, 1e12)));
}

} // namespace quarn

std::size_t std::hash<quarn::LaserDepthOptions>::operator()(const quarn::LaserDepthOptions& o) const noexcept {
    return quarn::Hasher().add(static_cast<std::int64_t>(o.mode)).add(o.passes).value();
}
