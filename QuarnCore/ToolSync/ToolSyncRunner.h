#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "QuarnCore/ToolSync/ToolSyncPlan.h"
#include "QuarnCore/Cloud/ToolSyncService.h"
#include "QuarnCore/Tools/ToolSyncFiles.h"

namespace quarn {

class TaskQueue;

// Carries out one sync of a library with the signed-in account: pull, merge,
// back up when asked, replace, save, push in chunks. Main thread only; the
// caller starts one run at a time. The state it holds is the only copy in memory.
class ToolSyncRunner {
  public:
    static constexpr std::size_t defaultChunkSize = 1000;

    // `main` is the queue replies come back on; its wall clock dates the files.
    ToolSyncRunner(ToolSyncFiles files, TaskQueue& main);
    ~ToolSyncRunner();
    ToolSyncRunner(const ToolSyncRunner&) = delete;
    ToolSyncRunner& operator=(const ToolSyncRunner&) = delete;

    const ToolSyncFiles& files() const { return files_; }
    const ToolSyncState& state() const { return state_; }
    ToolSyncFiles::TimePoint now() const;

    ToolSyncPolicy policy;
    std::size_t chunkSize = defaultChunkSize;

    // Throws the save's error; the change stays in memory.
    void setEnabled(bool enabled, std::optional<std::string> accountID, bool startOver);
    void forgetAccount();

    // None when nobody is signed in; switches sync on for the account first.
    void syncIfSignedIn(ToolSyncLibrary& library, ToolSyncService& service, std::string device,
                        std::set<Uuid> confirmedDeletes, CloudDone<std::optional<ToolSyncReport>> done);
    void sync(ToolSyncLibrary& library, ToolSyncService& service, std::string device, std::set<Uuid> confirmedDeletes,
              CloudDone<ToolSyncReport> done);

  private:
    struct Run;
    void afterPull(std::shared_ptr<Run> run, ToolSyncPull pull);
    void pushNext(std::shared_ptr<Run> run);
    void finish(std::shared_ptr<Run> run);
    void save(ToolSyncState state);
    CloudCallOptions options() const;

    ToolSyncFiles files_;
    TaskQueue& main_;
    ToolSyncState state_;
    // Replies that come after the runner went do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quarn
