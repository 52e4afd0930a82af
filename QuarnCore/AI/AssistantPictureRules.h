#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

class SettingsStore;

// The sizes, waits and texts of the assistant's artwork pictures.
namespace assistantArtwork {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The long side is 1024 pixels, the short side a multiple of 64 from 512 up.
PixelSize pixelSize(const Rect2& box);
// The margin kept inside the box and the thickening of the shapes, mm.
double thickening(double minFeature);
// Seconds to wait after a "too many requests" reply, from the seconds its
// message names: n + 1 held to 1...60, else 10.
double retryWait(std::string_view message);
// "<name> is busy; retrying in <whole seconds> s…"
std::string busyText(std::string_view generatorName, double wait);
inline constexpr int maxRequests = 4;

} // namespace assistantArtwork

// The texts, references and file name of the assistant's relief depth maps.
namespace assistantRelief {

inline constexpr const char* smoothingKey = "relief.smoothing";
inline constexpr double defaultSmoothing = 1.5;
// Smoothing at or below this is no blur.
inline constexpr double blurThreshold = 0.05;

// The pictures to send as references: none without support; all pictures, or
// only the one named (ignoring case) when one has that name.
std::vector<ChatAttachment> references(const std::vector<ChatAttachment>& attachments,
                                       const std::optional<std::string>& name, bool supported);
// None without a range; else the card's text and whether it warns.
std::optional<std::pair<std::string, bool>> rangeNote(std::optional<double> range);
std::string toolResult(std::string_view prompt, std::optional<double> range);
// "AI relief - <first 40 characters of the trimmed prompt>.png", with "/",
// NUL and other control characters made "-" so the name stays one file name.
std::string fileName(std::string_view prompt);
// The stored smoothing, or the default when absent or not a number.
double storedSmoothing(const SettingsStore& defaults);

} // namespace assistantRelief

} // namespace quarn
