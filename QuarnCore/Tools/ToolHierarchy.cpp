/*
 * Splits a tool's folder path into trimmed tiers and builds strings and records from them:
 * breadcrumbs, ancestor paths, sibling order and the ToolFolder fields. tiers() is the common
 * reader, so breadcrumb, ancestors and fromGroup agree on what counts as a tier, and join puts
 * tiers back with the same separator. Nothing here keeps state, and a missing path behaves like
 * one without tiers.
 */
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"

#include "QuarnCore/Foundation/LocalizedCompare.h"
#include "QuarnCore/Project/ToolMaterial.h"
#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn {

namespace ToolHierarchy {

std::string_view rawValue(Standard s) { return s == Standard::imperial ? "Imperial" : "Metric"; }

std::optional<Standard> standardFromRawValue(std::string_view text) {
    if (text == "Imperial") return Standard::imperial;
    if (text == "Metric") return Standard::metric;
    return std::nullopt;
}

// Blank tiers are dropped, so doubled, leading or trailing separators add no empty level, and a
// missing path gives an empty list.
std::vector<std::string> tiers(const std::optional<std::string>& path) {
    std::vector<std::string> result;
    if (!path) return result;
    std::string_view rest = *path;
    while (true) {
        const auto cut = rest.find(separator);
        const std::string_view tier = tooltext::trimBlanks(rest.substr(0, cut));
        if (!tier.empty()) result.emplace_back(tier);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + separator.size());
    }
    return result;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string breadcrumb(const std::optional<std::string>& path) {
    const auto parts = tiers(path);
    if (parts.empty()) return std::string(ownTools);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += breadcrumbSeparator;
        out += parts[i];
    }
    return out;
}

std::vector<std::string> ancestors(const std::optional<std::string>& path) {
    const auto parts = tiers(path);
    std::vector<std::string> out;
    std::string prefix;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) prefix += separator;
        prefix += parts[i];
        out.push_back(prefix);
    }
    return out;
}

bool isMaterial(std::string_view tier) {
    if (tier == allMaterials) return true;
    return !ToolMaterial::namedInFolder(fixTypos(tier)).empty();
}

// Two "All materials" tiers compare false both ways, as a sort needs for equal items.
bool siblingsInOrder(std::string_view a, std::string_view b) {
    const bool aAll = a == allMaterials, bAll = b == allMaterials;
    if (aAll || bAll) return aAll && !bAll;
    const int c = localizedStandardCompare(a, b);
    if (c != 0) return c < 0;
    return a < b; // UTF-8 byte order is code point order
}

} // namespace ToolHierarchy

std::optional<ToolFolder> ToolFolder::fromGroup(const std::optional<std::string>& group) {
    const auto levels = ToolHierarchy::tiers(group);
    if (levels.empty()) return std::nullopt;
    ToolFolder folder;
    folder.provider = levels[0];
    if (levels.size() < 2) return folder;
    folder.standard = ToolHierarchy::standardFromRawValue(levels[1]);
    // Without an exact "Imperial" or "Metric" in second place the deeper levels are left unread
    // and just the provider is set.
    if (!folder.standard) return folder;
    // The third level is read as a bit type when it is the last one and as a material when more
    // follow: Acme, Metric, Wood, End Mills, Long gives material Wood and a bit type of "End
    // Mills" joined with "Long".
    if (levels.size() == 3) {
        folder.bitType = levels[2];
    } else if (levels.size() > 3) {
        folder.material = levels[2];
        folder.bitType = ToolHierarchy::join({levels.begin() + 3, levels.end()});
    }
    return folder;
}

} // namespace quarn
