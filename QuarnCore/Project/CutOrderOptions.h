#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// The job's one cut-order choice: gather router toolpaths that share a bit.
struct CutOrderOptions {
    bool groupByBit = true;

    bool operator==(const CutOrderOptions&) const = default;

    nlohmann::json toJson() const;
    // A missing "groupByBit" reads as true.
    static CutOrderOptions fromJson(const nlohmann::json& j);
};

// The labels that number toolpaths in the order they run: "3." on the router, "L3" on the laser.
namespace CutNumber {
std::string text(std::int64_t number, bool laser);
std::string help(std::int64_t number, bool laser);
} // namespace CutNumber

} // namespace quarn

template <> struct std::hash<quarn::CutOrderOptions> {
    std::size_t operator()(const quarn::CutOrderOptions& o) const noexcept { return o.groupByBit ? 1 : 2; }
};
