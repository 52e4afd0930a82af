#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "QuarnCore/ToolSync/ToolSyncPlan.h"

namespace quarn::ToolSyncEngine {

// A tool id as a key: its 36 characters in lower case.
std::string key(const Uuid& id);
// The tool a server record holds, under the record's id; none when the record
// has no JSON, does not decode, fails the size check or has no UUID for an id.
std::optional<Tool> decode(const std::optional<std::string>& json, std::string_view id);
// The record's bytes as text, invalid UTF-8 replaced, for keeping it aside.
std::string heldText(const std::optional<std::string>& json);

// The three-way merge of this device's tools, the last agreed bases and a
// pull. Pure; never fails.
ToolSyncPlan merge(const std::vector<Tool>& local, const ToolSyncState& state, const ToolSyncPull& pull,
                   const ToolSyncPolicy& policy);

struct Applied {
    std::vector<Tool> tools;
    ToolSyncState state;
    ToolSyncSummary summary; // restored, sent and deleted only
};
// Folds the reply to one push into the library and the state.
Applied apply(const ToolSyncPushResult& result, const std::vector<ToolSyncChange>& sent,
              const std::vector<Tool>& local, const ToolSyncState& state);

// The library followed by those of `tools` whose id it does not hold yet.
std::vector<Tool> restore(const std::vector<Tool>& tools, const std::vector<Tool>& library);

} // namespace quarn::ToolSyncEngine
