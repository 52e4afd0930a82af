#include "QuarnPlatform/Secrets/LibsecretStore.h"

#include <libsecret/secret.h>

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

} // namespace

// The binary calls keep the exact bytes, where the text calls would cut a
// secret short at an embedded NUL.
std::optional<std::string> LibsecretStore::secret(const std::string& service, const std::string& account) const {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                            "account", account.c_str(), nullptr);
    discard(error);
    if (value == nullptr) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> result(std::in_place, bytes, length);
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

void LibsecretStore::removeSecret(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    discard(error);
}

} // namespace quarn
