#pragma once

#include <string_view>
#include <utility>

#include "QuarnCore/Project/ToolpathKind.h"

namespace quarn {

// The words with which the editor and the toolpath creation offer clearing the
// bulk of a pocket or V-carve with a bigger end mill first.
namespace EndMillForm {

inline constexpr std::string_view switchLabel = "Clear the bulk first with a bigger end mill";
inline constexpr std::string_view pocketCaption =
    "The end mill clears the pocket first; this bit cleans up the walls and corners.";
inline constexpr std::string_view pocketDetail =
    "The end mill clears the pocket, then this toolpath's bit cleans up the walls and the corners the end mill "
    "can't reach. Each bit gets its own G-code file, end mill first.";
inline constexpr std::string_view vCarveCaption =
    "The end mill clears the wide flat floor first; the V-bit carves the walls.";
inline constexpr std::string_view vCarveDetail =
    "The end mill clears the wide flat floor, staying clear of the sloped walls, then the V-bit carves the walls "
    "and the corners. Each bit gets its own G-code file, end mill first.";
inline constexpr std::string_view cutsFirst = "Cuts first: clears the bulk.";
inline constexpr std::string_view cutsSecond = "Cuts second: cleans up the walls and corners.";
inline constexpr std::string_view clearingCaption =
    "The end mill uses these. This bit only cleans up the walls and corners.";
inline constexpr std::string_view changePlaceholder = "Change end mill: type a name or size";

// Caption and detail shown while the switch is off, for the parent's kind.
inline std::pair<std::string_view, std::string_view> offCaption(const ToolpathKind& parentKind) {
    if (parentKind.rawValue == "pocket") return {pocketCaption, pocketDetail};
    return {vCarveCaption, vCarveDetail};
}

} // namespace EndMillForm

} // namespace quarn
