#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathKind.h"
#include "QuarnCore/Project/ParameterValues.h"

namespace quarn {

struct ParameterDescriptor;

// Which side of the line a profile cut runs on.
struct ProfileSide {
    enum Value : std::uint8_t { outside, inside, on };
    Value value = outside;

    constexpr ProfileSide() = default;
    constexpr ProfileSide(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 3> allCases{outside, inside, on};
    static std::optional<ProfileSide> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    std::string_view label() const;
};

struct CutDirection {
    enum Value : std::uint8_t { climb, conventional };
    Value value = climb;

    constexpr CutDirection() = default;
    constexpr CutDirection(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 2> allCases{climb, conventional};
    static std::optional<CutDirection> fromRawValue(std::string_view text);
    std::string_view rawValue() const { return value == climb ? "climb" : "conventional"; }
    std::string_view label() const { return value == climb ? "Climb" : "Conventional"; }
};

// Holding tabs left in a profile cut.
struct TabSettings {
    bool enabled = false;
    std::int64_t countPerShape = 0; // on each closed shape
    double width = 0;               // mm along the path
    double thickness = 0;           // mm above the bottom of the cut

    bool operator==(const TabSettings&) const = default;

    // All four keys written and required.
    nlohmann::json toJson() const;
    static TabSettings fromJson(const nlohmann::json& j);
};

// Sort key of the cut order: priority, then layer index, ascending.
struct CutKey {
    std::int64_t priority = 0;
    std::int64_t layer = 0;

    auto operator<=>(const CutKey&) const = default;
};

// The saved definition of one toolpath. Depths in mm below the material top.
struct ToolpathSpec {
    Uuid id;
    std::string name;
    ToolpathKind kind;
    Tool tool; // a copy, never a reference into the library
    std::vector<Uuid> pathIDs;
    double startDepth = 0;
    double cutDepth = 0;
    ProfileSide side = ProfileSide::outside;
    CutDirection direction = CutDirection::climb;
    TabSettings tabs;
    double peckDepth = 0; // 0: no pecking
    double vStepover = defaultVStepover;
    bool exportEnabled = true;
    bool visible = true;
    ParameterValues parameters;
    // Absent or naming no layer: the layer comes from the paths, else the first.
    std::optional<Uuid> layerID;
    bool fromLayer = false;
    // Absent: the layer's priority, else 0.
    std::optional<std::int64_t> priority;

    static constexpr double defaultVStepover = 0.15;

    // The stored value under the descriptor's key, else its default.
    ParameterValue parameter(const ParameterDescriptor& d) const;

    bool operator==(const ToolpathSpec&) const = default;

    // "layerID" and "priority" written when present, "fromLayer" only when true,
    // "parameters" always. A kind no strategy knows is kept unchanged.
    nlohmann::json toJson() const;
    static ToolpathSpec fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::CutKey> {
    std::size_t operator()(const quarn::CutKey& k) const noexcept;
};
template <> struct std::hash<quarn::TabSettings> {
    std::size_t operator()(const quarn::TabSettings& t) const noexcept;
};
template <> struct std::hash<quarn::ToolpathSpec> {
    std::size_t operator()(const quarn::ToolpathSpec& s) const noexcept;
};
