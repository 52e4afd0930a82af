/*
 * Keeps preferences as JSON texts in a local map, saves it after changes and exchanges it with a
 * server. Edits go through setJSON, which marks an entry dirty. A sync asks for the account,
 * pulls, merges, pushes what is still dirty and merges the reply; end then reports the changed
 * keys. The text "null" stands for a deleted preference. No lock guards state_ here, so the reply
 * queue must run its tasks on the thread that calls the other methods.
 */
#include "QuarnCore/Cloud/SyncedPrefs.h"

#include <ctime>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Foundation/CanonicalJson.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

// Floors to whole seconds, so a state loaded again has lost any fraction its updatedAt had in
// memory.
std::string isoSeconds(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::optional<std::chrono::system_clock::time_point> parseIsoSeconds(const std::string& text) {
    // Exactly YYYY-MM-DDThh:mm:ssZ: no fraction, no offset.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    const int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
              second = number(17, 2);
    const std::chrono::year_month_day date{std::chrono::year(number(0, 4)), std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    // ok() checks the day against the month, so 30 February is refused; a leap second, 60, is
    // refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // The clock counts nanoseconds from 1970: a date past about 292 years away
    // from it would overflow, and no stamp this program wrote lies there.
    if (date.year() < std::chrono::year(1678) || date.year() > std::chrono::year(2261)) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

} // namespace

std::string SyncedPrefsState::jsonText() const {
    Json entriesJson = Json::object();
    for (const auto& [key, e] : entries)
        entriesJson[key] = Json{{"dirty", e.dirty}, {"json", e.json}, {"revision", e.revision},
                                {"updatedAt", isoSeconds(e.updatedAt)}};
    Json j{{"entries", std::move(entriesJson)}, {"revision", revision}};
    if (accountID) j["accountID"] = *accountID;
    // Invalid UTF-8 becomes the replacement character; the default handler would throw and the
    // state could not be saved.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<SyncedPrefsState> SyncedPrefsState::fromJsonText(std::string_view text) {
    const Json j = quarn::json::tryParse(text);
    if (!j.is_object()) return std::nullopt;
    auto integer = [](const Json& o, const char* key) -> std::optional<std::int64_t> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<std::int64_t>();
    };
    SyncedPrefsState state;
    const auto revision = integer(j, "revision");
    const auto entries = j.find("entries");
    if (!revision || entries == j.end() || !entries->is_object()) return std::nullopt;
    state.revision = *revision;
    if (const auto account = j.find("accountID"); account != j.end()) {
        if (!account->is_string()) return std::nullopt;
        state.accountID = account->get<std::string>();
    }
    for (const auto& [key, e] : entries->items()) {
        // One malformed entry rejects the whole state, so that load treats the stored value as
        // unreadable instead of dropping the entry unnoticed.
        if (!e.is_object()) return std::nullopt;
        const auto dirty = e.find("dirty");
        const auto json = e.find("json");
        const auto updated = e.find("updatedAt");
        const auto entryRevision = integer(e, "revision");
        if (dirty == e.end() || !dirty->is_boolean() || json == e.end() || !json->is_string() || !entryRevision ||
            updated == e.end() || !updated->is_string())
            return std::nullopt;
        const auto when = parseIsoSeconds(updated->get<std::string>());
        if (!when) return std::nullopt;
        state.entries[key] = SyncedPrefEntry{json->get<std::string>(), *when, *entryRevision, dirty->get<bool>()};
    }
    return state;
}

SettingsPrefsStore::SettingsPrefsStore(SettingsStore& defaults, std::string key, std::function<std::string()> stamp)
    : defaults_(defaults), key_(std::move(key)), stamp_(std::move(stamp)) {}

SyncedPrefsState SettingsPrefsStore::load() {
    const auto stored = defaults_.value(key_);
    // Nothing stored is a normal first start, so there is nothing to keep aside.
    if (!stored) return {};
    if (const auto* text = std::get_if<std::string>(&*stored))
        if (auto state = SyncedPrefsState::fromJsonText(*text)) return *state;
    // Unsent changes may be in there: keep the value until someone looks.
    keepUnreadable_ = true;
    return {};
}

void SettingsPrefsStore::save(const SyncedPrefsState& state) {
    if (keepUnreadable_) {
        // The first save after an unreadable load copies the old value to a key of its own, before
        // the setValue below overwrites it.
        if (const auto stored = defaults_.value(key_)) defaults_.setValue(key_ + ".unreadable-" + stamp_(), *stored);
        keepUnreadable_ = false;
    }
    defaults_.setValue(key_, state.jsonText());
}

// The parameter has been moved from, so state_ loads through store_, which must stay declared
// before state_.
SyncedPrefs::SyncedPrefs(std::shared_ptr<SyncedPrefsStore> store, Clock now)
    : store_(std::move(store)), now_(std::move(now)), state_(store_->load()) {}

std::optional<std::string> SyncedPrefs::json(const std::string& key) const {
    const auto it = state_.entries.find(key);
    // A "null" entry stays in the map so that the deletion can be pushed, but readers see no
    // value.
    if (it == state_.entries.end() || it->second.json == "null") return std::nullopt;
    return it->second.json;
}

std::optional<std::string> SyncedPrefs::string(const std::string& key) const {
    const auto text = json(key);
    if (!text) return std::nullopt;
    const Json j = quarn::json::tryParse(*text);
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
}

std::map<std::string, std::string> SyncedPrefs::entries(std::string_view prefix) const {
    std::map<std::string, std::string> out;
    // Keys are sorted, so those with the prefix lie together from lower_bound on and the first
    // other key ends the walk.
    for (auto it = state_.entries.lower_bound(std::string(prefix)); it != state_.entries.end(); ++it) {
        if (!it->first.starts_with(prefix)) break;
        if (it->second.json != "null") out.emplace(it->first, it->second.json);
    }
    return out;
}

std::string SyncedPrefs::jsonText(const std::optional<std::string>& value) {
    if (!value) return "null";
    try {
        return CanonicalJson::write(Json(*value));
    } catch (const std::exception&) {
        return "null";
    }
}

void SyncedPrefs::set(const std::optional<std::string>& value, const std::string& key) { setJSON(jsonText(value), key); }

void SyncedPrefs::setJSON(const std::optional<std::string>& text, const std::string& key) {
    const std::string json = text.value_or("null");
    const auto it = state_.entries.find(key);
    // Equal text returns without a new time, dirty mark or save. Characters are compared, so the
    // same JSON with other spacing counts as a change.
    if (it != state_.entries.end() && it->second.json == json) return;
    // An edit keeps the revision last known from the server; a new key starts at 0.
    const std::int64_t revision = it == state_.entries.end() ? 0 : it->second.revision;
    state_.entries[key] = SyncedPrefEntry{json, now_(), revision, true};
    store_->save(state_);
}

// Counts entries held back as invalid JSON, but not values the server refused, whose mark pushed
// clears.
bool SyncedPrefs::hasUnsentChanges() const {
    for (const auto& [key, e] : state_.entries)
        if (e.dirty) return true;
    return false;
}

// State of one sync, kept alive by its callbacks. server and queue are plain pointers, so both
// must outlive the sync. changed gathers keys from both merges; sent holds the texts pushed, to
// compare with when the reply comes.
struct SyncedPrefs::Sync {
    PrefsServer* server;
    std::optional<std::string> device;
    TaskQueue* queue;
    CloudDone<std::set<std::string>> done;
    std::set<std::string> changed;
    std::map<std::string, std::string> sent;
};

void SyncedPrefs::sync(PrefsServer& server, std::optional<std::string> device, TaskQueue& queue,
                       CloudDone<std::set<std::string>> done) {
    auto sync = std::make_shared<Sync>(Sync{&server, std::move(device), &queue, std::move(done), {}, {}});
    CloudCallOptions options;
    options.replyQueue = &queue;
    // The callbacks hold this as a plain pointer. life expires with the object, so a late reply
    // returns before touching it, and done is then not called.
    const std::weak_ptr<int> life = life_;
    server.prefsAccountID(
        [this, life, sync, options](CloudResult<std::optional<std::string>> account) {
            if (life.expired()) return;
            const auto id = account.value ? *account.value : std::nullopt;
            // A reply without a value and an account of nullopt are treated alike: nothing is
            // synced, and done gets an empty set without an error.
            if (!id) return sync->done(CloudResult<std::set<std::string>>{std::set<std::string>{}, nullptr});
            if (state_.accountID != id) {
                // Another account's revisions mean nothing here; the values and marks carry over.
                state_.revision = 0;
                for (auto& [key, entry] : state_.entries) entry.revision = 0;
                state_.accountID = id;
                store_->save(state_);
            }
            // Revision 0, as after a change of account, goes out as no revision at all.
            const auto since = state_.revision > 0 ? std::optional(state_.revision) : std::nullopt;
            sync->server->prefsPull(
                since,
                [this, life, sync](CloudResult<RemotePrefs> reply) {
                    if (life.expired()) return;
                    if (reply.error) return end(sync, reply.error);
                    pulled(sync, std::move(*reply.value));
                },
                options);
        },
        options);
}

void SyncedPrefs::pulled(std::shared_ptr<Sync> sync, RemotePrefs remote) {
    // The copy lets a merge that changed nothing skip the write. Merging comes before the push so
    // that entries the server's values replaced are no longer dirty and are not sent.
    const auto before = state_;
    sync->changed = merge(remote, {});
    if (state_ != before) store_->save(state_);
    for (const auto& [key, entry] : state_.entries) {
        if (!entry.dirty) continue;
        // Its null would delete the preference on every device; it waits for a valid text.
        if (quarn::json::tryParse(entry.json).is_discarded()) {
            // insert succeeds once a key, so later syncs do not log it again.
            if (reportedInvalid_.insert(key).second)
                CloudLog::cloud().log("Synced preferences: " + key + " is not valid JSON; it is kept here and not sent");
            continue;
        }
        sync->sent.emplace(key, entry.json);
    }
    if (sync->sent.empty()) return end(sync, nullptr);
    CloudCallOptions options;
    options.replyQueue = sync->queue;
    const std::weak_ptr<int> life = life_;
    sync->server->prefsPush(
        sync->sent, std::nullopt, sync->device,
        [this, life, sync](CloudResult<RemotePrefs> reply) {
            if (!life.expired()) pushed(sync, std::move(reply));
        },
        options);
}

void SyncedPrefs::pushed(std::shared_ptr<Sync> sync, CloudResult<RemotePrefs> reply) {
    if (reply.error) {
        // 0 stands for an error that is no CloudError. Like other statuses besides 413 and 400, it
        // leaves the marks alone, so the next sync offers the values again.
        const int status = [&] {
            try {
                std::rethrow_exception(reply.error);
            } catch (const CloudError& e) {
                return e.status;
            } catch (...) {
                return 0;
            }
        }();
        if (status == 413 || status == 400) {
            // The server will not take these values: keep them here, unoffered until changed again.
            bool changed = false;
            for (const auto& [key, text] : sync->sent) {
                auto it = state_.entries.find(key);
                // Only the refused text loses its mark. If "1" was sent and "2" set meanwhile, "2"
                // stays dirty and is offered next time.
                if (it != state_.entries.end() && it->second.json == text && it->second.dirty) {
                    it->second.dirty = false;
                    changed = true;
                }
            }
            if (changed) store_->save(state_);
        }
        return end(sync, reply.error);
    }
    const auto before = state_;
    // Passing sent lets merge tell an edit made during the push from the value that was pushed.
    for (const auto& key : merge(*reply.value, sync->sent)) sync->changed.insert(key);
    if (state_ != before) store_->save(state_);
    end(sync, nullptr);
}

void SyncedPrefs::end(std::shared_ptr<Sync> sync, std::exception_ptr error) {
    // Keys a pull changed are told even when the push then failed: their values are already here.
    if (!sync->changed.empty() && onChange) onChange(sync->changed);
    if (error) return sync->done(CloudResult<std::set<std::string>>{std::nullopt, error});
    sync->done(CloudResult<std::set<std::string>>{sync->changed, nullptr});
}

// A clean entry takes the server's value whatever its time. A dirty one with another text is kept
// if it was edited after sending or is strictly newer, so equal times go to the server. A dirty
// entry with the same text is taken over too, which clears its mark.
std::set<std::string> SyncedPrefs::merge(const RemotePrefs& remote, const std::map<std::string, std::string>& sent) {
    std::set<std::string> changed;
    for (const auto& [key, value] : remote.prefs) {
        auto it = state_.entries.find(key);
        if (it != state_.entries.end() && it->second.dirty && it->second.json != value.json) {
            const auto was = sent.find(key);
            // Say "1" is sent, "2" is set, and the reply brings "1": "2" differs from the text
            // sent and stays dirty, even if the reply's time is later. On a pull sent is empty and
            // only the times count.
            const bool changedDuringPush = was != sent.end() && it->second.json != was->second;
            if (changedDuringPush || it->second.updatedAt > value.updatedAt) continue;
        }
        // Tested before the assignment below replaces the old text; a reply that only confirms the
        // value held is no change.
        if (it == state_.entries.end() || it->second.json != value.json) changed.insert(key);
        state_.entries[key] = SyncedPrefEntry{value.json, value.updatedAt, value.revision, false};
    }
    // A full reply sets the revision outright; a partial one can only raise it. From 5, a partial
    // 3 leaves 5 and a full 3 gives 3.
    state_.revision = remote.full ? remote.revision : std::max(state_.revision, remote.revision);
    return changed;
}

} // namespace quarn
