#pragma once

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Project/Tool.h"

namespace quarn {

struct ToolpathKind;
struct ToolpathSpec;
struct WebUrl;

// One bit a shared design recommends: the toolpath kind it serves, its type,
// size and angle, and optionally a name, a note and a buy link.
struct CatalogBit {
    std::string toolpath;
    std::string type; // a tool type's raw text; other text is kept as written
    double diameter = 0;
    std::optional<double> angle;
    std::optional<std::string> name;
    std::optional<std::string> note;
    std::optional<std::string> buy;

    bool operator==(const CatalogBit&) const = default;

    CatalogBit() = default;
    CatalogBit(std::string toolpath, std::string type, double diameter, std::optional<double> angle = std::nullopt,
               std::optional<std::string> name = std::nullopt, std::optional<std::string> note = std::nullopt,
               std::optional<std::string> buy = std::nullopt);
    CatalogBit(const ToolpathKind& kind, const Tool& tool);

    // What the user's library has for this entry.
    struct Have { Tool tool; bool operator==(const Have&) const = default; };
    struct Similar { Tool tool; bool operator==(const Similar&) const = default; };
    struct Missing { bool operator==(const Missing&) const = default; };
    using Match = std::variant<Have, Similar, Missing>;

    std::optional<ToolType> toolType() const;
    std::string displayName() const;
    std::string searchTerms() const;
    Match match(const std::vector<Tool>& library) const;
    std::string buyURL(const std::optional<std::string>& tag) const;
    std::string buyURL() const;

    // One entry per toolpath's bit, lasers left out, equal entries once.
    static std::vector<CatalogBit> recommendations(const std::vector<ToolpathSpec>& toolpaths);
    // Sixty-fourths of an inch as a fraction with the inch mark (improper fractions
    // kept: "3/2\""), else millimetres.
    static std::string sizeText(double mm);
    // Integral values without a point, others with one decimal.
    static std::string trim(double value);
    static bool isAmazon(const WebUrl& url);
    static const std::set<std::string, std::less<>>& amazonDomains();

    nlohmann::json toJson() const;
    // Throws nlohmann::json exceptions for a missing or mistyped required key.
    static CatalogBit fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::CatalogBit> {
    std::size_t operator()(const quarn::CatalogBit& b) const noexcept;
};
template <> struct std::hash<quarn::CatalogBit::Match> {
    std::size_t operator()(const quarn::CatalogBit::Match& m) const noexcept;
};
