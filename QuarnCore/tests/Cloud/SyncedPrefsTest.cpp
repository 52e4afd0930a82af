/*
 * Checks the stored form of the synced preferences and the local side of changing them, with no
 * server involved. State is written as JSON text and read back strictly, the settings store keeps
 * aside a value it can't read, and local changes mark their entries dirty and save at once. The
 * clock is a fixed time with a fraction of a second, which shows where stamps are cut to whole
 * seconds.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/Platform/SettingsStore.h"

using namespace quarn;
using namespace std::chrono_literals;

namespace {

// 2026-01-01 12:00:00.750 UTC.
const auto prefsNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1767268800)) + 750ms;

// Counts the saves, to tell a real change from a repeated one.
struct CountingPrefsStore : MemoryPrefsStore {
    int saves = 0;
    void save(const SyncedPrefsState& s) override {
        ++saves;
        MemoryPrefsStore::save(s);
    }
};

// The entries were added out of order and must come out sorted by key. Each value is JSON text
// held inside a JSON string, so its quotes are escaped while its slash stays plain. The stamp
// 12:00:00.750 is written as 12:00:00.
TEST(SyncedPrefsState, StoredFormIsSortedCompactAndWholeSeconds) {
    SyncedPrefsState s;
    s.accountID = "acct";
    s.revision = 7;
    s.entries["post.ab"] = {"{\"a\":\"x/y\"}", prefsNoon, 3, true};
    s.entries["cnc.post"] = {"\"grbl\"", prefsNoon, 0, false};
    const std::string expected =
        R"({"accountID":"acct","entries":{"cnc.post":{"dirty":false,"json":"\"grbl\"","revision":0,)"
        R"("updatedAt":"2026-01-01T12:00:00Z"},"post.ab":{"dirty":true,"json":"{\"a\":\"x/y\"}","revision":3,)"
        R"("updatedAt":"2026-01-01T12:00:00Z"}},"revision":7})";
    EXPECT_EQ(s.jsonText(), expected);

    auto back = SyncedPrefsState::fromJsonText(expected);
    ASSERT_TRUE(back.has_value());
    SyncedPrefsState whole = s;
    // The fraction is lost on writing, so the state read back equals the original only once its
    // stamps are rounded down.
    for (auto& [k, e] : whole.entries) e.updatedAt = std::chrono::floor<std::chrono::seconds>(e.updatedAt);
    EXPECT_EQ(*back, whole);

    // Without an account the field is left out and not written as null.
    SyncedPrefsState noAccount;
    EXPECT_EQ(noAccount.jsonText(), R"({"entries":{},"revision":0})");
    EXPECT_FALSE(SyncedPrefsState::fromJsonText(noAccount.jsonText())->accountID.has_value());
}

// Reading is all or nothing: one bad entry makes the whole state unreadable. The rows include a
// fraction in the stamp, a missing dirty mark, a number where text belongs, a revision of 1.5,
// missing entries and a 30 February.
TEST(SyncedPrefsState, UnreadableForms) {
    const char* rows[] = {
        R"({"entries":{"k":{"dirty":true,"json":"1","revision":0,"updatedAt":"2026-01-01T12:00:00.5Z"}},"revision":0})",
        R"({"entries":{"k":{"json":"1","revision":0,"updatedAt":"2026-01-01T12:00:00Z"}},"revision":0})",
        R"({"entries":{"k":{"dirty":true,"json":1,"revision":0,"updatedAt":"2026-01-01T12:00:00Z"}},"revision":0})",
        R"({"entries":{},"revision":1.5})",
        R"({"revision":0})",
        R"({"entries":{"k":{"dirty":true,"json":"1","revision":0,"updatedAt":"2026-02-30T12:00:00Z"}},"revision":0})",
        // Years the clock can't count in nanoseconds from 1970.
        R"({"entries":{"k":{"dirty":true,"json":"1","revision":0,"updatedAt":"0443-11-14T22:15:00Z"}},"revision":0})",
        R"({"entries":{"k":{"dirty":true,"json":"1","revision":0,"updatedAt":"2262-04-12T00:00:00Z"}},"revision":0})",
        "not json",
    };
    for (const char* r : rows) EXPECT_FALSE(SyncedPrefsState::fromJsonText(r).has_value()) << r;
}

// The first row is valid JSON but lacks the revision, so it isn't a state; the second isn't even
// text. Both start out as empty preferences. Without the copy, the first save would overwrite the
// only trace of the old value.
TEST(SettingsPrefsStore, AnUnreadableValueIsKeptBeforeTheFirstSave) {
    struct Row {
        const char* what;
        SettingValue stored;
    };
    const Row rows[] = {
        {"text that is not the state", std::string("{\"entries\":{}}")},
        {"not text at all", true},
    };
    for (const Row& r : rows) {
        MemorySettingsStore settings;
        settings.setValue("prefs.synced", r.stored);
        auto store = std::make_shared<SettingsPrefsStore>(settings, "prefs.synced", [] { return "20260101-120000"; });
        SyncedPrefs prefs(store, [] { return prefsNoon; });
        EXPECT_TRUE(prefs.state().entries.empty()) << r.what;
        EXPECT_EQ(settings.value("prefs.synced"), r.stored) << "untouched until a save";
        prefs.set("grbl", "cnc.post");
        // The first save moves the old value to a key of its own, ending in the stamp the store
        // was given, and then writes the new state under the usual key.
        EXPECT_EQ(settings.value("prefs.synced.unreadable-20260101-120000"), r.stored) << r.what;
        const auto saved = SyncedPrefsState::fromJsonText(*settings.string("prefs.synced"));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->entries.at("cnc.post").json, "\"grbl\"");
    }
}

TEST(SyncedPrefs, LocalChangesAreDirtyAndRepeatsChangeNothing) {
    auto store = std::make_shared<CountingPrefsStore>();
    store->state.entries["post.x"] = {"{}", prefsNoon - 1h, 9, false};
    SyncedPrefs prefs(store, [] { return prefsNoon; });
    EXPECT_FALSE(prefs.hasUnsentChanges());

    prefs.setJSON("{\"a\":1}", "post.x");
    EXPECT_EQ(store->saves, 1);
    // The change takes the current time and the dirty mark but keeps revision 9, since only the
    // server hands out revisions. The entry is copied, so it can be compared whole.
    const SyncedPrefEntry e = prefs.state().entries.at("post.x");
    EXPECT_EQ(e, (SyncedPrefEntry{"{\"a\":1}", prefsNoon, 9, true}));
    prefs.setJSON("{\"a\":1}", "post.x");
    EXPECT_EQ(store->saves, 1) << "the same text: no stamp, no save";

    // Deleting a key that was never there still records a dirty null, so that the deletion can
    // reach the server. Readers don't see it: json gives nullopt and entries leaves it out.
    prefs.setJSON(std::nullopt, "post.never");
    EXPECT_EQ(prefs.state().entries.at("post.never").json, "null");
    EXPECT_TRUE(prefs.state().entries.at("post.never").dirty);
    EXPECT_EQ(prefs.entries("post."), (std::map<std::string, std::string>{{"post.x", "{\"a\":1}"}}));
    // An empty prefix matches every key, so the count of 1 shows that the null entry is skipped.
    EXPECT_EQ(prefs.entries("").size(), 1u);
    EXPECT_FALSE(prefs.json("post.never").has_value());
    EXPECT_TRUE(prefs.hasUnsentChanges());
}

TEST(SyncedPrefs, StringValues) {
    EXPECT_EQ(SyncedPrefs::jsonText("grbl"), "\"grbl\"");
    // Here the slash is escaped as well, unlike in the stored state. Texts are compared as they
    // stand, so the exact form matters; string takes the escape off again below.
    EXPECT_EQ(SyncedPrefs::jsonText("a/b \"q\""), R"("a\/b \"q\"")");
    EXPECT_EQ(SyncedPrefs::jsonText(std::nullopt), "null");
    auto store = std::make_shared<MemoryPrefsStore>();
    SyncedPrefs prefs(store, [] { return prefsNoon; });
    prefs.set("a/b", "cnc.post");
    EXPECT_EQ(prefs.string("cnc.post"), "a/b");
    // The number is valid JSON but no string, so string gives nullopt while json still returns the
    // text.
    prefs.setJSON("42", "n");
    EXPECT_FALSE(prefs.string("n").has_value());
    EXPECT_EQ(prefs.json("n"), "42");
}

} // namespace
