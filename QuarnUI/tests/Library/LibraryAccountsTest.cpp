/*
 * Checks how library sign-ins are stored, labelled, read back and removed, first against an
 * in-memory secret store and then against the desktop key ring. Sessions are keyed by server
 * address, so several servers can be signed in side by side. The key ring test runs on request and
 * looks at the result through a separate command line client and through the files under the home
 * folder. Reading separates "no session", which is a success without tokens, from a store that
 * could not be read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnUI/library/LibraryAccounts.h"
#include "QuarnPlatform/Secrets/LibsecretStore.h"

namespace quarn {
namespace {

// The access text also goes into the refresh token, so two calls with different texts differ in
// both and a mix-up between servers shows in the comparison.
CloudTokens tokens(const std::string& access) {
    CloudTokens t;
    t.accessToken = access;
    t.refreshToken = "refresh-" + access;
    t.user.id = "u1";
    t.user.handle = "maker";
    t.user.displayName = "Maker";
    return t;
}

TEST(LibraryAccounts, SessionsAreKeptPerServerAndRemovedBySavingNothing) {
    MemorySecretStore store;
    const std::string a = "https://lib.test:8443";
    const std::string b = "https://other.test/library";
    LibraryAccounts::save(store, tokens("A"), a);
    LibraryAccounts::save(store, tokens("B"), b);

    // The account name carries the full address with its port, while the label shows just the
    // host.
    const auto* itemA = store.item(KeychainStore::librarySessions(), "session:" + a);
    ASSERT_NE(itemA, nullptr);
    EXPECT_EQ(itemA->label, "Quarn Library sign-in (lib.test)");
    // Both sides are parsed before comparing, so spacing and key order do not matter.
    EXPECT_EQ(nlohmann::json::parse(itemA->secret), nlohmann::json::parse(tokens("A").toJson().dump()));
    ASSERT_TRUE(LibraryAccounts::read(store, a).tokens);
    EXPECT_EQ(*LibraryAccounts::read(store, a).tokens, tokens("A"));
    EXPECT_EQ(*LibraryAccounts::read(store, b).tokens, tokens("B"));

    LibraryAccounts::save(store, std::nullopt, a);
    const auto gone = LibraryAccounts::read(store, a);
    // A removed session still reads as a success; the empty tokens tell the caller that nobody is
    // signed in.
    EXPECT_TRUE(gone.ok());
    EXPECT_FALSE(gone.tokens);
    EXPECT_EQ(store.item(KeychainStore::librarySessions(), "session:" + a), nullptr);
    // Removing the session of one server must leave the other one in place.
    EXPECT_TRUE(LibraryAccounts::read(store, b).tokens);
}

TEST(LibraryAccounts, LabelsNameTheHostOrTheWholeAddress) {
    struct Row {
        const char* address;
        const char* label;
    };
    // Scheme, port and path are dropped when the address has a host. A file address has an empty
    // host and "lib.test" has no scheme to parse one from, so both keep their whole text.
    const Row rows[] = {
        {"https://lib.test:8443", "Quarn Library sign-in (lib.test)"},
        {"http://127.0.0.1:9000/lib/", "Quarn Library sign-in (127.0.0.1)"},
        {"file:///srv/catalog", "Quarn Library sign-in (file:///srv/catalog)"},
        {"lib.test", "Quarn Library sign-in (lib.test)"},
    };
    for (const auto& row : rows) EXPECT_EQ(LibraryAccounts::label(row.address), row.label) << row.address;
}

TEST(LibraryAccounts, WhatDoesNotDecodeIsNoSessionAndAFailedReadIsReported) {
    MemorySecretStore store;
    const std::string address = "https://lib.test";
    // Covers text that is not JSON, JSON of the wrong shape and objects with required fields left
    // out.
    for (const char* stored : {"not json", "[1,2]", "{\"accessToken\":\"a\"}", "{}"}) {
        store.setSecret(KeychainStore::librarySessions(), "session:" + address, stored);
        const auto got = LibraryAccounts::read(store, address);
        EXPECT_TRUE(got.ok()) << stored;
        EXPECT_FALSE(got.tokens) << stored;
    }

    // With the store itself failing, the status must reach the caller, so that a locked key ring
    // is not taken for being signed out.
    store.failReads = true;
    store.failure = {SecretFailure::locked, "The collection is locked."};
    const auto failed = LibraryAccounts::read(store, address);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->status(), SecretFailure::locked);
    EXPECT_FALSE(failed.tokens);

    // A refused write is dropped: the caller carries on signed in for this run.
    store.failReads = false;
    store.refuseWrites = true;
    EXPECT_NO_THROW(LibraryAccounts::save(store, tokens("A"), address));
}

// On the throwaway key ring of cmake/with-test-keyring.sh, seen by another client.
std::string run(const std::string& command) {
    std::string out;
    // Collects standard output alone; a caller who wants error output redirects it in the command.
    // If the pipe cannot be opened the result is empty.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
        pclose(pipe);
    }
    return out;
}

// Looks for the text in the regular files below the root. Error codes are used instead of
// exceptions, so a walk that hits an error ends there.
bool anyFileHolds(const std::filesystem::path& root, const std::string& needle) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)(); it.increment(ec)) {
        // Pipes and sockets are skipped, since opening a pipe for reading could block the test.
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        // The file is read whole, so a match cannot be lost across the border of two chunks.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST(LibraryAccountsKeyring, SessionsLandLabelledAndNeverInTheClear) {
    const char* flag = std::getenv("QUARN_TEST_KEYRING");
    // Skipped unless the flag is exactly "1", which keeps an ordinary run away from the user's own
    // key ring.
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "run through cmake/with-test-keyring.sh";
    LibsecretStore store;
    LibraryAccounts::save(store, tokens("A"), "https://lib.test:8443");
    LibraryAccounts::save(store, tokens("B"), "file:///srv/catalog");
    ASSERT_EQ(*LibraryAccounts::read(store, "https://lib.test:8443").tokens, tokens("A"));

    // Error output is joined in, so the label and attribute lines are found whichever stream they
    // are printed to.
    const std::string seen = run("secret-tool search --all service '" + KeychainStore::librarySessions() + "' 2>&1");
    EXPECT_NE(seen.find("label = Quarn Library sign-in (lib.test)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("label = Quarn Library sign-in (file:///srv/catalog)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("attribute.account = session:https://lib.test:8443"), std::string::npos) << seen;

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    // "accessToken" is a key in the stored JSON, so finding it in a file would mean that a session
    // was written there unencrypted.
    EXPECT_FALSE(anyFileHolds(home, "accessToken"));

    // Removes both entries, so that no session stays behind on the key ring.
    LibraryAccounts::save(store, std::nullopt, "https://lib.test:8443");
    LibraryAccounts::save(store, std::nullopt, "file:///srv/catalog");
    EXPECT_FALSE(LibraryAccounts::read(store, "https://lib.test:8443").tokens);
}

} // namespace
} // namespace quarn
