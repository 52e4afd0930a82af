#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Cloud/ToolSyncRecords.h"

namespace quarn {

// What tool sync needs of the cloud: the signed-in user and the two calls of
// the account's tool library. Failures are CloudError, or TransportError when
// no reply came. The cloud session is the real one; tests bring their own.
class ToolSyncService {
  public:
    virtual ~ToolSyncService() = default;
    // None when nobody is signed in; never fails.
    virtual void currentUser(CloudDone<std::optional<CloudUser>> done, CloudCallOptions options) = 0;
    virtual void pull(std::int64_t since, std::optional<std::string> library, CloudDone<ToolSyncPull> done,
                      CloudCallOptions options) = 0;
    virtual void push(std::optional<std::string> library, std::string device, std::vector<ToolSyncChange> changes,
                      CloudDone<ToolSyncPushResult> done, CloudCallOptions options) = 0;
};

// How tool sync reads and replaces a tool library.
class ToolSyncLibrary {
  public:
    virtual ~ToolSyncLibrary() = default;
    virtual const std::vector<Tool>& syncTools() const = 0;
    // The file first, then the list; throws leaving both as they were. Not a user edit.
    virtual void replaceSyncedTools(const std::vector<Tool>& tools) = 0;
};

} // namespace quarn
