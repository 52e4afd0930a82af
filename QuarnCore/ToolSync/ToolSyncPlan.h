/*
 * Holds the values that pass between a merge, the code that carries it out and the caller. The
 * policy goes into the merge with its limits and confirmed ids; the plan comes out with the new
 * library, the new state and the changes to push. The report then collects the plan's summary and
 * held deletes, to which the push replies add their own counts.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/ToolSyncRecords.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Tools/ToolSyncState.h"

namespace quarn {

// The counters of one sync run.
struct ToolSyncSummary {
    std::int64_t added = 0, updated = 0, removed = 0, restored = 0, linked = 0, keptLocal = 0, held = 0, sent = 0,
                 deleted = 0;

    // Changes the run made to this device's library.
    std::int64_t changedHere() const { return added + updated + removed + restored; }
    bool operator==(const ToolSyncSummary&) const = default;
    ToolSyncSummary& operator+=(const ToolSyncSummary& o);
};

// What a merge decides; the runner carries it out.
struct ToolSyncPlan {
    // The whole library after the merge, not a difference: the runner hands it to
    // replaceSyncedTools as it stands, and only when toolsChanged is set.
    std::vector<Tool> tools;
    bool toolsChanged = false;
    ToolSyncState state;
    std::vector<ToolSyncChange> push;
    std::vector<Tool> heldDeletes;
    bool backup = false;
    ToolSyncSummary summary;
};

struct ToolSyncPolicy {
    int silentDeleteLimit = 5;
    int backupRemovalThreshold = 3;
    int backupUpdateThreshold = 50;
    std::set<Uuid> confirmedDeletes;
    std::vector<Tool> starterTools = Tool::defaults();

    explicit ToolSyncPolicy(std::set<Uuid> confirmedDeletes = {}) : confirmedDeletes(std::move(confirmedDeletes)) {}
};

struct ToolSyncReport {
    ToolSyncSummary summary;
    std::vector<Tool> heldDeletes;
    std::optional<std::filesystem::path> backup;
    std::int64_t tools = 0;
    bool first = false;
};

class ToolSyncError : public Error {
public:
    enum class Kind { otherAccount, libraryUnreadable };
    explicit ToolSyncError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace quarn
