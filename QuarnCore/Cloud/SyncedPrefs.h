#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuarnCore/Cloud/PrefsServer.h"

namespace quarn {

class SettingsStore;
class TaskQueue;

// One preference that follows the user's account: a JSON value under a key.
struct SyncedPrefEntry {
    std::string json; // "null": deleted
    std::chrono::system_clock::time_point updatedAt;
    std::int64_t revision = 0;
    bool dirty = false;
    bool operator==(const SyncedPrefEntry&) const = default;
};

// Every synced preference of this computer.
struct SyncedPrefsState {
    std::map<std::string, SyncedPrefEntry> entries;
    std::int64_t revision = 0;
    std::optional<std::string> accountID;
    bool operator==(const SyncedPrefsState&) const = default;

    // Compact JSON with sorted keys; dates in UTC to the whole second.
    std::string jsonText() const;
    // None when any required member is missing, of the wrong type, or a date
    // does not read as YYYY-MM-DDThh:mm:ssZ.
    static std::optional<SyncedPrefsState> fromJsonText(std::string_view text);
};

// Where the state is kept between runs.
class SyncedPrefsStore {
public:
    virtual ~SyncedPrefsStore() = default;
    // Never fails: what cannot be read gives a new state.
    virtual SyncedPrefsState load() = 0;
    virtual void save(const SyncedPrefsState& state) = 0;
};

// The state as JSON text under one user-defaults key. A stored value that
// does not read is kept under "<key>.unreadable-<stamp>" before it is replaced.
class SettingsPrefsStore : public SyncedPrefsStore {
public:
    static constexpr const char* standardKey = "prefs.synced";
    SettingsPrefsStore(SettingsStore& defaults, std::string key, std::function<std::string()> stamp);
    SyncedPrefsState load() override;
    void save(const SyncedPrefsState& state) override;

private:
    SettingsStore& defaults_;
    std::string key_;
    std::function<std::string()> stamp_;
    bool keepUnreadable_ = false;
};

class MemoryPrefsStore : public SyncedPrefsStore {
public:
    SyncedPrefsState state;
    SyncedPrefsState load() override { return state; }
    void save(const SyncedPrefsState& s) override { state = s; }
};

// Reads and writes the synced preferences, marking local changes for the next
// sync and saving the state after every change. Main thread only.
class SyncedPrefs {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr const char* lastPostKey = "cnc.post";

    SyncedPrefs(std::shared_ptr<SyncedPrefsStore> store, Clock now);

    const SyncedPrefsState& state() const { return state_; }
    // The value when the key's text is a JSON string.
    std::optional<std::string> string(const std::string& key) const;
    // The key's text; none for no entry or "null".
    std::optional<std::string> json(const std::string& key) const;
    // Keys beginning with the prefix, without the deleted ones.
    std::map<std::string, std::string> entries(std::string_view prefix) const;
    // A JSON string literal, slashes escaped; "null" for none.
    static std::string jsonText(const std::optional<std::string>& value);
    void set(const std::optional<std::string>& value, const std::string& key);
    // Stores the text as a local change; the same text again changes nothing.
    void setJSON(const std::optional<std::string>& text, const std::string& key);
    bool hasUnsentChanges() const;

    // Pulls the server's changes, merges them, pushes the dirty entries and merges
    // the reply; `done` gets the keys whose values changed. `queue` is the thread
    // this object lives on: the server's completions come back there. The server
    // must outlive the sync; one sync at a time.
    void sync(PrefsServer& server, std::optional<std::string> device, TaskQueue& queue,
              CloudDone<std::set<std::string>> done);
    // Takes the server's values in; `sent` is what this sync pushed. The keys whose values changed.
    std::set<std::string> merge(const RemotePrefs& remote, const std::map<std::string, std::string>& sent);

    // Told by a sync which keys it changed.
    std::function<void(const std::set<std::string>&)> onChange;

private:
    struct Sync;
    void pulled(std::shared_ptr<Sync> sync, RemotePrefs remote);
    void pushed(std::shared_ptr<Sync> sync, CloudResult<RemotePrefs> reply);
    void end(std::shared_ptr<Sync> sync, std::exception_ptr error);

    std::shared_ptr<SyncedPrefsStore> store_;
    Clock now_;
    SyncedPrefsState state_;
    std::set<std::string> reportedInvalid_; // keys whose text is not JSON, logged once
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn
