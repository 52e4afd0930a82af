#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Cow.h"
#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

// A picture on the design, placed and sized by its frame path.
struct PlacedImage {
    Uuid id;
    Uuid frameID;
    Cow<std::vector<std::uint8_t>> png; // a whole PNG file, kept byte for byte
    std::string name;

    bool operator==(const PlacedImage&) const = default;

    nlohmann::json toJson() const;
    static PlacedImage fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::PlacedImage> {
    std::size_t operator()(const quarn::PlacedImage& i) const noexcept;
};
