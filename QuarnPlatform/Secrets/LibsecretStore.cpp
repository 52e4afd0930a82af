/*
 * Keeps, looks up and deletes secrets through libsecret's blocking calls and turns what they
 * report into statuses the caller can act on. Libsecret can return an empty result without an
 * error, so reading and deleting follow up with a search that never prompts, to tell a missing
 * item from a locked one. An error that matches no known code leads to a probe of the session bus,
 * which decides whether a Secret Service is there at all. The secret calls share one schema, so an
 * item stored by one is found by the others.
 */
#include "QuarnPlatform/Secrets/LibsecretStore.h"

#include <cstdlib>
#include <string>

#include <libsecret/secret.h>
#include <sys/stat.h>

namespace quarn {
namespace {

// The schema's name is stored with each item and matched on lookup, because the flags are
// SECRET_SCHEMA_NONE; renaming it or an attribute would hide items already stored. The entry with
// a null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "com.quarn.app.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

void discard(GError* error) {
    if (error != nullptr) g_error_free(error);
}

bool reachableNow();

// The status a failed call reports. The error's own text goes with it: it
// names the service's complaint, never the secret.
SecretFailure failureOf(GError* error) {
    // Takes ownership of `error`, which must not be null, and copies its message before freeing
    // it. The bus is probed last, when no code matched, since that probe can block for seconds.
    SecretFailure failure{SecretFailure::other, error->message != nullptr ? error->message : ""};
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) failure.status = SecretFailure::cancelled;
    else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) failure.status = SecretFailure::locked;
    else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_AUTH_FAILED) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED))
        failure.status = SecretFailure::notAuthorised;
    else if (!reachableNow()) failure = {SecretFailure::noService, {}};
    g_error_free(error);
    return failure;
}

// Whether the key chain holds a matching item, locked or not, with its value
// when it is open. Searching without the unlock flag never raises a prompt.
SecretRead searchPresence(const std::string& service, const std::string& account) {
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr);
    GError* error = nullptr;
    // SECRET_SEARCH_ALL asks for all matches, though just the head of the list is examined below.
    // Secrets are loaded for items that are already open.
    GList* items = secret_service_search_sync(nullptr, schema(), attributes,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                             SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return {SecretRead::Status::failed, {}, failureOf(error)};
    }
    SecretRead result{SecretRead::Status::missing, {}, {}};
    if (items != nullptr) {
        result.status = SecretRead::Status::found;
        auto* item = static_cast<SecretItem*>(items->data);
        // A locked item is not asked for its value. An open item without a loaded value is flagged
        // as locked too, so `found` with `locked` means the value could not be had.
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (value != nullptr) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            result.value.assign(bytes, length);
            secret_value_unref(value);
        } else {
            result.locked = true;
        }
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

constexpr const char* secretServiceName = "org.freedesktop.secrets";
// Limit for one bus call; secretServiceOn makes up to two, so its questions can take about 6
// seconds.
constexpr int busTimeoutMs = 3000;

// The session bus's address when a bus already runs: the environment's, else
// the per-user socket. Never the autolaunch GLib would fall back to.
std::string runningSessionBus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    // With XDG_RUNTIME_DIR=/run/user/1000 this is /run/user/1000/bus, and the address becomes
    // unix:path=/run/user/1000/bus. A path that exists but is not a socket counts as no bus.
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    return "unix:path=" + socket;
}

// One call to the bus itself, answering a single value; none on any error.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    // The call consumes the floating `parameters`. A reply of another type than `replyType` is an
    // error; a reply that is returned belongs to the caller, who must unref it.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  busTimeoutMs, nullptr, &error);
    discard(error);
    return reply;
}

// True when the service's name has an owner now, or when the bus could start it on demand. If the
// first question fails, the second is still asked.
bool secretServiceOn(GDBusConnection* bus) {
    if (GVariant* owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", secretServiceName), "(b)")) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        g_variant_unref(owned);
        if (has) return true;
    }
    GVariant* names = askBus(bus, "ListActivatableNames", nullptr, "(as)");
    if (names == nullptr) return false;
    bool found = false;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    // "&s" lends a pointer into `names` rather than a copy, so `names` is released after the loop.
    const gchar* name = nullptr;
    while (!found && g_variant_iter_next(iter, "&s", &name)) found = std::string(name) == secretServiceName;
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}

bool reachableNow() { return LibsecretStore::reachable(); }

} // namespace

bool LibsecretStore::reachable() {
    const std::string address = runningSessionBus();
    if (address.empty()) return false;
    GError* error = nullptr;
    // A private connection, not the process's shared one, so closing it below does not disturb
    // other users of the bus. An address taken from the environment has not been checked, so
    // failing to connect here means no bus is listening.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    discard(error);
    if (bus == nullptr) return false;
    const bool on = secretServiceOn(bus);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return on;
}

// The binary calls keep the exact bytes, where the text calls would cut a
// secret short at an embedded NUL.
SecretRead LibsecretStore::read(const std::string& service, const std::string& account) const {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                            "account", account.c_str(), nullptr);
    if (error != nullptr) {
        if (value != nullptr) secret_value_unref(value);
        return {SecretRead::Status::failed, {}, failureOf(error)};
    }
    if (value == nullptr) {
        // No value without an error is either no item or one left locked.
        switch (searchPresence(service, account).status) {
        case SecretRead::Status::missing: return {SecretRead::Status::missing, {}, {}};
        case SecretRead::Status::found:
            return {SecretRead::Status::failed, {}, {SecretFailure::locked, "The key ring stayed locked."}};
        case SecretRead::Status::failed: break;
        }
        // The search failed as well, so the probe is left to tell an absent service from an
        // unknown cause.
        return {SecretRead::Status::failed, {}, reachable() ? SecretFailure{} : SecretFailure{SecretFailure::noService, {}}};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    SecretRead result{SecretRead::Status::found, std::string(bytes, length), {}};
    secret_value_unref(value); // its memory is wiped on release
    return result;
}

// A locked item is `found` here, with `locked` set and an empty value, where read reports the same
// item as a failure.
SecretRead LibsecretStore::presence(const std::string& service, const std::string& account) const {
    return searchPresence(service, account);
}

SecretOutcome LibsecretStore::setSecret(const std::string& service, const std::string& account,
                                        const std::string& secret, const std::string& label) {
    // The size is given explicitly, so a secret with an embedded NUL is kept whole.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // Service "mail" and account "ann" without a label give "mail (ann)".
    const std::string itemLabel = label.empty() ? service + " (" + account + ")" : label;
    GError* error = nullptr;
    // Storing under a service and account already present in the collection replaces that item.
    const gboolean stored =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, itemLabel.c_str(), value, nullptr,
                                          &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) return SecretOutcome::refused(failureOf(error));
    if (!stored) return SecretOutcome::refused({SecretFailure::other, {}});
    return SecretOutcome::done();
}

SecretOutcome LibsecretStore::removeSecret(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    // False without an error means nothing matched, or nothing could be
    // deleted: the search below tells the two apart.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error != nullptr) return SecretOutcome::refused(failureOf(error));
    // The search decides the outcome, not the clear's return value, so removing an item that was
    // not there counts as done.
    switch (searchPresence(service, account).status) {
    case SecretRead::Status::missing: return SecretOutcome::done();
    case SecretRead::Status::found:
        return SecretOutcome::refused({SecretFailure::locked, "The key ring kept the item; it is locked."});
    case SecretRead::Status::failed: break;
    }
    return SecretOutcome::refused(reachable() ? SecretFailure{} : SecretFailure{SecretFailure::noService, {}});
}

} // namespace quarn
