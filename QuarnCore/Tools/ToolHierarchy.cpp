#include "QuarnCore/Tools/ToolHierarchy.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace quarn {

namespace {

// Tabs and the Unicode space separators count as blanks; line breaks do not.
bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string_view trimBlanks(std::string_view s) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
    std::int32_t start = 0, end = static_cast<std::int32_t>(s.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(b, next, end, c);
        if (c < 0 || !isBlank(c)) break;
        start = next;
    }
    while (end > start) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(b, start, prev, c);
        if (c < 0 || !isBlank(c)) break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace

namespace ToolHierarchy {

std::string_view rawValue(Standard s) { return s == Standard::imperial ? "Imperial" : "Metric"; }

std::optional<Standard> standardFromRawValue(std::string_view text) {
    if (text == "Imperial") return Standard::imperial;
    if (text == "Metric") return Standard::metric;
    return std::nullopt;
}

std::vector<std::string> tiers(const std::optional<std::string>& path) {
    std::vector<std::string> result;
    if (!path) return result;
    std::string_view rest = *path;
    while (true) {
        const auto cut = rest.find(separator);
        const std::string_view tier = trimBlanks(rest.substr(0, cut));
        if (!tier.empty()) result.emplace_back(tier);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + separator.size());
    }
    return result;
}

} // namespace ToolHierarchy

std::optional<ToolFolder> ToolFolder::fromGroup(const std::optional<std::string>& group) {
    const auto levels = ToolHierarchy::tiers(group);
    if (levels.empty()) return std::nullopt;
    ToolFolder folder;
    folder.provider = levels[0];
    if (levels.size() < 2) return folder;
    folder.standard = ToolHierarchy::standardFromRawValue(levels[1]);
    if (!folder.standard) return folder;
    if (levels.size() == 3) {
        folder.bitType = levels[2];
    } else if (levels.size() > 3) {
        folder.material = levels[2];
        std::string bitType = levels[3];
        for (std::size_t i = 4; i < levels.size(); ++i) bitType += std::string(ToolHierarchy::separator) + levels[i];
        folder.bitType = bitType;
    }
    return folder;
}

} // namespace quarn
