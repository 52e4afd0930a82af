#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "QuarnCore/Cloud/CloudResult.h"

namespace quarn {

// One preference as the server sent it.
struct RemotePref {
    std::string json; // "null": deleted
    std::chrono::system_clock::time_point updatedAt;
    std::int64_t revision = 0;
    bool operator==(const RemotePref&) const = default;
};

// A whole preferences reply.
struct RemotePrefs {
    std::int64_t revision = 0;
    bool full = false; // the account's complete set: the revision is taken even when lower
    std::map<std::string, RemotePref> prefs;
    bool operator==(const RemotePrefs&) const = default;
};

// The account's preferences on the server, as the synced preferences reach them.
// Completions run on the options' reply queue.
class PrefsServer {
  public:
    virtual ~PrefsServer() = default;
    // The signed-in account, none when nobody is; never fails.
    virtual void prefsAccountID(CloudDone<std::optional<std::string>> done, CloudCallOptions options) = 0;
    virtual void prefsPull(std::optional<std::int64_t> since, CloudDone<RemotePrefs> done, CloudCallOptions options) = 0;
    // `set`: key to JSON text.
    virtual void prefsPush(std::map<std::string, std::string> set, std::optional<std::int64_t> baseRevision,
                           std::optional<std::string> device, CloudDone<RemotePrefs> done,
                           CloudCallOptions options) = 0;
};

} // namespace quarn
