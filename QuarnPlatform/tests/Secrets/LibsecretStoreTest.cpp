#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnPlatform/Secrets/LibsecretStore.h"

using namespace quarn;

namespace {

// The wrapper that starts the throwaway keyring sets this; without it the
// tests would write into the key chain of whoever runs them.
bool onTestKeyring() {
    const char* flag = std::getenv("QUARN_TEST_KEYRING");
    return flag != nullptr && std::string(flag) == "1";
}

class LibsecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onTestKeyring()) GTEST_SKIP() << "run through cmake/with-test-keyring.sh";
        // Each test keeps to its own services, so a run of the whole program on
        // one keyring gives every test a clean start.
        prefix_ = std::string("test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".";
    }
    std::string service(const std::string& name) const { return prefix_ + name; }

    struct Item {
        std::string label;
        std::string service;
        std::string account;
    };
    // What another Secret Service client sees: the items of the store's schema
    // and the given service, asked of the service over D-Bus directly.
    std::vector<Item> itemsOf(const std::string& service) const {
        std::vector<Item> items;
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return items;
        }
        GVariantBuilder query;
        g_variant_builder_init(&query, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&query, "{ss}", "xdg:schema", "com.quarn.app.Secret");
        g_variant_builder_add(&query, "{ss}", "service", service.c_str());
        GVariant* found = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
            "SearchItems", g_variant_new("(a{ss})", &query), G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, 10000,
            nullptr, &error);
        if (found == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            g_object_unref(bus);
            return items;
        }
        GVariantIter* unlocked = nullptr;
        GVariantIter* locked = nullptr;
        g_variant_get(found, "(aoao)", &unlocked, &locked);
        for (GVariantIter* paths : {unlocked, locked}) {
            const gchar* path = nullptr;
            while (g_variant_iter_next(paths, "&o", &path)) {
                GVariant* properties = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.secrets", path, "org.freedesktop.DBus.Properties", "GetAll",
                    g_variant_new("(s)", "org.freedesktop.Secret.Item"), G_VARIANT_TYPE("(a{sv})"),
                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
                if (properties == nullptr) {
                    ADD_FAILURE() << error->message;
                    g_clear_error(&error);
                    continue;
                }
                GVariant* all = g_variant_get_child_value(properties, 0);
                Item item;
                const gchar* label = nullptr;
                if (g_variant_lookup(all, "Label", "&s", &label)) item.label = label;
                GVariant* attributes = g_variant_lookup_value(all, "Attributes", G_VARIANT_TYPE("a{ss}"));
                if (attributes != nullptr) {
                    const gchar* value = nullptr;
                    if (g_variant_lookup(attributes, "service", "&s", &value)) item.service = value;
                    if (g_variant_lookup(attributes, "account", "&s", &value)) item.account = value;
                    g_variant_unref(attributes);
                }
                g_variant_unref(all);
                g_variant_unref(properties);
                items.push_back(item);
            }
            g_variant_iter_free(paths);
        }
        g_variant_unref(found);
        g_object_unref(bus);
        return items;
    }

    LibsecretStore store_;

private:
    std::string prefix_;
};

TEST_F(LibsecretStoreTest, SecretsComeBackByteForByte) {
    struct Case {
        const char* name;
        std::string secret;
    };
    const std::vector<Case> cases = {
        {"plain", "hunter2"},
        {"nonAscii", "pässwörd ✓ 密码 🔑"},
        {"empty", ""},
        {"spaces", "  leading and trailing  "},
        {"embeddedNulAndNotUtf8", std::string("a\0b\xff\xfe", 5)},
        {"long", std::string(8192, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store_.setSecret(service("machines"), c.name, c.secret));
        EXPECT_EQ(store_.secret(service("machines"), c.name), std::optional<std::string>(c.secret));
    }
}

TEST_F(LibsecretStoreTest, OverwriteReplacesTheOneItem) {
    const std::string s = service("machines");
    ASSERT_TRUE(store_.setSecret(s, "ABC-connection", "first"));
    ASSERT_TRUE(store_.setSecret(s, "ABC-connection", "second"));
    EXPECT_EQ(store_.secret(s, "ABC-connection"), "second");

    const auto items = itemsOf(s);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, s + " (ABC-connection)");
    EXPECT_EQ(items[0].service, s);
    EXPECT_EQ(items[0].account, "ABC-connection");
}

TEST_F(LibsecretStoreTest, ServicesAndAccountsAreKeptApart) {
    struct Entry {
        std::string service;
        std::string account;
        std::string secret;
    };
    // The last pair would collide with the first if the two parts were joined
    // into one key.
    const std::vector<Entry> entries = {
        {service("a"), "bc", "one"},
        {service("a"), "other", "two"},
        {service("b"), "bc", "three"},
        {service("ab"), "c", "four"},
    };
    for (const Entry& e : entries) ASSERT_TRUE(store_.setSecret(e.service, e.account, e.secret));
    for (const Entry& e : entries) EXPECT_EQ(store_.secret(e.service, e.account), e.secret) << e.service << " " << e.account;

    store_.removeSecret(service("a"), "bc");
    EXPECT_EQ(store_.secret(service("a"), "bc"), std::nullopt);
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(store_.secret(entries[i].service, entries[i].account), entries[i].secret) << entries[i].account;
}

TEST_F(LibsecretStoreTest, RemovedOrMissingItemsReadAsNothing) {
    const std::string s = service("machines");
    EXPECT_EQ(store_.read(s, "never-stored").status, SecretRead::Status::missing);
    EXPECT_TRUE(store_.removeSecret(s, "never-stored")); // nothing to remove is not an error

    ASSERT_TRUE(store_.setSecret(s, "gone", "value"));
    store_.removeSecret(s, "gone");
    EXPECT_EQ(store_.secret(s, "gone"), std::nullopt);
    EXPECT_TRUE(itemsOf(s).empty());

    // An empty secret is an item of its own, unlike no item at all.
    ASSERT_TRUE(store_.setSecret(s, "blank", ""));
    EXPECT_EQ(store_.secret(s, "blank"), "");
    store_.removeSecret(s, "blank");
    EXPECT_EQ(store_.secret(s, "blank"), std::nullopt);
}

TEST_F(LibsecretStoreTest, TheTestKeyringIsReachable) { EXPECT_TRUE(LibsecretStore::reachable()); }

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
public:
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A session bus of our own with no service files, so nothing can be
// activated on it; ended with the scope.
class BareSessionBus {
public:
    BareSessionBus() {
        const std::string config = (folder_ / "bare-bus.conf").string();
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:tmpdir=" << folder_.path().string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        const std::string command =
            "dbus-daemon --config-file=" + config + " --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        if (out == nullptr) return;
        char line[512];
        if (std::fgets(line, sizeof line, out)) address_ = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
        pclose(out);
    }
    ~BareSessionBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }

private:
    ScratchFolder folder_{"quarn-bare-bus"};
    std::string address_;
    int pid_ = 0;
};

// Only a bus that already runs and has a Secret Service counts; the app falls
// back to keeping passwords where they are on every other answer, and must
// never launch a bus (and a key chain waiting on a prompt) to find out.
TEST(LibsecretStoreReach, OnlyARunningBusWithASecretServiceCounts) {
    const ScratchFolder scratch("quarn-bus-reach");
    const std::string missingSocket = "unix:path=" + (scratch / "no-such-bus").string();
    const std::string emptyRuntime = (scratch / "empty-runtime").string();
    std::filesystem::create_directories(emptyRuntime);
    BareSessionBus bare;
    struct Case {
        const char* name;
        std::string busAddress; // empty: none named
        const char* display;
    };
    std::vector<Case> cases = {
        {"missing bus socket", missingSocket, nullptr},
        {"no session bus, on a display that could autolaunch one", "", ":97"},
    };
    ASSERT_FALSE(bare.address().empty()) << "dbus-daemon did not start a bare bus";
    cases.push_back({"a bus without a Secret Service", bare.address(), nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment env;
        env.set("DBUS_SESSION_BUS_ADDRESS", c.busAddress.empty() ? nullptr : c.busAddress.c_str());
        env.set("XDG_RUNTIME_DIR", emptyRuntime.c_str());
        env.set("DISPLAY", c.display);
        EXPECT_FALSE(LibsecretStore::reachable());
    }
}

// Runs in a fresh process, as the first connection of a process decides which
// bus it talks to for the rest of its life.
TEST(LibsecretStoreWithoutService, RefusesQuietly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScratchFolder scratch("quarn-no-bus");
    const std::string missingSocket = "unix:path=" + (scratch / "no-such-bus").string();
    const std::string noRuntime = (scratch / "no-runtime-dir").string();
    struct Case {
        const char* name;
        const char* busAddress; // nullptr: no session bus named at all
    };
    const std::vector<Case> cases = {
        {"missing bus socket", missingSocket.c_str()},
        {"no session bus and no display", nullptr},
    };
    const std::string secret = "s3cret-that-must-not-show";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                alarm(60); // a hang fails the test instead of stalling the run
                if (c.busAddress != nullptr) {
                    setenv("DBUS_SESSION_BUS_ADDRESS", c.busAddress, 1);
                } else {
                    unsetenv("DBUS_SESSION_BUS_ADDRESS");
                    unsetenv("DISPLAY");
                    unsetenv("WAYLAND_DISPLAY");
                    setenv("XDG_RUNTIME_DIR", noRuntime.c_str(), 1);
                }
                LibsecretStore store;
                const bool refused = !store.setSecret("test.unreachable", "account", secret);
                // Unreachable is a failure, never "no item": callers must not
                // take it as leave to delete.
                const bool failed = store.read("test.unreachable", "account").status == SecretRead::Status::failed;
                const bool notRemoved = !store.removeSecret("test.unreachable", "account");
                std::exit(refused && failed && notRemoved ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr(secret)));
    }
}

} // namespace
