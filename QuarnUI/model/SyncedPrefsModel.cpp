/*
 * Decides when the preferences are synced and keeps two syncs from overlapping. Local changes, a
 * new account, polls and activation post a run to the queue, while syncNow runs directly. A run
 * makes an attempt, and its result either starts another attempt, if one was asked for meanwhile,
 * or ends the run and calls the waiting callbacks. Queued runs and sync results hold a weak
 * reference to life_, so they do nothing once the model is destroyed.
 */
#include "QuarnUI/model/SyncedPrefsModel.h"

#include <utility>

#include "QuarnCore/Cloud/PrefsServer.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/account/AccountModel.h"

namespace quarn {

namespace {

// "The distant past": every first poll and activation is due.
constexpr std::chrono::system_clock::time_point distantPast = std::chrono::system_clock::time_point::min();

double secondsBetween(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
    // Subtracting time_point::min() would overflow the clock's integer count, so this case gets a
    // huge number that passes any interval test.
    if (from == distantPast) return 1e300;
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

SyncedPrefsModel::SyncedPrefsModel(std::shared_ptr<SyncedPrefsStore> store, Clock now, TaskQueue* queue,
                                   Server server, std::function<std::string()> device)
    : prefs_(std::move(store), now), now_(std::move(now)), queue_(queue), server_(std::move(server)),
      device_(std::move(device)), lastForegroundSync_(distantPast), lastAttempt_(distantPast) {}

std::string SyncedPrefsModel::deviceName(const std::optional<std::string>& prettyHostname, const std::string& hostname) {
    if (prettyHostname && !prettyHostname->empty()) return *prettyHostname;
    if (!hostname.empty()) return hostname;
    return "Linux computer";
}

void SyncedPrefsModel::set(const std::optional<std::string>& value, const std::string& key) {
    prefs_.set(value, key);
    later();
}

void SyncedPrefsModel::setJSON(const std::optional<std::string>& text, const std::string& key) {
    prefs_.setJSON(text, key);
    later();
}

void SyncedPrefsModel::later() {
    if (!queue_) return;
    const std::weak_ptr<int> life = life_;
    queue_->post([this, life] {
        if (!life.expired()) run();
    });
}

void SyncedPrefsModel::start(AccountModel& account) {
    account.subscribeAccount([this](const std::optional<CloudUser>& user) {
        const std::optional<std::string> id = user ? std::optional(user->id) : std::nullopt;
        // lastAccount_ has two levels: the outer is empty until the first report, the inner is
        // empty when signed out. The first report doesn't sync because start queues one itself,
        // and signing out has no account to sync with.
        const bool first = !lastAccount_.has_value();
        const bool same = lastAccount_ && *lastAccount_ == id;
        lastAccount_ = id;
        if (first || same || !id) return;
        later();
    });
    later();
}

void SyncedPrefsModel::syncNow(std::function<void()> done) {
    ++syncsAsked_;
    run(std::move(done));
}

void SyncedPrefsModel::run(std::function<void()> done) {
    if (syncing_) {
        again_ = true;
        if (done) done();
        return;
    }
    if (done) afterRun_.push_back(std::move(done));
    syncing_ = true;
    attempt();
}

void SyncedPrefsModel::ended() {
    syncing_ = false;
    // The list is emptied before the callbacks run, and syncing_ is already false, so a callback
    // may call syncNow and start a new run without disturbing this loop.
    for (auto& done : std::exchange(afterRun_, {})) done();
}

void SyncedPrefsModel::attempt() {
    // Cleared before the sync starts, so only requests made during it count. Three of them still
    // give one repeat.
    again_ = false;
    // Set even when there is no server, so polling waits a full interval before it tries again.
    lastAttempt_ = now_();
    PrefsServer* server = server_ ? server_() : nullptr;
    if (!server || !queue_) return ended();
    ++attempts_;
    const std::weak_ptr<int> life = life_;
    prefs_.sync(*server, device_ ? device_() : deviceName(std::nullopt, {}), *queue_,
                [this, life](CloudResult<std::set<std::string>> result) {
                    if (life.expired()) return;
                    lastError_ = result.error;
                    if (again_)
                        attempt();
                    else
                        ended();
                });
}

void SyncedPrefsModel::pollIfDue(std::chrono::system_clock::time_point now) {
    if (inBackground_ || syncing_) return;
    if (secondsBetween(lastAttempt_, now) >= pollSeconds) later();
}

void SyncedPrefsModel::becameActive() {
    inBackground_ = false;
    const auto now = now_();
    if (secondsBetween(lastForegroundSync_, now) > foregroundSeconds) {
        lastForegroundSync_ = now;
        later();
    }
}

void SyncedPrefsModel::resignedActive() { inBackground_ = true; }

} // namespace quarn
