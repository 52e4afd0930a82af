#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/SyncedPrefs.h"

namespace quarn {

class AccountModel;
class PrefsServer;
class TaskQueue;

// The application's synced preferences: when a sync runs, one at a time, and
// how the last one ended. Without a queue and a server a sync ends at once,
// so local changes stay marked and a later sync sends them.
class SyncedPrefsModel {
public:
    using Server = std::function<PrefsServer*()>;
    using Clock = SyncedPrefs::Clock;
    static constexpr double pollSeconds = 60;
    static constexpr double foregroundSeconds = 60;

    SyncedPrefsModel(std::shared_ptr<SyncedPrefsStore> store, Clock now, TaskQueue* queue = nullptr,
                     Server server = {}, std::function<std::string()> device = {});

    SyncedPrefs& prefs() { return prefs_; }
    const SyncedPrefs& prefs() const { return prefs_; }
    // A local change, then a sync of it.
    void set(const std::optional<std::string>& value, const std::string& key);
    void setJSON(const std::optional<std::string>& text, const std::string& key);

    // Follows the account's user and runs the launch sync.
    void start(AccountModel& account);
    // Runs a sync now, or makes the running one repeat once. `done` runs when
    // this sync has ended; at once when one was already running.
    void syncNow(std::function<void()> done = {});
    void pollIfDue(std::chrono::system_clock::time_point now);
    // With the model's own clock.
    void pollIfDue() { pollIfDue(now_()); }
    // The application came to the front, or left it.
    void becameActive();
    void resignedActive();

    bool syncing() const { return syncing_; }
    bool inBackground() const { return inBackground_; }
    std::chrono::system_clock::time_point lastAttempt() const { return lastAttempt_; }
    const std::exception_ptr& lastError() const { return lastError_; }
    // How many syncs were asked for from outside (not by local changes).
    int syncsAsked() const { return syncsAsked_; }
    int attempts() const { return attempts_; }

    // hostname1's pretty name, else the host name, else "Linux computer".
    static std::string deviceName(const std::optional<std::string>& prettyHostname, const std::string& hostname);

private:
    void run(std::function<void()> done = {});
    void attempt();
    void ended();
    void later();

    SyncedPrefs prefs_;
    Clock now_;
    TaskQueue* queue_;
    Server server_;
    std::function<std::string()> device_;
    bool syncing_ = false;
    bool again_ = false;
    std::vector<std::function<void()>> afterRun_;
    bool inBackground_ = false;
    std::chrono::system_clock::time_point lastForegroundSync_{};
    std::chrono::system_clock::time_point lastAttempt_{};
    std::exception_ptr lastError_;
    std::optional<std::optional<std::string>> lastAccount_;
    int syncsAsked_ = 0;
    int attempts_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn
