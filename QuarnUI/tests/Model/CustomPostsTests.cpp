/*
 * Checks how user-defined post processors are kept in synced preferences and installed in a
 * registry. A post is stored as JSON under "post." plus its id; the model reads these entries,
 * lists the posts and installs the valid ones under "custom-" plus the id. The tests write entries
 * directly or through save, add and remove, then compare the list, the registry, the raw entries
 * and the number of syncs asked for.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnUI/model/CustomPostsModel.h"
#include "QuarnUI/model/SyncedPrefsModel.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// Fixed ids make the storage key and the registry id predictable.
CustomPost namedPost(const std::string& id, const std::string& name) {
    CustomPost p = CustomPost::blank();
    p.id = id;
    p.name = name;
    return p;
}

// A private registry and prefs in memory, so tests leave the shared registry alone.
struct PostsHarness {
    // The order of these members matters: the posts model is built from the prefs and the
    // registry, so it comes last and is destroyed first.
    std::shared_ptr<MemoryPrefsStore> store = std::make_shared<MemoryPrefsStore>();
    SyncedPrefsModel prefs{store, [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767268800)); }};
    PostProcessorRegistry registry{true};
    CustomPostsModel posts{prefs, registry};

    // Writes raw text under a key, past the checks in save, so that broken entries can be set up.
    // Note that setJSON takes the JSON first and the key second.
    void stored(const std::string& key, const std::string& json) { prefs.setJSON(json, key); }
    std::vector<std::string> customIDs() const {
        std::vector<std::string> ids;
        for (const auto& p : registry.all())
            if (p.id.starts_with("custom-")) ids.push_back(p.id);
        return ids;
    }
};

std::vector<std::string> postNames(const std::vector<CustomPost>& posts) {
    std::vector<std::string> names;
    for (const auto& p : posts) names.push_back(p.name);
    return names;
}

TEST(CustomPostsStore, ReloadListsSortedAndInstallsOnlyWhatDecodes) {
    PostsHarness h;
    h.stored("post.b1", namedPost("b1", "beta").jsonText());
    h.stored("post.a1", namedPost("a1", "Alpha").jsonText());
    // The id inside the JSON differs from the one in the key, so this entry is expected to be left
    // out of the list.
    h.stored("post.abc", namedPost("xyz", "Misfiled").jsonText());
    h.stored("post.bad", "{not json");
    // The text "null" is what remove() leaves behind, so it stands for a deleted post.
    h.stored("post.gone", "null");
    CustomPost broken = namedPost("br", "Broken extension");
    broken.ext = "much-too-long-extension";
    h.stored("post.br", broken.jsonText());
    int changes = 0;
    h.posts.didChange = [&] { ++changes; };
    h.posts.reload();
    // Sorting ignores case: by plain byte order "Broken extension" would come before "beta".
    EXPECT_EQ(postNames(h.posts.posts()), (std::vector<std::string>{"Alpha", "beta", "Broken extension"}));
    EXPECT_EQ(h.customIDs(), (std::vector<std::string>{"custom-a1", "custom-b1"}))
        << "a post with problems is listed but not installed";
    EXPECT_EQ(changes, 1);
    const auto all = h.registry.all();
    // Two custom posts were installed, so the first of them is second from the end.
    EXPECT_EQ(all[all.size() - 2].id, "custom-a1") << "custom posts follow the built-ins";
    EXPECT_EQ(h.prefs.prefs().json("post.bad"), "{not json") << "left in storage";
    EXPECT_EQ(h.prefs.prefs().json("post.abc").has_value(), true);

    // Removing a post also takes it out of the registry, with no reload by the caller.
    h.posts.remove("a1");
    EXPECT_EQ(h.customIDs(), std::vector<std::string>{"custom-b1"});
}

TEST(CustomPostsStore, SaveWritesOnlyChangesAndRefusesProblems) {
    PostsHarness h;
    const CustomPost p = namedPost("p1", "Shop");
    EXPECT_TRUE(h.posts.save(p).empty());
    EXPECT_EQ(h.prefs.syncsAsked(), 1);
    EXPECT_TRUE(h.posts.save(p).empty());
    EXPECT_EQ(h.prefs.syncsAsked(), 1) << "the same post writes nothing";
    CustomPost changed = p;
    changed.footer = "M2";
    EXPECT_TRUE(h.posts.save(changed).empty());
    EXPECT_EQ(h.prefs.syncsAsked(), 2);
    EXPECT_EQ(h.posts.post("p1")->footer, "M2");

    // Padded to exactly the limit and one byte beyond it.
    CustomPost big = namedPost("p2", "Big");
    // This replaces the header, so the sum reaches the limit only if the blank post starts with an
    // empty one; the assertion below confirms it.
    big.header = std::string(CustomPost::maxBytes - big.byteCount(), 'x');
    ASSERT_EQ(big.byteCount(), CustomPost::maxBytes);
    EXPECT_TRUE(h.posts.save(big).empty());
    big.header += "x";
    EXPECT_EQ(h.posts.save(big), std::vector<std::string>{
                                     "This post is too long to sync (4097 of 4096 bytes). Shorten the header, footer or "
                                     "other text."});
    // The stored header is still one character shorter than the refused one.
    EXPECT_EQ(h.posts.post("p2")->header.size(), big.header.size() - 1) << "nothing written";

    // Removing an id that was not stored still writes the "null" entry and asks for a sync.
    h.posts.remove("never");
    EXPECT_EQ(h.prefs.prefs().state().entries.at("post.never").json, "null");
    // The four are the first save of p1, its change, p2 at the limit and the removal. The repeated
    // and the refused save add none.
    EXPECT_EQ(h.prefs.syncsAsked(), 4);
}

TEST(CustomPostsStore, AddingNamesAndTheLimit) {
    PostsHarness h;
    ASSERT_TRUE(h.posts.add(namedPost("m1", "My post")));
    ASSERT_TRUE(h.posts.add(namedPost("m2", "my post 2")));
    const auto third = h.posts.add(namedPost("m3", "My post"));
    ASSERT_TRUE(third);
    // "my post 2" counts as taken although its case differs, so the next free number is 3.
    EXPECT_EQ(third->name, "My post 3");
    // A post's own id is left out of the comparison, so it can keep its name.
    EXPECT_EQ(h.posts.uniqueName("My post", "m1"), "My post");
    const std::string builtin = PostProcessor::builtins().front().name;
    EXPECT_EQ(h.posts.uniqueName(builtin, "new"), builtin + " 2");

    // Three posts exist and i runs from 3 to 48, which adds 46 and gives 49, one short of the
    // limit.
    for (int i = 3; i < 49; ++i) ASSERT_TRUE(h.posts.add(namedPost("n" + std::to_string(i), "Post")));
    ASSERT_EQ(h.posts.posts().size(), 49u);
    EXPECT_TRUE(h.posts.add(namedPost("fifty", "Fiftieth")));
    EXPECT_FALSE(h.posts.add(namedPost("fiftyone", "One too many")));
    EXPECT_EQ(h.posts.posts().size(), 50u);
}

TEST(CustomPostsStore, SyncChangesReloadOnlyForPostKeys) {
    PostsHarness h;
    std::vector<std::set<std::string>> earlier;
    h.prefs.prefs().onChange = [&](const std::set<std::string>& keys) { earlier.push_back(keys); };
    int reloads = 0;
    h.posts.didChange = [&] { ++reloads; };
    // Starting reloads once and takes over onChange, yet has to keep calling the listener set
    // above.
    h.posts.start();
    EXPECT_EQ(reloads, 1);
    // This key contains "post" but does not begin with "post.", so it must not cause a reload.
    h.prefs.prefs().onChange({"cnc.post"});
    EXPECT_EQ(reloads, 1);
    h.prefs.prefs().onChange({"post.zz"});
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(earlier.size(), 2u) << "the earlier listener hears every sync";
}

} // namespace
