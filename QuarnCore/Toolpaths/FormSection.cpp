/*
 * Turns a section title into its sort position through a fixed table, giving untitled and unlisted
 * sections the shared specific rank.
 */
#include "QuarnCore/Toolpaths/FormSection.h"

#include <array>

namespace quarn::FormSection {

int rank(const std::optional<std::string>& title) {
    static constexpr std::array<std::pair<std::string_view, int>, 11> ranks{{
        {endMill, 10}, {endMillFeeds, 12}, {bit, 20}, {feeds, 30}, {depth, 40}, {wall, 50},
        {bottom, 60}, {clearing, 70}, {entry, 90}, {cutOrder, 100}, {vectors, 110},
    }};
    if (!title) return specificRank;
    for (const auto& [t, r] : ranks)
        if (t == *title) return r;
    return specificRank;
}

bool clearingFollowsEndMill(const ToolpathKind& kind) { return kind.rawValue == "pocket"; }

int rank(const std::optional<std::string>& title, bool endMillOn, const ToolpathKind& kind) {
    if (endMillOn && clearingFollowsEndMill(kind) && title) {
        // 14 lies between the end mill's feeds (12) and the bit (20), and 35 between feeds (30)
        // and depth (40).
        if (*title == clearing) return 14;
        if (*title == wall) return 35;
    }
    return rank(title);
}

} // namespace quarn::FormSection
