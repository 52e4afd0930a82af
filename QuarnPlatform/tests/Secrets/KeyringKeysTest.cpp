// Provider keys on the real Secret Service of the throwaway test keyring.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include "QuarnCore/AI/AISettings.h"
#include "QuarnPlatform/Secrets/LibsecretStore.h"

using namespace quarn;

namespace {

// Only the exact text "1" counts: an unset variable, "0" or "true" gives false and the tests skip,
// so they don't write keys into the keyring of whoever runs them.
bool keysOnTestKeyring() {
    const char* flag = std::getenv("QUARN_TEST_KEYRING");
    return flag != nullptr && std::string(flag) == "1";
}

// What another client of the bus sees: label and account of each item of a service.
struct SeenItem {
    std::string label;
    std::string account;
    bool operator==(const SeenItem&) const = default;
};

// Searches on the service attribute alone and names no schema, so an item is found whichever
// schema it was stored under. SECRET_SEARCH_ALL asks for every match instead of just the first,
// and leaving out the unlock flag lets locked items be listed without a prompt. A failed search
// records a test failure and returns an empty list, so a caller that expects emptiness still
// fails.
std::vector<SeenItem> seen(const std::string& service) {
    std::vector<SeenItem> out;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The table has no destroy functions and only borrows both strings, so service must outlive
    // the search. The casts are there because GLib takes plain void pointers; nothing writes
    // through them.
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return out;
    }
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        gchar* label = secret_item_get_label(item);
        GHashTable* attrs = secret_item_get_attributes(item);
        // This pointer belongs to attrs, so it has to be copied into out before the table is
        // released below.
        auto* account = static_cast<const char*>(g_hash_table_lookup(attrs, "account"));
        out.push_back({label ? label : "", account ? account : ""});
        g_free(label);
        g_hash_table_unref(attrs);
    }
    g_list_free_full(items, g_object_unref);
    // Sorting by account gives the list a fixed order, so tests can compare it whole with ==.
    std::sort(out.begin(), out.end(), [](const SeenItem& a, const SeenItem& b) { return a.account < b.account; });
    return out;
}

// Skipping in SetUp keeps the test body from running at all. Each test gets a service built from
// its own name, such as test.keys.GeminiKeyMovesToItsNewAccountOnce, so tests that share one
// keyring don't see each other's items.
class KeyringKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!keysOnTestKeyring()) GTEST_SKIP() << "run through cmake/with-test-keyring.sh";
        service_ = std::string("test.keys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string service_;
    LibsecretStore store_;
    MemorySettingsStore defaults_;
};

TEST_F(KeyringKeys, GeminiKeyMovesToItsNewAccountOnce) {
    // A write returns an optional error, so false here means that the key was stored.
    ASSERT_FALSE(KeychainStore::write(store_, "chat-key", "gemini-chat", service_));
    AISettings ai(defaults_, store_, service_);
    // Nothing is stored under google-gemini yet, so this read has to find the key under
    // gemini-chat and copy it over. The search below shows both items, which means the older one
    // stays in place.
    const KeyRead first = ai.apiKey("google-gemini");
    ASSERT_TRUE(first.ok()) << first.error->description();
    EXPECT_EQ(first.key, "chat-key");
    EXPECT_EQ(seen(service_), (std::vector<SeenItem>{{"Quarn AI key (gemini-chat)", "gemini-chat"},
                                                     {"Quarn AI key (google-gemini)", "google-gemini"}}));
    // Read back through libsecret itself.
    static const SecretSchema anyApp = {"any", SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The schema's flag leaves its name out of the match, so only the two attributes decide. The
    // closing nullptr ends the variable argument list, and the returned string is ours to free
    // with secret_password_free.
    gchar* direct = secret_password_lookup_sync(&anyApp, nullptr, nullptr, "service", service_.c_str(), "account",
                                                "google-gemini", nullptr);
    ASSERT_NE(direct, nullptr);
    EXPECT_STREQ(direct, "chat-key");
    secret_password_free(direct);

    // Next time the item is found directly: the older one may go without loss.
    ASSERT_TRUE(store_.removeSecret(service_, "gemini-chat"));
    EXPECT_EQ(ai.apiKey("google-gemini").key, "chat-key");
}

TEST_F(KeyringKeys, EmptyWriteDeletesAndDeletingNothingSucceeds) {
    // Writing an empty key is a delete, and here the account was never stored: having nothing to
    // remove must not come back as an error.
    EXPECT_FALSE(KeychainStore::write(store_, "", "never", service_));
    ASSERT_FALSE(KeychainStore::write(store_, "k", "acct", service_));
    EXPECT_EQ(KeychainStore::read(store_, "acct", service_).key, "k");
    EXPECT_FALSE(KeychainStore::write(store_, "", "acct", service_));
    EXPECT_TRUE(seen(service_).empty());
    // An absent key reads as ok with an empty string, so callers learn of a real failure from ok()
    // and not from the empty key.
    const KeyRead after = KeychainStore::read(store_, "acct", service_);
    EXPECT_TRUE(after.ok());
    EXPECT_EQ(after.key, "");
}

// The service is fixed at first use, so a fresh process reads the variable.
TEST_F(KeyringKeys, EnvironmentMovesKeysAndLibrarySessions) {
    // The threadsafe style starts the test program again for the child instead of just forking.
    // The variable set there never reaches this process, but the items the child writes stay in
    // the shared keyring, where the checks after it find them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string moved = service_ + ".moved";
    EXPECT_EXIT(
        {
            alarm(60);
            setenv("QUARN_KEYCHAIN_SERVICE", moved.c_str(), 1);
            LibsecretStore store;
            MemorySettingsStore defaults;
            AISettings ai(defaults, store);
            const bool keyOK = !KeychainStore::write(store, "moved-key", "acct", ai.service());
            const bool sessionOK = !KeychainStore::write(store, "session", "me", KeychainStore::librarySessions());
            std::exit(keyOK && sessionOK && ai.service() == moved ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(seen(moved), (std::vector<SeenItem>{{"Quarn AI key (acct)", "acct"}}));
    EXPECT_EQ(seen(moved + ".library"), (std::vector<SeenItem>{{"Quarn AI key (me)", "me"}}));
    // With the variable naming another service, nothing may land in this one.
    EXPECT_TRUE(seen("com.quarn.app.ai").empty());
}

// Calls a method of the Secret Service directly over D-Bus, with a limit of 10000 ms. A reply
// whose type differs from replyType counts as an error. The caller owns the returned reply and
// must unref it; on failure the test is marked failed and the result is nullptr, so callers check
// it before use.
GVariant* callSecretService(const char* method, GVariant* parameters, const char* replyType) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", method, parameters,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                  &error);
    if (!reply) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    g_object_unref(bus);
    return reply;
}

// Locks the default collection for good: this runs alone, on a keyring of its
// own (ctest's "locked" run), since nothing can unlock it without a prompt.
TEST(KeyringLocked, SetupSeesTheKeyWithoutAPromptAndADeleteIsRefused) {
    if (!keysOnTestKeyring() || std::getenv("QUARN_TEST_LOCK_KEYRING") == nullptr)
        GTEST_SKIP() << "run alone through the locked keyring test";
    alarm(120); // a prompt waiting forever fails the run
    const std::string service = "test.locked";
    LibsecretStore store;
    MemorySettingsStore defaults;
    ASSERT_FALSE(KeychainStore::write(store, "locked-key", "acct", service));

    GVariant* alias = callSecretService("ReadAlias", g_variant_new("(s)", "default"), "(o)");
    ASSERT_NE(alias, nullptr);
    const gchar* path = nullptr;
    // The "&o" format lends a pointer into alias instead of copying the path, so alias is kept
    // until the Lock call is done.
    g_variant_get(alias, "(&o)", &path);
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&objects, "o", path);
    GVariant* locked = callSecretService("Lock", g_variant_new("(ao)", &objects), "(aoo)");
    g_variant_unref(alias);
    ASSERT_NE(locked, nullptr);
    g_variant_unref(locked);

    // A locked item can still be found by its attributes, so presence reports it as found and
    // locked and leaves the value empty.
    const SecretRead presence = store.presence(service, "acct");
    EXPECT_EQ(presence.status, SecretRead::Status::found);
    EXPECT_TRUE(presence.locked);
    EXPECT_EQ(presence.value, "");
    AISettings ai(defaults, store, service);
    // A locked key counts as present and only an account with no item counts as missing, so the
    // two must not give the same answer.
    EXPECT_FALSE(ai.keyMissing("acct"));
    EXPECT_TRUE(ai.keyMissing("no-such-account"));

    // The empty key asks for a delete, which the locked collection must refuse with an error; the
    // search below then confirms that the item is still there.
    const auto refused = KeychainStore::write(store, "", "acct", service);
    ASSERT_TRUE(refused) << "a locked key must never read as deleted";
    EXPECT_EQ(refused->status(), SecretFailure::locked);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(refused->description().rfind("Keyring access was refused (", 0), 0u) << refused->description();
    EXPECT_EQ(seen(service), (std::vector<SeenItem>{{"Quarn AI key (acct)", "acct"}}));
}

} // namespace
