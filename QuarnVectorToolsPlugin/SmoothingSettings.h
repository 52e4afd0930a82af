#pragma once

namespace quarn {

class SettingsStore;

// The preferences of automatic freehand smoothing, in the user's settings.
namespace SmoothingSettings {

inline constexpr const char* automaticKey = "smoothing.auto";   // Boolean
inline constexpr const char* strengthKey = "freehand.smoothing"; // integer 1 … 3

// Stored Boolean; else whether a stored strength integer is not 0; else on.
bool automatic(const SettingsStore& settings);
void setAutomatic(SettingsStore& settings, bool on);
// The stored integer held to 1 … 3; 2 when no integer is stored.
int strength(const SettingsStore& settings);
void setStrength(SettingsStore& settings, int level);

} // namespace SmoothingSettings

} // namespace quarn
