#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/ToolSyncRecords.h"

namespace quarn {

// The wire of the tool library sync: pure, any thread. Every failure is the
// "unreadable" CloudError naming the part that failed; no partial result.
struct ToolSyncCoding {
    static constexpr std::int64_t defaultMaxTools = 5000;

    static std::string encodePush(const std::optional<std::string>& library, const std::string& device,
                                  const std::vector<ToolSyncChange>& changes);
    static ToolSyncPull parsePull(const std::string& bytes);
    static ToolSyncPushResult parsePushResult(const std::string& bytes);
    // "pull", "record", "tool", "push" or "result".
    static CloudError unreadable(const std::string& part);

    static ToolSyncRecord record(const nlohmann::json& object);
    // Canonical bytes of a tool object or array; none for none or null.
    static std::optional<std::string> toolJSON(const nlohmann::json* value);
};

} // namespace quarn
