#pragma once

#include <optional>
#include <string>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/SecretStore.h"

namespace quarn {

// A failed key-ring call, with the sentence the user is shown.
class KeychainError : public Error {
public:
    KeychainError(int status, std::string message);
    explicit KeychainError(const SecretFailure& failure) : KeychainError(failure.status, failure.message) {}

    int status() const { return status_; }
    // The store's own text, or "error <n>" when it gave none.
    const std::string& message() const { return message_; }
    std::string description() const { return what(); }

    static std::string describe(int status, const std::string& message);

private:
    int status_;
    std::string message_;
};

// The key read for an account: the key, empty when none is stored, or why it
// could not be read.
struct KeyRead {
    std::string key;
    std::optional<KeychainError> error;
    bool ok() const { return !error; }
};

// Provider keys in the key ring, one item per service and account, with the
// key's UTF-8 bytes as its value.
namespace KeychainStore {

// $QUARN_KEYCHAIN_SERVICE when set, else "com.quarn.app.ai"; fixed at first use.
const std::string& service();
// The design library's server sessions.
std::string librarySessions();
// What `service` is for one value of the environment variable.
std::string serviceFor(const char* environmentValue);
// "Quarn AI key (<account>)".
std::string defaultLabel(const std::string& account);

// A missing item reads as an empty key.
KeyRead read(const SecretStore& store, const std::string& account, const std::string& service);
// An empty value deletes the item; deleting nothing succeeds.
std::optional<KeychainError> write(SecretStore& store, const std::string& value, const std::string& account,
                                   const std::string& service, const std::optional<std::string>& label = {});

} // namespace KeychainStore

} // namespace quarn
