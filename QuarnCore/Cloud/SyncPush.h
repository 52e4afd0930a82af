#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// What a silent sync push asks this computer to sync, in payload order.
enum class SyncPushArea { files, tools, prefs };

std::string_view rawValue(SyncPushArea area);
std::optional<SyncPushArea> syncPushArea(std::string_view raw);
inline constexpr SyncPushArea allSyncPushAreas[] = {SyncPushArea::files, SyncPushArea::tools, SyncPushArea::prefs};
// The areas of a payload whose "tavren" object is of kind "sync" (unknown names
// skipped, repeats kept); none for any other payload.
std::optional<std::vector<SyncPushArea>> syncPushAreas(const nlohmann::json& payload);

enum class SyncPushResult { newData, noData, failed };

// Hands a push's outcome to its handler exactly once: the first `finish`, or
// `noData` when the deadline passes first. Any thread.
class SyncPushCompletion : public std::enable_shared_from_this<SyncPushCompletion> {
  public:
    using Handler = std::function<void(SyncPushResult)>;
    static constexpr double deadline = 25.0;

    // The deadline runs on `timers`; a negative one counts as 0.
    static std::shared_ptr<SyncPushCompletion> make(double deadline, Handler handler, TaskQueue& timers);

    void finish(SyncPushResult result);
    bool isFinished() const;

    SyncPushCompletion(Handler handler, TaskQueue& timers) : timers_(timers), handler_(std::move(handler)) {}

  private:
    TaskQueue& timers_;
    mutable std::mutex lock_;
    Handler handler_;
    std::optional<TaskQueue::TimerId> timer_;
};

} // namespace quarn
