#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

// Texts the chat's composer, transcript and panel share.
namespace DesignChatText {
inline constexpr const char* dockChat = "Dock Chat";
inline constexpr const char* dockHelp = "Put the chat back under the design tools";
inline constexpr const char* attach = "Attach files (or drop or paste them)";
inline constexpr const char* makeToolpathsHelp =
    "Drafts a toolpath for each kind of cut this reply drew; you review each one in the editor";
inline constexpr const char* useReliefHelp = "Choose the relief's size and depth";
inline constexpr const char* depthMap = "Depth map (white is high)";
inline constexpr const char* reliefPrefill = "Make a 3D relief of ";

std::string lastReply(std::int64_t input, std::int64_t output);
std::string notice(const std::optional<std::string>& provider);
} // namespace DesignChatText

namespace DesignChatLayout {
// The share of the design tab's height the docked transcript gets for a wanted
// height: the design panel keeps 280 points and the transcript at least 120.
double fraction(double forHeight, double tabHeight);
inline constexpr const char* fractionKey = "chat.messagesFraction";
inline constexpr double defaultFraction = 0.4;
} // namespace DesignChatLayout

} // namespace quarn
