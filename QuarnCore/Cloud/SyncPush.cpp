/*
 * Reads which areas a sync push names and reports the push's outcome once. SyncPushCompletion lets
 * the caller's finish race a deadline task that finishes with noData; taking the handler under the
 * lock decides the winner.
 */
#include "QuarnCore/Cloud/SyncPush.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace quarn {

std::string_view rawValue(SyncPushArea area) {
    switch (area) {
    case SyncPushArea::files:
        return "files";
    case SyncPushArea::tools:
        return "tools";
    case SyncPushArea::prefs:
        return "prefs";
    }
    return "";
}

std::optional<SyncPushArea> syncPushArea(std::string_view raw) {
    for (const auto area : allSyncPushAreas)
        if (rawValue(area) == raw) return area;
    return std::nullopt;
}

std::optional<std::vector<SyncPushArea>> syncPushAreas(const nlohmann::json& payload) {
    if (!payload.is_object()) return std::nullopt;
    const auto own = payload.find("tavren");
    if (own == payload.end() || !own->is_object()) return std::nullopt;
    const auto kind = own->find("kind");
    if (kind == own->end() || !kind->is_string() || kind->get_ref<const std::string&>() != "sync") return std::nullopt;
    // From here on it is a sync push, so bad areas give an empty list, not none. ["files", "x"]
    // gives files; ["files", 3] gives nothing, as one element that is not text drops the whole
    // list.
    std::vector<SyncPushArea> out;
    const auto areas = own->find("areas");
    if (areas == own->end() || !areas->is_array() ||
        !std::all_of(areas->begin(), areas->end(), [](const nlohmann::json& a) { return a.is_string(); }))
        return out;
    for (const auto& name : *areas)
        if (const auto area = syncPushArea(name.get_ref<const std::string&>())) out.push_back(*area);
    return out;
}

std::shared_ptr<SyncPushCompletion> SyncPushCompletion::make(double deadline, Handler handler, TaskQueue& timers) {
    auto completion = std::make_shared<SyncPushCompletion>(std::move(handler), timers);
    // The deadline task holds the completion until it ends.
    const auto timer = timers.after(std::max(deadline, 0.0), [completion] { completion->finish(SyncPushResult::noData); });
    // The deadline may fire on another thread before its id is stored here. The handler is then
    // gone and the id is not kept.
    std::lock_guard guard(completion->lock_);
    if (completion->handler_) completion->timer_ = timer;
    return completion;
}

void SyncPushCompletion::finish(SyncPushResult result) {
    Handler handler;
    std::optional<TaskQueue::TimerId> timer;
    {
        std::lock_guard guard(lock_);
        handler = std::move(handler_);
        // A moved-from std::function has an unspecified value, so null is set explicitly; finish
        // and isFinished both test it.
        handler_ = nullptr;
        timer = timer_;
        timer_.reset();
    }
    if (!handler) return;
    if (timer) timers_.cancel(*timer);
    // Runs outside the lock, so the handler may call finish or isFinished without deadlock.
    handler(result);
}

bool SyncPushCompletion::isFinished() const {
    std::lock_guard guard(lock_);
    return !handler_;
}

} // namespace quarn
