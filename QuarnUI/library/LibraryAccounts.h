#pragma once

#include <optional>
#include <string>

#include "QuarnCore/AI/KeychainStore.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Platform/SecretStore.h"

namespace quarn {

// The saved session of each library server (and of the application's own
// cloud account) in the key ring, one item per server address. Calls are
// synchronous: callers keep them off the main thread where a key-ring unlock
// prompt could appear.
namespace LibraryAccounts {

// A read: the saved tokens (none when nothing is saved or what is saved does
// not decode), or why the key ring could not be read.
struct Read {
    std::optional<CloudTokens> tokens;
    std::optional<KeychainError> error;
    bool ok() const { return !error; }
};

// "session:" + the address as given.
std::string accountName(const std::string& serverAddress);
// "Quarn Library sign-in (<host>)", the whole address when it has no host.
std::string label(const std::string& serverAddress);

Read read(const SecretStore& store, const std::string& serverAddress);
// Stores the tokens, or removes the item given none. A key-ring failure only
// means the session is not remembered for the next run, so it is dropped.
void save(SecretStore& store, const std::optional<CloudTokens>& tokens, const std::string& serverAddress);

} // namespace LibraryAccounts
} // namespace quarn
