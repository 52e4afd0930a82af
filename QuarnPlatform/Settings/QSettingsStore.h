#pragma once

#include <memory>
#include <QString>

#include "QuarnCore/Platform/SettingsStore.h"

class QSettings;

namespace quarn {

// User defaults in a JSON file through QSettings, so that each value keeps its
// type (true stays a Boolean, 5.0 stays a floating-point number).
class QSettingsStore final : public SettingsStore {
public:
    // The user's defaults in the standard configuration folder.
    QSettingsStore();
    // Defaults kept in the given file (tests, and the QUARN_ launch hooks).
    explicit QSettingsStore(const QString& filePath);
    ~QSettingsStore() override;

    std::optional<SettingValue> value(const std::string& key) const override;
    void setValue(const std::string& key, const SettingValue& value) override;
    void remove(const std::string& key) override;
    // Writes pending changes to the file now.
    void sync();

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace quarn
