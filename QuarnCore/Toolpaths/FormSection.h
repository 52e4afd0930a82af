#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/Project/ToolpathKind.h"

namespace quarn {

// Section titles shared by the strategies' forms, and the ranks that order them.
namespace FormSection {

inline constexpr std::string_view endMill = "End mill";
inline constexpr std::string_view endMillFeeds = "End mill feeds & speeds";
inline constexpr std::string_view bit = "Bit";
inline constexpr std::string_view feeds = "Feeds & speeds";
inline constexpr std::string_view depth = "Depth";
inline constexpr std::string_view wall = "Wall";
inline constexpr std::string_view bottom = "Bottom";
inline constexpr std::string_view clearing = "Clearing";
inline constexpr std::string_view entry = "Entry & direction";
inline constexpr std::string_view cutOrder = "Cut order";
inline constexpr std::string_view vectors = "Vectors";

// Sections only one strategy uses sit between "Clearing" and "Entry & direction".
inline constexpr int specificRank = 80;

int rank(const std::optional<std::string>& title);
// The toolpath editor's ranks: with the end mill on, a pocket's clearing rows
// follow the end mill and its wall rows precede the depth.
int rank(const std::optional<std::string>& title, bool endMillOn, const ToolpathKind& kind);
bool clearingFollowsEndMill(const ToolpathKind& kind);

// A stable sort of the items by the rank of their title.
template <class Item, class RankOf, class TitleOf>
std::vector<Item> ordered(std::vector<Item> items, RankOf&& rankOf, TitleOf&& titleOf) {
    std::vector<std::pair<int, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(rankOf(titleOf(items[i])), i);
    std::sort(keys.begin(), keys.end());
    std::vector<Item> out;
    out.reserve(items.size());
    for (const auto& k : keys) out.push_back(std::move(items[k.second]));
    return out;
}

} // namespace FormSection

} // namespace quarn
