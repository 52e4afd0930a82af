#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/Tool.h"

namespace quarn {

// Type-ahead search of the tool library: every query word must match the
// bit's name, size, angle, type or folder; the best matches come first.
namespace ToolSearch {

struct Match {
    Tool tool;
    int score = 0;
    bool operator==(const Match&) const = default;
};

// Lower-cased, curly inch marks made straight, trimmed of spaces and tabs.
std::string normalized(std::string_view text);
std::vector<Match> rank(const std::vector<Tool>& tools, std::string_view query, std::size_t limit);
std::optional<int> score(const Tool& tool, std::string_view normalizedQuery, const std::vector<std::string>& words);
// "6.35mm", "6.35", "0.25", "0.25in", "1/4", "1/4\"", and angles for angled bits.
std::vector<std::string> sizeTerms(const Tool& tool);

} // namespace ToolSearch

} // namespace quarn
