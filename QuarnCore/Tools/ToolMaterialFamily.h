#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "QuarnCore/Project/ToolMaterial.h"

namespace quarn {

// Materials offered together as one choice in the tool editor.
struct ToolMaterialFamily {
    enum Value : std::uint8_t { wood, plastic, metal, foam };
    Value value = wood;

    constexpr ToolMaterialFamily() = default;
    constexpr ToolMaterialFamily(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 4> allCases{wood, plastic, metal, foam};
    // Exact, case-sensitive raw text.
    static std::optional<ToolMaterialFamily> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view label() const;
    // Composite belongs to no family.
    const std::set<ToolMaterial>& materials() const;
};

namespace ToolMaterials {
// The name the tool editor shows ("Plastic / acrylic").
std::string_view label(ToolMaterial m);
// aluminum, brassCopper and steel.
const std::set<ToolMaterial>& metals();
} // namespace ToolMaterials

} // namespace quarn
