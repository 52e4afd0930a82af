#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Project/ToolMaterial.h"

namespace quarn {

// The material of a job: a wood species or another stock. `id` is the raw text.
struct WoodSpecies {
    enum Value : std::uint8_t {
        generic, pine, poplar, hardMaple, cherry, blackWalnut, redOak, whiteOak, hickory, ash, birch,
        westernRedCedar, aromaticCedar, mahogany, teak, zebrawood, padauk, purpleheart, balticBirchPlywood,
        mdf, acrylic, aluminum, brassCopper, steel, foam
    };
    Value value = generic;

    constexpr WoodSpecies() = default;
    constexpr WoodSpecies(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    struct Color {
        double red, green, blue; // 0...1
        bool operator==(const Color&) const = default;
    };

    static const std::array<WoodSpecies, 25> allCases;
    static std::optional<WoodSpecies> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view label() const;
    // The label in lower case, except "MDF".
    std::string shortLabel() const;
    Color baseColor() const;
    // Whether the way the board was sawn matters (solid woods only).
    bool supportsCut() const;
    bool isWood() const;
    // The tool materials whose bits suit this species.
    ToolMaterialSet toolMaterials() const;
};

// How a board was sawn from the log.
struct SawCut {
    enum Value : std::uint8_t { flat, quarter, rift };
    Value value = flat;

    constexpr SawCut() = default;
    constexpr SawCut(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 3> allCases{flat, quarter, rift};
    static std::optional<SawCut> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view label() const;
    std::string_view shortLabel() const;
    std::string_view help() const;
};

// The direction the grain runs along.
struct GrainDirection {
    enum Value : std::uint8_t { x, y };
    Value value = x;

    constexpr GrainDirection() = default;
    constexpr GrainDirection(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 2> allCases{x, y};
    static std::optional<GrainDirection> fromRawValue(std::string_view text);

    std::string_view rawValue() const { return value == x ? "x" : "y"; }
    std::string_view id() const { return rawValue(); }
    std::string_view label() const { return value == x ? "X (width)" : "Y (height)"; }
};

} // namespace quarn
