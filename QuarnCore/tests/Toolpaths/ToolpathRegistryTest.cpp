/*
 * Checks how a toolpath registry orders its strategies when they are replaced, removed and added
 * back, what a strategy inherits when it overrides only the basics, and which built-ins the shared
 * registry lists. A stub that cuts nothing is registered under made-up or real kinds, and the
 * order is compared as a list of kind strings. Tests that change a registry do so on a local one
 * and only read the shared one, so they leave nothing behind for other tests.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

using namespace quarn;

namespace {

// Reports the metadata it was built with. Its generate adds no moves, so it suits only tests of
// registration and defaults.
class FakeStrategy : public ToolpathStrategy {
public:
    FakeStrategy(std::string kind, std::string label, std::vector<ParameterDescriptor> params = {})
        : kind_(std::move(kind)), label_(std::move(label)), params_(std::move(params)) {}
    ToolpathKind kind() const override { return kind_; }
    std::string label() const override { return label_; }
    std::string symbol() const override { return "square"; }
    SpecFeatures features() const override {
        // DefaultsOfTheProtocol compares the raw value of this combination with 123, so changing
        // the set here breaks that test.
        return {SpecFeatures::depthRange | SpecFeatures::side | SpecFeatures::direction | SpecFeatures::tabs};
    }
    std::vector<ParameterDescriptor> parameters() const override { return params_; }
    void generate(const ToolpathInput&, MoveBuilder&, std::vector<std::string>&) const override {}

private:
    std::string kind_, label_;
    std::vector<ParameterDescriptor> params_;
};

// Keeps the order in which all() yields the strategies, which is what the order checks rest on.
std::vector<std::string> kinds(const ToolpathRegistry& r) {
    std::vector<std::string> out;
    for (const auto& s : r.all()) out.push_back(s->kind().rawValue);
    return out;
}

TEST(ToolpathRegistry, ReplacingKeepsThePlaceAndReRegisteringMovesToTheEnd) {
    ToolpathRegistry r;
    for (const char* k : {"profile", "pocket", "drill"})
        r.registerStrategy(std::make_shared<FakeStrategy>(k, k));
    // The same kind again swaps the strategy at index 1: the order stays and only the label
    // changes.
    r.registerStrategy(std::make_shared<FakeStrategy>("pocket", "My Pocket"));
    EXPECT_EQ(kinds(r), (std::vector<std::string>{"profile", "pocket", "drill"}));
    EXPECT_EQ(r.strategy("pocket")->label(), "My Pocket");
    EXPECT_EQ(toolpathKindLabel("pocket", r), "My Pocket");
    // A kind that is not registered has no label to look up, so its own text comes back.
    EXPECT_EQ(toolpathKindLabel("com.example.nothing", r), "com.example.nothing");

    r.unregisterStrategy("profile");
    EXPECT_FALSE(r.contains("profile"));
    EXPECT_EQ(r.strategy("profile"), nullptr);
    // Unregistering gave up the first place for good, so the same kind now joins behind "drill".
    r.registerStrategy(std::make_shared<FakeStrategy>("profile", "Profile"));
    EXPECT_EQ(kinds(r), (std::vector<std::string>{"pocket", "drill", "profile"}));
}

TEST(ToolpathStrategy, DefaultsOfTheProtocol) {
    ParameterDescriptor first, second;
    // Two descriptors share one key, so that the lookup below shows the earlier one wins.
    first.key = second.key = "stepover";
    first.label = "first";
    second.label = "second";
    const FakeStrategy s("profile", "Profile", {first, second});
    EXPECT_EQ(s.features().rawValue, 123u);
    EXPECT_EQ(s.parameter("stepover")->label, "first");
    EXPECT_FALSE(s.parameter("nothing"));

    JobSetup job;
    job.units = Units::inches;
    // The depth is in millimetres even for an inch job: 0.125 in × 25.4 = 3.175. A millimetre job
    // gets a round 3.0 instead.
    EXPECT_EQ(s.defaultCutDepth(job), 3.175);
    job.units = Units::millimeters;
    const Tool tool;
    const Uuid path = Uuid::random();
    const ToolpathSpec spec = s.defaultSpec("Cut", tool, {path}, job);
    EXPECT_EQ(spec.kind, ToolpathKind("profile"));
    EXPECT_EQ(spec.cutDepth, 3.0);
    EXPECT_EQ(spec.pathIDs, std::vector<Uuid>{path});
    EXPECT_EQ(spec.tabs, (TabSettings{false, 4, 6.35, 3.175}));
    EXPECT_FALSE(spec.priority);
    // Each call makes a spec with a new id, even when the name, tool and job are the same.
    EXPECT_NE(s.defaultSpec("Cut", tool, {}, job).id, spec.id);
}

} // namespace

namespace {

TEST(BuiltinToolpaths, SharedRegistryListsTheBuiltInsInTheirOrder) {
    std::vector<std::string> builtins;
    for (const auto& s : BuiltinToolpaths::all()) builtins.push_back(s->kind().rawValue);
    EXPECT_EQ(kinds(ToolpathRegistry::shared()), builtins);
    EXPECT_TRUE(ToolpathRegistry::shared().contains("drill"));
    // Each built-in keeps its place in the fixed order, whichever arrive later.
    auto before = [&](const std::string& a, const std::string& b) {
        // A name that is not in the list is found at end(), so it counts as coming after every
        // listed one.
        return std::find(builtins.begin(), builtins.end(), a) < std::find(builtins.begin(), builtins.end(), b);
    };
    EXPECT_TRUE(before("drill", "vcarve"));
    EXPECT_TRUE(before("vcarve", "vcarve-inlay"));
    EXPECT_TRUE(before("vcarve-inlay", "area-clearance"));
    // Taking begin() + 4 needs at least four built-ins in the list.
    EXPECT_EQ(std::vector<std::string>(builtins.begin(), builtins.begin() + 4),
              (std::vector<std::string>{"profile", "pocket", "drill", "vcarve"}));
    EXPECT_FALSE(ToolpathRegistry::shared().contains("com.quarn.texture"));

    // A private registry with the built-ins: a replaced drill keeps its place,
    // one registered again after unregistering goes last.
    ToolpathRegistry r(true);
    r.registerStrategy(std::make_shared<FakeStrategy>("com.quarn.texture", "Texture"));
    r.registerStrategy(std::make_shared<FakeStrategy>("drill", "Other Drill"));
    // The expected order gains only the texture at the end, because the second "drill" takes over
    // the place of the built-in one.
    auto expected = builtins;
    expected.push_back("com.quarn.texture");
    EXPECT_EQ(kinds(r), expected);
    r.unregisterStrategy("drill");
    r.registerStrategy(std::make_shared<FakeStrategy>("drill", "Drill"));
    // Erasing by value and appending mirrors what unregistering and registering again does to the
    // registry.
    std::erase(expected, "drill");
    expected.push_back("drill");
    EXPECT_EQ(kinds(r), expected);
}

} // namespace
