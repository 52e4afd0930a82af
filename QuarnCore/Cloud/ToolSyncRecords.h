#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"

namespace quarn {

// One local change to send to the account's copy of the tool library.
struct ToolSyncChange {
    Uuid id;
    // The server revision the change was made on; 0 for a tool the account never had.
    std::int64_t baseRev = 0;
    // The whole tool as it is on this device; none deletes it.
    std::optional<Tool> tool;

    bool isDelete() const { return !tool; }

    bool operator==(const ToolSyncChange&) const = default;
};

// One tool of a pull reply, in the server's order.
struct ToolSyncRecord {
    std::string id; // lower-case UUID text
    std::int64_t rev = 0;
    bool deleted = false;
    std::optional<std::string> json; // the tool object's bytes; none for a deletion

    bool operator==(const ToolSyncRecord&) const = default;
};

// One change handled by a push, in the server's order.
struct ToolSyncResult {
    std::string id; // lower-case UUID text
    std::string status;
    // After the push; for a conflict, the server's current revision.
    std::int64_t rev = 0;
    bool deleted = false;
    std::optional<std::string> json; // the server's current tool, sent with a conflict

    bool isConflict() const { return status == "conflict"; }

    bool operator==(const ToolSyncResult&) const = default;
};

struct ToolSyncPull {
    std::string libraryID;
    std::int64_t rev = 0; // becomes the new cursor
    bool full = false;    // the whole library, not only what changed since the cursor
    std::int64_t tools = 0;
    std::int64_t maxTools = 0;
    std::vector<ToolSyncRecord> changes;

    bool operator==(const ToolSyncPull&) const = default;
};

struct ToolSyncPushResult {
    std::string libraryID;
    std::int64_t fromRev = 0; // just before this push was applied
    std::int64_t rev = 0;
    std::int64_t tools = 0;
    std::vector<ToolSyncResult> results;

    bool operator==(const ToolSyncPushResult&) const = default;
};

} // namespace quarn
