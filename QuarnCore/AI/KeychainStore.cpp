/*
 * Reads, writes and deletes AI keys through a SecretStore the caller passes in, and turns the
 * store's failures into sentences for the user. Results come back as values: read() fills either
 * the key or the error, and write() returns an error or nothing. The service name comes from the
 * environment or a default.
 */
#include "QuarnCore/AI/KeychainStore.h"

#include <cstdlib>

#include "QuarnCore/Foundation/Text.h"

namespace quarn {

namespace {
std::string messageFor(int status, const std::string& message) {
    return message.empty() ? "error " + std::to_string(status) : message;
}
} // namespace

// The base class is built before message_ exists, so describe() is static and works from the
// arguments. An empty message with status 5 reads "error 5".
KeychainError::KeychainError(int status, std::string message)
    : Error(describe(status, message)), status_(status), message_(messageFor(status, message)) {}

std::string KeychainError::describe(int status, const std::string& message) {
    const std::string text = messageFor(status, message);
    switch (status) {
    case SecretFailure::locked:
    case SecretFailure::notAuthorised:
    case SecretFailure::cancelled:
        return "Keyring access was refused (" + text + "). Unlock your keyring and enter the key again.";
    case SecretFailure::noService:
        return "No keyring is running. Start your desktop's keyring (for example GNOME Keyring) and enter the key "
               "again.";
    default: return "The keyring reported: " + text;
    }
}

namespace KeychainStore {

// Only an unset variable gives the default; one set to an empty text is used as it is.
std::string serviceFor(const char* environmentValue) {
    if (environmentValue != nullptr) return environmentValue;
    return "com.quarn.app.ai";
}

const std::string& service() {
    static const std::string value = serviceFor(std::getenv("QUARN_KEYCHAIN_SERVICE"));
    return value;
}

// Follows an overridden service name too, so these sessions stay apart from the keys under either
// name.
std::string librarySessions() { return service() + ".library"; }

std::string defaultLabel(const std::string& account) { return "Quarn AI key (" + account + ")"; }

KeyRead read(const SecretStore& store, const std::string& account, const std::string& service) {
    SecretRead r = store.read(service, account);
    switch (r.status) {
    case SecretRead::Status::found: return {text::repairedUtf8(r.value), std::nullopt};
    case SecretRead::Status::missing: return {};
    case SecretRead::Status::failed: break;
    }
    // Reached only for a failed read. A missing item has already returned with no error, so ok()
    // is true for it and callers must check the key for emptiness as well.
    return {{}, KeychainError(r.failure)};
}

std::optional<KeychainError> write(SecretStore& store, const std::string& value, const std::string& account,
                                   const std::string& service, const std::optional<std::string>& label) {
    const SecretOutcome outcome = value.empty()
                                      ? store.removeSecret(service, account)
                                      : store.setSecret(service, account, value, label.value_or(defaultLabel(account)));
    // The failure may be dereferenced only once the outcome has tested false.
    if (outcome) return std::nullopt;
    return KeychainError(*outcome.failure);
}

} // namespace KeychainStore
} // namespace quarn
