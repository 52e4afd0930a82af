#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Project/ToolHierarchy.h"

namespace quarn {

struct Tool;

// Reading, cleaning and normalising folder paths, in the canonical form
// provider, "Imperial" or "Metric", optional material, bit types.
namespace ToolHierarchy {

inline constexpr std::string_view breadcrumbSeparator = " \u203A ";
inline constexpr std::string_view subtypeSeparator = " \u2013 ";
inline constexpr std::string_view ownTools = "My Tools";
inline constexpr std::string_view allMaterials = "All materials";

std::string join(const std::vector<std::string>& tiers);
// "My Tools" for a path without tiers, else the tiers joined with " › ".
std::string breadcrumb(const std::optional<std::string>& path);
// The path of every level, from the first tier down to the whole path.
std::vector<std::string> ancestors(const std::optional<std::string>& path);
// "All materials", or a tier whose words (typos corrected) name a material.
bool isMaterial(std::string_view tier);
// Sibling order of the folder tree: "All materials" first, then the file
// browser's order, then plain text order.
bool siblingsInOrder(std::string_view a, std::string_view b);

// Folder name clean-up.
// A vendor database name without trailing version words and database suffixes.
std::string cleanProvider(std::string_view name);
std::string fixTypos(std::string_view text);
// Typos corrected, words capitalised; acronyms, small words and sizes kept as they read.
std::string titleCase(std::string_view text);
std::string casedToken(std::string_view word, bool first, bool spaced);
// One tier: the bit type, then " – " and the words the second tier adds, if any.
std::string mergeSubtype(std::string_view bitType, std::string_view second);

// Folder normalisation.
struct Normalized {
    std::string group;
    std::optional<double> shank; // mm
    bool operator==(const Normalized&) const = default;
};

struct ProviderShape {
    bool database = false;       // some tier after the first names a standard or a shank
    bool materialSorted = false; // bits sorted by material first
    bool operator==(const ProviderShape&) const = default;
};

// "Imperial Bits", "in" -> imperial; "Metric", "mm" -> metric.
std::optional<Standard> standard(std::string_view tier);
// Imperial when the diameter is a whole number of 64ths of an inch.
Standard standardForDiameter(double diameter);
// A shank size named by a tier ("1/4 in shank", "8mm shank"), mm to six decimals.
std::optional<double> shank(std::string_view tier);
std::vector<std::string> middleTiers(const std::vector<std::string>& tiers);
bool isKnownProvider(const std::vector<std::string>& tiers);
// The first tier, cleaned and lower-cased: the key of `shapes`.
std::string providerKey(std::string_view firstTier);
std::map<std::string, ProviderShape> shapes(const std::vector<std::string>& paths);
std::optional<Normalized> normalize(std::string_view path, bool materialSorted,
                                    std::optional<Standard> inferred = std::nullopt);
std::map<std::string, Normalized> normalize(const std::vector<std::string>& paths);
// The normalised path, or the path itself when it cannot be placed.
std::optional<std::string> normalizedFolder(const std::optional<std::string>& path);
// The tools with normalised folders, and how many changed.
std::pair<std::vector<Tool>, int> normalizeTools(const std::vector<Tool>& tools, bool knownProvidersOnly);
std::vector<Tool> normalizeImported(const std::vector<Tool>& tools);
std::pair<std::vector<Tool>, int> migrate(const std::vector<Tool>& tools);

} // namespace ToolHierarchy

} // namespace quarn
