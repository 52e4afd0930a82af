#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/ToolSync/ToolSyncRunner.h"

namespace quarn {

class ToolLibrary;

// The account as tool sync follows it. The account model publishes these;
// until its own state type is in, this is the whole of what sync reads.
struct ToolSyncAccountState {
    enum class Kind { unknown, live, lapsed, signedOut };
    Kind kind = Kind::unknown;
    std::string accountID;
    bool emailUnverified = false;
    bool operator==(const ToolSyncAccountState&) const = default;
};

// Decides when the tool library syncs with the account and what the controls
// show: one run at a time, requests during a run folded into one more.
// Main thread only; `main` is that thread's queue.
class ToolSyncModel {
  public:
    // Asked anew for every run; none without a session.
    using SessionProvider = std::function<ToolSyncService*()>;

    static constexpr double debounceSeconds = 3;
    static constexpr double pollSeconds = 60;

    ToolSyncModel(ToolLibrary& library, SessionProvider session, TaskQueue& main,
                  std::function<std::string()> deviceName, std::string timeZone);
    ~ToolSyncModel();
    ToolSyncModel(const ToolSyncModel&) = delete;
    ToolSyncModel& operator=(const ToolSyncModel&) = delete;

    // Published.
    bool syncing = false;
    std::optional<double> lastSynced; // seconds since 2001
    std::optional<std::string> error;
    bool offline = false;
    std::optional<std::string> lastResult;
    std::vector<Tool> heldDeletes;
    std::optional<CloudUser> account;
    bool paused = false;
    bool pausedForEmail = false;
    bool enabled() const { return account.has_value(); }
    // Told after any published value may have changed.
    std::function<void()> didChange;

    // The first run at launch.
    void start();
    void follow(const ToolSyncAccountState& state);
    // `done` runs once this run and its repeats have ended; at once when a run
    // was already going (it repeats once more instead).
    void syncNow(std::function<void()> done = {});
    void pollIfDue(double now);
    void cameToForeground();
    void resignedActive();
    void putBack();
    void deleteEverywhere();
    void forgetDeletedAccount();

    static std::optional<std::string> describe(const ToolSyncReport& report);
    static std::string message(const CloudError& error);
    static constexpr const char* offlineSentence =
        "Your tools are safe on this computer. They'll sync when Tavren can reach the internet again.";

    const ToolSyncRunner& runner() const { return runner_; }
    // Tests: ids waiting to be handed to a good run.
    const std::set<Uuid>& confirmedDeletes() const { return confirmedDeletes_; }

  private:
    void libraryEdited(const std::set<Uuid>& removed);
    void cancelDebounce();
    void runLoop();
    void runOnce(std::function<void()> then);
    void finished(CloudResult<std::optional<ToolSyncReport>> result, const std::set<Uuid>& handed,
                  ToolSyncService& service, std::function<void()> then);
    void changed();

    ToolLibrary& library_;
    SessionProvider session_;
    TaskQueue& main_;
    std::function<std::string()> deviceName_;
    ToolSyncRunner runner_;
    std::set<Uuid> confirmedDeletes_;
    std::optional<TaskQueue::TimerId> debounce_;
    bool again_ = false;
    std::vector<std::function<void()>> afterRun_;
    bool inBackground_ = false;
    double lastForegroundSync_ = -1e300;
    double lastAttempt_ = -1e300;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quarn
