#pragma once

// Product names that user texts quote, defined once.
namespace quarn::ProductNames {

inline constexpr const char* app = "Tavren";
// The machine window of CNC routers and that of lasers.
inline constexpr const char* cncWindow = "DAD Odediri";
inline constexpr const char* laserWindow = "Zided Evureru";

} // namespace quarn::ProductNames
