#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuarnCore/Cloud/SyncedPrefs.h"

namespace quarn {

// The application's synced preferences. Syncing follows the signed-in cloud
// account; until the account exists on this desktop a sync ends at once as
// signed out, so local changes stay dirty and are sent by a later sync.
class SyncedPrefsModel {
public:
    SyncedPrefsModel(std::shared_ptr<SyncedPrefsStore> store, SyncedPrefs::Clock now)
        : prefs_(std::move(store), std::move(now)) {}

    SyncedPrefs& prefs() { return prefs_; }
    const SyncedPrefs& prefs() const { return prefs_; }
    void set(const std::optional<std::string>& value, const std::string& key) { prefs_.set(value, key); }
    void setJSON(const std::optional<std::string>& text, const std::string& key) { prefs_.setJSON(text, key); }
    // Signed out: nothing to reach, nothing reported.
    void syncNow() { ++syncsAsked_; }
    int syncsAsked() const { return syncsAsked_; }

private:
    SyncedPrefs prefs_;
    int syncsAsked_ = 0;
};

} // namespace quarn
