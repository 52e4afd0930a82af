#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// The grammar of a tool's folder path: tiers joined by " / ".
namespace ToolHierarchy {

inline constexpr std::string_view separator = " / ";

enum class Standard { imperial, metric };
std::string_view rawValue(Standard s);
// Exact raw text, "Imperial" or "Metric".
std::optional<Standard> standardFromRawValue(std::string_view text);

// The tiers of a path: split at " / ", each trimmed of blanks (not line breaks),
// empty tiers dropped. No path gives no tiers.
std::vector<std::string> tiers(const std::optional<std::string>& path);

} // namespace ToolHierarchy

// One tool's place in the library's folder scheme, parsed from its path.
struct ToolFolder {
    std::string provider;
    std::optional<ToolHierarchy::Standard> standard;
    std::optional<std::string> material;
    std::optional<std::string> bitType;

    bool operator==(const ToolFolder&) const = default;

    // None when the path has no tier.
    static std::optional<ToolFolder> fromGroup(const std::optional<std::string>& group);
};

} // namespace quarn
