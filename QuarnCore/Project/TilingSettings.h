#pragma once

#include <cstddef>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

// Dowel-pin registration of tiles. Lengths in mm.
struct RegistrationSettings {
    double pinDiameter = 6.35;
    double inset = 12.7;
    double holeDepth = 10;
    std::int64_t pinsPerSeam = 2;
    std::optional<Uuid> pinBitID;

    static constexpr double pinDiameterMin = 3, pinDiameterMax = 25;
    static constexpr double insetMin = 5, insetMax = 100;
    static constexpr double holeDepthMin = 2, holeDepthMax = 50;

    // Lengths clamped into their ranges, two pins per seam, the bit kept.
    RegistrationSettings sanitized() const;

    bool operator==(const RegistrationSettings&) const = default;

    // Every key optional on reading (a present value of the wrong kind fails);
    // "pinBitID" written only when set.
    nlohmann::json toJson() const;
    static RegistrationSettings fromJson(const nlohmann::json& j);
};

// How a job larger than the machine is split into tiles. Lengths in mm.
struct TilingSettings {
    bool enabled = false;
    double tileWidth = 0;
    double tileHeight = 0;
    double overlap = 0;
    double offsetX = 0;
    double offsetY = 0;
    double tileMargin = 10;
    std::optional<RegistrationSettings> registration;

    // The tiling of a job that has none of its own: off, 12 x 12 inch tiles.
    static TilingSettings jobDefault();

    bool operator==(const TilingSettings&) const = default;

    // "enabled", "tileWidth", "tileHeight" and "overlap" required and always
    // written; the offsets written when not 0, the margin when not 10.
    nlohmann::json toJson() const;
    static TilingSettings fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::RegistrationSettings> {
    std::size_t operator()(const quarn::RegistrationSettings& r) const noexcept;
};
template <> struct std::hash<quarn::TilingSettings> {
    std::size_t operator()(const quarn::TilingSettings& t) const noexcept;
};
