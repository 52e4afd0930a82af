/*
 * Typed reads go through the virtual value, so a store supplies only raw variants. The held type
 * must match and no text is parsed: the string "1" is neither a boolean nor a number.
 */
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn {

std::optional<std::string> SettingsStore::string(const std::string& key) const {
    auto v = value(key);
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

std::optional<bool> SettingsStore::boolean(const std::string& key) const {
    auto v = value(key);
    if (v && std::holds_alternative<bool>(*v)) return std::get<bool>(*v);
    return std::nullopt;
}

// An integer 3 reads as 3.0; past 2^53 an integer may round to a neighbouring double. A boolean
// gives none, not 0 or 1.
std::optional<double> SettingsStore::number(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (std::holds_alternative<double>(*v)) return std::get<double>(*v);
    if (std::holds_alternative<std::int64_t>(*v)) return static_cast<double>(std::get<std::int64_t>(*v));
    return std::nullopt;
}

std::optional<SettingValue> MemorySettingsStore::value(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void MemorySettingsStore::setValue(const std::string& key, const SettingValue& value) { values_[key] = value; }
void MemorySettingsStore::remove(const std::string& key) { values_.erase(key); }

} // namespace quarn
