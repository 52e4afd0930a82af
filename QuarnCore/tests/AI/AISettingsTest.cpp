/*
 * Checks how AI settings, stored keys and provider descriptions behave, using in-memory stores in
 * place of the real preferences and keyring. The tests fill the stores directly, act through
 * AISettings or KeychainStore, then look at both the returned values and what the stores hold.
 * Switches and a read counter on the secret store let them provoke failures and prove that a key
 * was not read.
 */
#include <gtest/gtest.h>

#include "FakeAIServices.h"
#include "QuarnCore/AI/AISettings.h"

using namespace quarn;
using quarn::testing::FakeChatProvider;
using quarn::testing::FakeImageGenerator;

namespace {

constexpr const char* svc = "test.ai";

// Keeps the stores apart from the AISettings built on them, so a test can build a second one over
// the same data, as a relaunch would. The stores must outlive what make() returns.
struct Settings {
    MemorySettingsStore defaults;
    MemorySecretStore secrets;
    AISettings make() { return AISettings(defaults, secrets, std::string(svc)); }
};

TEST(AISettings, FirstLaunchChoosesGeminiWithoutWriting) {
    Settings s;
    AISettings ai = s.make();
    EXPECT_EQ(ai.providerID(), "gemini-image");
    EXPECT_EQ(ai.chatProviderID(), "gemini-chat");
    // The defaults are answered without being stored, so an unset choice stays distinguishable
    // from a chosen one.
    EXPECT_FALSE(s.defaults.value("ai.provider"));
    EXPECT_FALSE(s.defaults.value("ai.chat.provider"));

    ai.setChatProviderID("gemini-chat"); // unchanged, still written
    EXPECT_EQ(s.defaults.string("ai.chat.provider"), "gemini-chat");
    ai.setProviderID("other-image");
    // Read through a fresh object, which proves the choice reached the store and was not merely
    // remembered by the first one.
    EXPECT_EQ(AISettings(s.defaults, s.secrets, std::string(svc)).providerID(), "other-image");
}

// Puts a number or a boolean where each text belongs; all four reads must fall back as if nothing
// were stored.
TEST(AISettings, ValuesOfTheWrongTypeReadAsDefaults) {
    Settings s;
    s.defaults.setValue("ai.provider", std::int64_t{3});
    s.defaults.setValue("ai.chat.provider", true);
    s.defaults.setValue("ai.endpoint.fake-chat", 2.5);
    s.defaults.setValue("ai.model.fake-chat", false);
    AISettings ai = s.make();
    FakeChatProvider p;
    p.endpointDefault = "https://default.example/";
    EXPECT_EQ(ai.providerID(), "gemini-image");
    EXPECT_EQ(ai.chatProviderID(), "gemini-chat");
    EXPECT_EQ(ai.endpoint(p), "https://default.example/");
    EXPECT_EQ(ai.model(p), "fake-model");
}

TEST(AISettings, LegacyGeminiKeyIsTakenOverOnceAndKept) {
    Settings s;
    // The image key is stored first, so the order of writing cannot be what makes the chat key win
    // below.
    ASSERT_TRUE(s.secrets.setSecret(svc, "gemini-image", "image-key"));
    ASSERT_TRUE(s.secrets.setSecret(svc, "gemini-chat", "chat-key"));
    AISettings ai = s.make();
    const KeyRead first = ai.apiKey("google-gemini");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.key, "chat-key"); // the chat account comes before the image one
    // The first read also writes: the older key is copied to the new account under a label of its
    // own.
    const auto* item = s.secrets.item(svc, "google-gemini");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->label, "Quarn AI key (google-gemini)");
    EXPECT_EQ(s.secrets.secret(svc, "gemini-chat"), "chat-key"); // left in place

    // Found directly the next time: one read, no look at the older accounts.
    s.secrets.reads = 0;
    EXPECT_EQ(ai.apiKey("google-gemini").key, "chat-key");
    EXPECT_EQ(s.secrets.reads, 1);
}

TEST(AISettings, LegacyLookupSkipsFailuresAndBlanks) {
    Settings s;
    // An account that exists but holds empty text must not end the search, or the usable image key
    // would go unnoticed.
    ASSERT_TRUE(s.secrets.setSecret(svc, "gemini-chat", ""));
    ASSERT_TRUE(s.secrets.setSecret(svc, "gemini-image", "image-key"));
    AISettings ai = s.make();
    EXPECT_EQ(ai.apiKey("google-gemini").key, "image-key");
    // An account without older ones reads empty, and nothing is written.
    EXPECT_EQ(ai.apiKey("other").key, "");
    // A lookup that finds nothing must not leave an empty item behind.
    EXPECT_EQ(s.secrets.item(svc, "other"), nullptr);
    // A failing read of the account itself comes back unchanged.
    s.secrets.failReads = true;
    // A missing key read as empty text above, while a store that cannot be read gives an error, so
    // callers can tell the two apart.
    const KeyRead failed = ai.apiKey("other");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->status(), SecretFailure::locked);
}

TEST(AISettings, ConfigReadsKeysOnlyWhenNeededAndKeepsStoredTexts) {
    Settings s;
    AISettings ai = s.make();
    // KeychainStore::write returns an optional error, so false means success here and in the tests
    // below.
    ASSERT_FALSE(KeychainStore::write(s.secrets, "shared-key", "shared", svc));

    FakeChatProvider neither;
    neither.wantsKey = false;
    s.secrets.reads = 0;
    // A provider that wants neither key nor endpoint must not touch the secret store at all, hence
    // the counter and not just the empty key.
    EXPECT_EQ(ai.config(neither).apiKey, "");
    EXPECT_EQ(s.secrets.reads, 0);

    // Wants no key but has an endpoint, which is enough for the key to be read. The key comes from
    // the account "shared", while the endpoint and extras are stored under the provider's ID
    // "local".
    FakeChatProvider endpointOnly;
    endpointOnly.providerID = "local";
    endpointOnly.wantsKey = false;
    endpointOnly.wantsEndpoint = true;
    endpointOnly.account = "shared";
    endpointOnly.endpointDefault = "http://127.0.0.1:11434";
    endpointOnly.fields = {{"workspace", "Workspace", "help"}, {"org", "Org", ""}};
    s.defaults.setValue("ai.endpoint.local", std::string(""));
    s.defaults.setValue("ai.extra.local.workspace", std::string("W1"));
    const ImageGeneratorConfig c = ai.config(endpointOnly);
    EXPECT_EQ(c.apiKey, "shared-key");
    EXPECT_EQ(c.endpoint, ""); // an empty stored text wins over the default
    EXPECT_EQ(c.model, "fake-model");
    // Each declared field appears, with empty text for "org", which was never stored.
    EXPECT_EQ(c.extras, (std::map<std::string, std::string>{{"org", ""}, {"workspace", "W1"}}));

    FakeImageGenerator gen;
    s.defaults.setValue("ai.model.fake-image", std::string(" custom "));
    const ImageGeneratorConfig g = ai.config(gen);
    EXPECT_EQ(g.model, " custom "); // not trimmed
    EXPECT_TRUE(g.extras.empty());

    s.secrets.failReads = true;
    // Building a config throws when the key cannot be read, unlike apiKey, which returns the error
    // as a value.
    EXPECT_THROW(ai.config(endpointOnly), KeychainError);
}

TEST(AISettings, SetExtraStoresAndTellsObservers) {
    Settings s;
    AISettings ai = s.make();
    int told = 0;
    ai.observers.push_back([&] { ++told; });
    // The arguments run value, field, provider. The value is kept per provider, so "q" still reads
    // empty, and one change calls the observer once, before setExtra returns.
    ai.setExtra("value", "workspace", "p");
    EXPECT_EQ(ai.extra("workspace", "p"), "value");
    EXPECT_EQ(ai.extra("workspace", "q"), "");
    EXPECT_EQ(told, 1);
}

TEST(KeychainStore, WritesLabelAndDeletes) {
    MemorySecretStore store;
    EXPECT_FALSE(KeychainStore::write(store, "", "nothing-here", svc)); // deleting nothing succeeds
    ASSERT_FALSE(KeychainStore::write(store, "k1", "acct", svc));
    EXPECT_EQ(store.item(svc, "acct")->label, "Quarn AI key (acct)");
    ASSERT_FALSE(KeychainStore::write(store, "k2", "named", svc, std::string("Own label")));
    EXPECT_EQ(store.item(svc, "named")->label, "Own label");
    // Writing an empty key is how a key is deleted; afterwards the account reads as empty without
    // an error.
    ASSERT_FALSE(KeychainStore::write(store, "", "acct", svc));
    EXPECT_EQ(store.item(svc, "acct"), nullptr);
    EXPECT_EQ(KeychainStore::read(store, "acct", svc).key, "");
    EXPECT_TRUE(KeychainStore::read(store, "acct", svc).ok());

    store.refuseWrites = true;
    store.failure = {SecretFailure::cancelled, "Dismissed"};
    // An empty key asks for deletion, so this covers a refused delete: the error carries the
    // store's message, and the old secret "k2" must still be there.
    const auto refused = KeychainStore::write(store, "", "named", svc);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(), "Keyring access was refused (Dismissed). Unlock your keyring and enter the key again.");
    EXPECT_EQ(store.item(svc, "named")->secret, "k2");
}

TEST(KeychainStore, ReadRepairsBadUtf8) {
    MemorySecretStore store;
    // The byte FF never occurs in valid UTF-8. The read replaces it with U+FFFD, whose encoding is
    // EF BF BD, and keeps the "ab" before it.
    ASSERT_TRUE(store.setSecret(svc, "a", std::string("ab\xff", 3)));
    EXPECT_EQ(KeychainStore::read(store, "a", svc).key, "ab\xEF\xBF\xBD");
}

TEST(KeychainStore, ErrorDescriptions) {
    struct Case {
        int status;
        std::string message;
        std::string description;
    };
    // The status picks the sentence and the store's message fills it in; without a message the
    // number stands in, as in "error -50". Status -25291 has a sentence that uses neither.
    const std::vector<Case> cases = {
        {-128, "Prompt dismissed", "Keyring access was refused (Prompt dismissed). Unlock your keyring and enter the key again."},
        {-25308, "", "Keyring access was refused (error -25308). Unlock your keyring and enter the key again."},
        {-25293, "Denied", "Keyring access was refused (Denied). Unlock your keyring and enter the key again."},
        {-2070, "Invalid collection", "The keyring reported: Invalid collection"},
        {-50, "", "The keyring reported: error -50"},
        {-25291, "", "No keyring is running. Start your desktop's keyring (for example GNOME Keyring) and enter the key again."},
    };
    for (const Case& c : cases) {
        // Adds the status to a failure's output, since all the cases share one expectation.
        SCOPED_TRACE(c.status);
        EXPECT_EQ(KeychainError(c.status, c.message).description(), c.description);
    }
}

TEST(KeychainStore, ServiceComesFromTheEnvironment) {
    // A null pointer, as getenv gives for an unset variable, selects the built-in name.
    EXPECT_EQ(KeychainStore::serviceFor(nullptr), "com.quarn.app.ai");
    EXPECT_EQ(KeychainStore::serviceFor("org.example.test"), "org.example.test");
    // Compared with service() and not a fixed text, so the test holds whatever the environment
    // sets.
    EXPECT_EQ(KeychainStore::librarySessions(), KeychainStore::service() + ".library");
}

TEST(ProviderAccount, CopiesWhatThePaneShows) {
    FakeChatProvider p;
    p.wantsEndpoint = true;
    p.endpointDefault = "http://127.0.0.1:1";
    p.fields = {{"k", "Label", "Help"}};
    p.account = "shared";
    const ProviderAccount a = ProviderAccount::of(p);
    // Compares the whole struct at once, so a field that is copied wrongly or left out fails the
    // test.
    EXPECT_EQ(a, (ProviderAccount{"fake-chat", "Fake Chat", "fake-model", {"fake-model"}, true, true,
                                  "http://127.0.0.1:1", std::nullopt, {{"k", "Label", "Help"}}, "shared"}));
    FakeImageGenerator g;
    const ProviderAccount b = ProviderAccount::of(g);
    EXPECT_TRUE(b.fields.empty());
    // With no account set on the generator, its own ID names the keychain account; the chat
    // provider above named "shared" instead.
    EXPECT_EQ(b.keychainAccount, "fake-image");
}

} // namespace
