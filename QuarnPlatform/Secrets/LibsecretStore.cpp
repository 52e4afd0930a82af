#include "QuarnPlatform/Secrets/LibsecretStore.h"

#include <cstdlib>
#include <string>

#include <libsecret/secret.h>
#include <sys/stat.h>

namespace quarn {
namespace {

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

// The error text is dropped unread: it may quote the request, and callers only
// need to know that the key chain said no.
void discard(GError* error) {
    if (error != nullptr) g_error_free(error);
}

// Whether the key chain holds a matching item, locked or not. Searching without
// the unlock flag never raises a prompt.
SecretRead::Status presence(const std::string& service, const std::string& account) {
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    const bool failed = error != nullptr;
    discard(error);
    const bool any = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (failed || any) return SecretRead::Status::failed; // an item exists that could not be read
    return SecretRead::Status::missing;
}

constexpr const char* secretServiceName = "org.freedesktop.secrets";
constexpr int busTimeoutMs = 3000;

// The session bus's address when a bus already runs: the environment's, else
// the per-user socket. Never the autolaunch GLib would fall back to.
std::string runningSessionBus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return {};
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return {};
    return "unix:path=" + socket;
}

// One call to the bus itself, answering a single value; none on any error.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  busTimeoutMs, nullptr, &error);
    discard(error);
    return reply;
}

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
    const gchar* name = nullptr;
    while (!found && g_variant_iter_next(iter, "&s", &name)) found = std::string(name) == secretServiceName;
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}

} // namespace

bool LibsecretStore::reachable() {
    const std::string address = runningSessionBus();
    if (address.empty()) return false;
    GError* error = nullptr;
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
    const bool failed = error != nullptr;
    discard(error);
    if (value == nullptr) {
        if (failed) return {SecretRead::Status::failed, {}};
        // No value without an error is either no item or one left locked.
        return {presence(service, account), {}};
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    SecretRead result{SecretRead::Status::found, std::string(bytes, length)};
    secret_value_unref(value); // its memory is wiped on release
    return result;
}

bool LibsecretStore::setSecret(const std::string& service, const std::string& account, const std::string& secret) {
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = service + " (" + account + ")";
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
                                          "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(value);
    const bool ok = stored && error == nullptr;
    discard(error);
    return ok;
}

bool LibsecretStore::removeSecret(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    // False without an error means nothing matched, which leaves no item too.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    const bool ok = error == nullptr;
    discard(error);
    return ok;
}

} // namespace quarn
