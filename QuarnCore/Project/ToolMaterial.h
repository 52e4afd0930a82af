#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quarn {

// A material a bit or laser setting is meant for. Stored as its raw text.
struct ToolMaterial {
    enum Value : std::uint8_t {
        softwood, hardwood, mdf, plywood, plastic, aluminum, brassCopper, steel, foam, composite
    };
    Value value = softwood;

    constexpr ToolMaterial() = default;
    constexpr ToolMaterial(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 10> allCases{softwood, hardwood, mdf,   plywood, plastic,
                                                    aluminum, brassCopper, steel, foam,  composite};
    // Exact, case-sensitive raw text.
    static std::optional<ToolMaterial> fromRawValue(std::string_view text);
    std::string_view rawValue() const;

    // softwood, hardwood, mdf and plywood.
    static const std::set<ToolMaterial>& woods();
    // The materials the words of a folder path name ("Acme / Metric / Wood" gives
    // the woods; a tier reading exactly "All materials" gives all ten). Total.
    static std::set<ToolMaterial> namedInFolder(const std::optional<std::string>& folder);
};

using ToolMaterialSet = std::set<ToolMaterial>;

} // namespace quarn
