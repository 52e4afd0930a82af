#pragma once

// Product names that user texts quote, defined once.
namespace quarn::ProductNames {

inline constexpr const char* app = "Tavren";
// The machine window of CNC routers and that of lasers.
inline constexpr const char* cncWindow = "DAD Odediri";
inline constexpr const char* laserWindow = "Zided Evureru";
// The word for the computer this runs on, in texts such as "this computer's Wi-Fi settings".
inline constexpr const char* device = "computer";

} // namespace quarn::ProductNames
