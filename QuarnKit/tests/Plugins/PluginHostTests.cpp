/*
 * Exercises the plugin host against separate core registries: what it publishes at construction,
 * on load and on refresh, and how repeated ids are settled. Plugins add to the registries while
 * they are activated, and the host then publishes its lists through Qt signals, which a counter
 * records. The adapter tests wrap core plugins, which know only registries, so that the host can
 * load them like other plugins. The final test covers replacement and order in the provider
 * registries without a host.
 */
#include <gtest/gtest.h>

#include "QuarnKit/Plugins/CorePluginAdapter.h"
#include "QuarnKit/tests/fixtures/HostFakes.h"

namespace quarn {
namespace {

using namespace quarn::testing;

// Counts every publication of each list.
struct Publications {
    int loaded = 0, strategies = 0, posts = 0, importers = 0, generators = 0, providers = 0, commands = 0;

    // The connections capture this and have no context object that would end them, so the counter
    // must stay at its address for as long as the host emits. Lists published while the host was
    // being built are not counted.
    explicit Publications(PluginHost& host) {
        QObject::connect(&host, &PluginHost::loadedChanged, [this] { ++loaded; });
        QObject::connect(&host, &PluginHost::toolpathStrategiesChanged, [this] { ++strategies; });
        QObject::connect(&host, &PluginHost::postProcessorListChanged, [this] { ++posts; });
        QObject::connect(&host, &PluginHost::importerListChanged, [this] { ++importers; });
        QObject::connect(&host, &PluginHost::imageGeneratorListChanged, [this] { ++generators; });
        QObject::connect(&host, &PluginHost::chatProviderListChanged, [this] { ++providers; });
        QObject::connect(&host, &PluginHost::vectorCommandListChanged, [this] { ++commands; });
    }
    int total() const { return loaded + strategies + posts + importers + generators + providers + commands; }
};

// Joins id and name so that two plugins sharing an id can still be told apart in the expected
// lists.
std::vector<std::string> loadedIDs(const PluginHost& host) {
    std::vector<std::string> out;
    for (const auto& p : host.loaded()) out.push_back(p.id + "/" + p.name);
    return out;
}

// Reads the host's published list, not the registry behind it; the two can differ until the next
// publication.
std::vector<std::string> strategyKinds(const PluginHost& host) {
    std::vector<std::string> out;
    for (const auto& s : host.toolpathStrategies()) out.push_back(s->kind().rawValue);
    return out;
}

PostProcessor post(const std::string& id) {
    PostProcessor p;
    p.id = id;
    p.name = id;
    p.fileExtension = "nc";
    return p;
}

// The registries are filled before the host exists, so these lists can only come from its
// construction, with no load or refresh. Design tools, vector commands and decorations start
// empty, because no core registry here supplies them.
TEST(PluginHost, PublishesWhatTheCoreRegistriesAlreadyHold) {
    CoreRegistries core;
    core.toolpaths.registerStrategy(std::make_shared<StubStrategy>("profile"));
    core.postProcessors.registerPost(post("grbl"));
    core.importers.registerImporter(std::make_shared<StubImporter>("svg"));
    core.imageGenerators.registerGenerator(std::make_shared<StubImageGenerator>("gen"));
    core.chatProviders.registerProvider(std::make_shared<StubChatProvider>("chat"));
    auto host = core.makeHost();
    EXPECT_EQ(strategyKinds(*host), std::vector<std::string>{"profile"});
    ASSERT_EQ(host->postProcessorList().size(), 1u);
    EXPECT_EQ(host->postProcessorList()[0].id, "grbl");
    ASSERT_EQ(host->importerList().size(), 1u);
    ASSERT_EQ(host->imageGeneratorList().size(), 1u);
    ASSERT_EQ(host->chatProviderList().size(), 1u);
    EXPECT_TRUE(host->loaded().empty());
    EXPECT_TRUE(host->designTools().tools().empty());
    EXPECT_TRUE(host->vectorCommands().all().empty());
    EXPECT_TRUE(host->canvasDecorations().all().empty());
    EXPECT_TRUE(host->vectorCommandList().empty());
}

TEST(PluginHost, LoadingNoPluginsPublishesNothing) {
    CoreRegistries core;
    auto host = core.makeHost();
    Publications seen(*host);
    // The list type is spelled out because load also accepts a single plugin. An empty list must
    // not emit any signal, unlike a load of a plugin that contributes nothing.
    host->load(std::vector<std::shared_ptr<QuarnPlugin>>{});
    EXPECT_EQ(seen.total(), 0);
}

TEST(PluginHost, EveryLoadPublishesEveryListOnce) {
    CoreRegistries core;
    auto host = core.makeHost();
    Publications seen(*host);
    // This plugin registers nothing, yet the load must still publish each list, and exactly once:
    // the host does not work out which lists changed.
    ScriptedPlugin idle("com.example.idle", "Idle");
    host->load(idle);
    EXPECT_EQ(seen.loaded, 1);
    EXPECT_EQ(seen.strategies, 1);
    EXPECT_EQ(seen.posts, 1);
    EXPECT_EQ(seen.importers, 1);
    EXPECT_EQ(seen.generators, 1);
    EXPECT_EQ(seen.providers, 1);
    EXPECT_EQ(seen.commands, 1);
    EXPECT_EQ(loadedIDs(*host), std::vector<std::string>{"com.example.idle/Idle"});
}

TEST(PluginHost, LoadingAPluginAgainActivatesItAgainAndMovesItToTheEnd) {
    CoreRegistries core;
    auto host = core.makeHost();
    auto a = std::make_shared<ScriptedPlugin>("com.example.a", "A");
    auto b = std::make_shared<ScriptedPlugin>("com.example.b", "B");
    // The repeated entry is not skipped: a is activated on both turns, and its second load moves
    // its entry behind b, giving b, a.
    host->load({a, b, a});
    EXPECT_EQ(a->activations, 2);
    EXPECT_EQ(b->activations, 1);
    EXPECT_EQ(loadedIDs(*host), (std::vector<std::string>{"com.example.b/B", "com.example.a/A"}));
}

// Three rules meet here. Strategies of different kinds pile up, a command with an id already in
// use replaces the earlier one, and the loaded list keeps one entry per plugin id. The replaced
// plugin's strategy stays, since dropping its list entry does not undo what it registered.
TEST(PluginHost, TwoPluginsWithOneIdBothKeepTheirContributionsButOnlyTheLaterIsListed) {
    CoreRegistries core;
    auto host = core.makeHost();
    auto first = std::make_shared<ScriptedPlugin>("com.example.twin", "First", [](PluginHost& h) {
        h.toolpaths().registerStrategy(std::make_shared<StubStrategy>("first"));
        h.vectorCommands().registerCommand(std::make_shared<StubCommand>("com.example.shared", "One"));
    });
    auto other = std::make_shared<ScriptedPlugin>("com.example.other", "Other");
    auto second = std::make_shared<ScriptedPlugin>(
        "com.example.twin", "Second",
        [](PluginHost& h) {
            h.toolpaths().registerStrategy(std::make_shared<StubStrategy>("second"));
            h.vectorCommands().registerCommand(std::make_shared<StubCommand>("com.example.shared", "Two"));
        },
        "2.0");
    host->load({first, other, second});
    EXPECT_EQ(strategyKinds(*host), (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(host->vectorCommandList().size(), 1u);
    EXPECT_EQ(host->vectorCommandList()[0]->title(), "Two");
    // The later twin stands after Other and not in the first twin's old place, so the entry was
    // removed and added again.
    EXPECT_EQ(loadedIDs(*host), (std::vector<std::string>{"com.example.other/Other", "com.example.twin/Second"}));
    EXPECT_EQ(host->loaded().back().version, "2.0");
}

TEST(PluginHost, APluginSeesEveryEarlierContributionWhenActivated) {
    CoreRegistries core;
    auto host = core.makeHost();
    std::vector<std::string> seenByLater;
    auto early = std::make_shared<ScriptedPlugin>("com.example.early", "Early", [](PluginHost& h) {
        h.toolpaths().registerStrategy(std::make_shared<StubStrategy>("early"));
    });
    // Looks into the live registry during activation, so the check depends on plugins being
    // activated one after the other in list order. The published lists are not involved.
    auto late = std::make_shared<ScriptedPlugin>("com.example.late", "Late", [&](PluginHost& h) {
        for (const auto& s : h.toolpaths().all()) seenByLater.push_back(s->kind().rawValue);
    });
    host->load({early, late});
    EXPECT_EQ(seenByLater, std::vector<std::string>{"early"});
}

TEST(PluginHost, ACommandRegisteredOutsideLoadAppearsOnlyAtTheNextRefresh) {
    CoreRegistries core;
    auto host = core.makeHost();
    // Registering directly fills the registry but does not publish, so the host's list stays empty
    // until refresh copies the registry's content into it.
    host->vectorCommands().registerCommand(std::make_shared<StubCommand>("com.example.late"));
    EXPECT_TRUE(host->vectorCommandList().empty());
    // Built only after the registration, so the counts below come from refresh alone.
    Publications seen(*host);
    host->refresh();
    ASSERT_EQ(host->vectorCommandList().size(), 1u);
    EXPECT_EQ(seen.commands, 1);
    host->refresh();
    EXPECT_EQ(seen.commands, 2); // published even though nothing changed
    // Refreshing concerns contributions; the set of loaded plugins has not changed and is not
    // announced.
    EXPECT_EQ(seen.loaded, 0);
}

TEST(PluginHost, UsesTheDesignToolRegistryItIsHanded) {
    CoreRegistries core;
    auto tools = std::make_shared<DesignToolRegistry>();
    auto host = core.makeHost(tools);
    // Compares addresses, because an equal but separate registry would not see tools added by
    // whoever shares this one.
    EXPECT_EQ(&host->designTools(), tools.get());
    auto other = core.makeHost();
    EXPECT_NE(&other->designTools(), tools.get());
    // Vector commands belong to each host, even when two hosts are built on the same core
    // registries.
    EXPECT_NE(&other->vectorCommands(), &host->vectorCommands());
}

// Overrides just one of the registration hooks and no version, so the inherited defaults are under
// test too: the other hooks must do nothing, and the version must read "1.0".
class ToolpathsOnly : public CorePlugin {
public:
    std::string id() const override { return "com.example.core"; }
    std::string name() const override { return "Core Only"; }
    void registerToolpaths(ToolpathRegistry& toolpaths, PostProcessorRegistry& posts) override {
        toolpaths.registerStrategy(std::make_shared<StubStrategy>("core-strategy"));
        posts.registerPost(post("core-post"));
    }
};

// Logs each hook's name as it is called, then registers one item, so a test can check both the
// order of the calls and where the items arrive.
class EveryRegistry : public ToolpathsOnly {
public:
    std::vector<std::string> calls;
    std::string version() const override { return "3.1"; }
    void registerToolpaths(ToolpathRegistry& t, PostProcessorRegistry& p) override {
        calls.push_back("toolpaths");
        // The override hides the base version, so it is called explicitly to keep the strategy and
        // the post.
        ToolpathsOnly::registerToolpaths(t, p);
    }
    void registerImporters(ImporterRegistry& r) override {
        calls.push_back("importers");
        r.registerImporter(std::make_shared<StubImporter>("core"));
    }
    void registerToolImporters(ToolImporterRegistry& r) override {
        calls.push_back("toolImporters");
        r.registerImporter(std::make_shared<StubToolImporter>());
    }
    void registerImageGenerators(ImageGeneratorRegistry& r) override {
        calls.push_back("imageGenerators");
        r.registerGenerator(std::make_shared<StubImageGenerator>("core-gen"));
    }
    void registerChatProviders(ChatProviderRegistry& r) override {
        calls.push_back("chatProviders");
        r.registerProvider(std::make_shared<StubChatProvider>("core-chat"));
    }
};

TEST(CorePluginAdapter, AToolpathsOnlyCorePluginLeavesTheOtherRegistriesAlone) {
    CoreRegistries core;
    auto host = core.makeHost();
    auto adapter = std::make_shared<CorePluginAdapter>(std::make_shared<ToolpathsOnly>());
    host->load({adapter});
    EXPECT_EQ(strategyKinds(*host), std::vector<std::string>{"core-strategy"});
    ASSERT_EQ(host->postProcessorList().size(), 1u);
    // Asks the core registries directly, so an item that was registered but not published would
    // show up as well.
    EXPECT_TRUE(core.importers.all().empty());
    EXPECT_TRUE(core.toolImporters.all().empty());
    EXPECT_TRUE(core.imageGenerators.all().empty());
    EXPECT_TRUE(core.chatProviders.all().empty());
    EXPECT_TRUE(host->designTools().tools().empty());
    ASSERT_EQ(host->loaded().size(), 1u);
    // Id and name pass through the adapter unchanged, so the host lists the wrapped plugin and not
    // the wrapper.
    EXPECT_EQ(host->loaded()[0], (PluginHost::LoadedPlugin{"com.example.core", "Core Only", "1.0"}));
}

TEST(CorePluginAdapter, CallsTheFiveRegistrationsInOrderWithTheHostsRegistries) {
    CoreRegistries core;
    auto host = core.makeHost();
    // Held here as well as in the adapter, so that its call log can be read after the load.
    auto plugin = std::make_shared<EveryRegistry>();
    host->load({std::make_shared<CorePluginAdapter>(plugin)});
    EXPECT_EQ(plugin->calls,
              (std::vector<std::string>{"toolpaths", "importers", "toolImporters", "imageGenerators", "chatProviders"}));
    // The items turn up in the host's lists and the core registries, which shows that the adapter
    // passed on the host's own registries.
    EXPECT_EQ(host->importerList().size(), 1u);
    EXPECT_EQ(core.toolImporters.all().size(), 1u);
    EXPECT_EQ(host->imageGeneratorList().size(), 1u);
    EXPECT_EQ(host->chatProviderList().size(), 1u);
    EXPECT_EQ(host->loaded()[0].version, "3.1");
}


TEST(ProviderRegistries, ReplacementKeepsItsPlaceAndReRegistrationGoesLast) {
    ChatProviderRegistry chats;
    EXPECT_TRUE(chats.all().empty());
    auto a = std::make_shared<StubChatProvider>("a");
    auto b = std::make_shared<StubChatProvider>("b");
    // Same id as a but a different object. The comparisons below are by pointer, so they can tell
    // whether the old or the new provider is held.
    auto a2 = std::make_shared<StubChatProvider>("a");
    chats.registerProvider(a);
    chats.registerProvider(b);
    chats.registerProvider(a2);
    // Registering an id that is present swaps the object in its slot, so a2 stays ahead of b.
    EXPECT_EQ(chats.all(), (std::vector<ChatProviderRegistry::ProviderPtr>{a2, b}));
    chats.unregisterProvider("a");
    EXPECT_EQ(chats.provider("a"), nullptr);
    // After removal the id has no slot left to reclaim, so a now goes behind b.
    chats.registerProvider(a);
    EXPECT_EQ(chats.all(), (std::vector<ChatProviderRegistry::ProviderPtr>{b, a}));
    // Removing an unknown id changes nothing.
    chats.unregisterProvider("never");
    EXPECT_EQ(chats.all().size(), 2u);

    ImageGeneratorRegistry images;
    auto g = std::make_shared<StubImageGenerator>("g");
    images.registerGenerator(g);
    images.registerGenerator(std::make_shared<StubImageGenerator>("h"));
    EXPECT_EQ(images.generator("g"), g);
    EXPECT_EQ(images.generator("x"), nullptr);
    images.unregisterGenerator("g");
    ASSERT_EQ(images.all().size(), 1u);
    EXPECT_EQ(images.all()[0]->id(), "h");
    EXPECT_EQ(&ChatProviderRegistry::shared(), &ChatProviderRegistry::shared());
}

} // namespace
} // namespace quarn
