#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <QString>

#include "QuarnCore/Platform/SettingsStore.h"

class QSettings;

namespace quarn {

// User defaults in a JSON file through QSettings, so that each value keeps its
// type (true stays a Boolean, 5.0 stays a floating-point number). Changes are
// written to the file on the writing thread (WritingThread.h), in order:
// QSettings commits a file with a flush to disk, which a busy disk makes last
// hundreds of milliseconds. The store goes once its changes are written.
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
    // Returns once every change made so far is in the file.
    void sync();
    // How many settings files this thread wrote (where writing happens, for the tests).
    static int filesWrittenOnThisThread();
    // Runs on the thread that writes a settings file, as it writes (tests hold a write with it).
    static void setWritingHook(std::function<void()> hook);

    class Writer;

private:
    explicit QSettingsStore(std::unique_ptr<QSettings> settings);
    // Every value, read once: the file's lock, which a read takes, is held
    // through the writer's whole commit to disk.
    std::map<std::string, SettingValue> values_;
    std::shared_ptr<Writer> writer_;
};

} // namespace quarn
