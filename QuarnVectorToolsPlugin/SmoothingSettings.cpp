/*
 * Reads and writes the two smoothing preferences, checking the stored type on each read so that a
 * value of another type counts as missing.
 */
#include "QuarnVectorToolsPlugin/SmoothingSettings.h"

#include <algorithm>
#include <cstdint>

#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn::SmoothingSettings {

namespace {
std::optional<std::int64_t> storedInteger(const SettingsStore& settings, const char* key) {
    const auto v = settings.value(key);
    if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    return std::nullopt;
}
} // namespace

bool automatic(const SettingsStore& settings) {
    if (const auto v = settings.value(automaticKey); v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    // Without a Boolean, a stored strength of 0 means off, even though strength() would report
    // that same 0 as 1.
    if (const auto level = storedInteger(settings, strengthKey)) return *level != 0;
    return true;
}

void setAutomatic(SettingsStore& settings, bool on) { settings.setValue(automaticKey, SettingValue(on)); }

int strength(const SettingsStore& settings) {
    const auto level = storedInteger(settings, strengthKey);
    // Clamping in 64 bits before narrowing keeps a huge stored number from wrapping in the int.
    return level ? int(std::clamp<std::int64_t>(*level, 1, 3)) : 2;
}

void setStrength(SettingsStore& settings, int level) {
    settings.setValue(strengthKey, SettingValue(std::int64_t(std::clamp(level, 1, 3))));
}

} // namespace quarn::SmoothingSettings
