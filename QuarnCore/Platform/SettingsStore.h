#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace quarn {

// A user default as stored; the type survives, since readers branch on it.
using SettingValue = std::variant<bool, std::int64_t, double, std::string>;

// User defaults under dotted keys ("export.spindleOn").
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<SettingValue> value(const std::string& key) const = 0;
    virtual void setValue(const std::string& key, const SettingValue& value) = 0;
    virtual void remove(const std::string& key) = 0;

    // Typed reads: none when absent or of another type.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    // An integer or a floating-point value, as a double.
    std::optional<double> number(const std::string& key) const;
};

// Settings held in memory: tests, and runs that must not touch the user's defaults.
class MemorySettingsStore : public SettingsStore {
public:
    std::optional<SettingValue> value(const std::string& key) const override;
    void setValue(const std::string& key, const SettingValue& value) override;
    void remove(const std::string& key) override;

private:
    std::map<std::string, SettingValue> values_;
};

} // namespace quarn
