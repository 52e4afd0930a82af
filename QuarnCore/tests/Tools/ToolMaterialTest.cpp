#include <gtest/gtest.h>

#include "QuarnCore/Tools/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolMaterial.h"

using namespace quarn;

namespace {

using M = ToolMaterial;

TEST(ToolMaterial, NamedInFolder) {
    const ToolMaterialSet all(M::allCases.begin(), M::allCases.end());
    struct Row { std::optional<std::string> folder; ToolMaterialSet expected; };
    const Row rows[] = {
        {std::nullopt, {}},
        {"", {}},
        {"Acme / Metric / Wood / End Mills", M::woods()},
        {"Plastics & Acrylic", {M::plastic}},
        {"Aluminium/Brass", {M::aluminum, M::brassCopper}},
        {"Laser / All materials / Diode", all},
        {"Laser /  All materials\t", all},
        {"all materials", {}},       // the exact tier text only
        {"MDF-Laminate", {M::mdf}},
        {"Woodworks", {}},           // whole words only
        {"3D Foam", {M::foam}},      // a digit separates words
        {"Carbon fiber", {M::composite}},
        {"Stainless Steel", {M::steel}},
        {"Ply / Hardwoods", {M::plywood, M::hardwood}},
    };
    for (const Row& r : rows) EXPECT_EQ(M::namedInFolder(r.folder), r.expected) << r.folder.value_or("<none>");
    EXPECT_EQ(M::fromRawValue("Steel"), std::nullopt);
    EXPECT_EQ(M::fromRawValue("brassCopper"), M::brassCopper);
}

TEST(ToolHierarchy, TiersAndFolders) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ToolHierarchy::tiers("Amana / Imperial /  / End Mills"), (V{"Amana", "Imperial", "End Mills"}));
    EXPECT_EQ(ToolHierarchy::tiers("A/B / C"), (V{"A/B", "C"}));
    EXPECT_EQ(ToolHierarchy::tiers(" /  / \t"), V{});
    EXPECT_EQ(ToolHierarchy::tiers("\xC2\xA0P\xC2\xA0 / Q"), (V{"P", "Q"})); // no-break spaces are blanks
    EXPECT_EQ(ToolHierarchy::tiers(std::nullopt), V{});

    EXPECT_EQ(ToolFolder::fromGroup(std::nullopt), std::nullopt);
    EXPECT_EQ(ToolFolder::fromGroup(" / "), std::nullopt);
    EXPECT_EQ(ToolFolder::fromGroup("Amana / Imperial / End Mills"),
              (ToolFolder{"Amana", ToolHierarchy::Standard::imperial, std::nullopt, "End Mills"}));
    EXPECT_EQ(ToolFolder::fromGroup("Amana / Imperial / Hardwood / End Mills / Down Cut"),
              (ToolFolder{"Amana", ToolHierarchy::Standard::imperial, "Hardwood", "End Mills / Down Cut"}));
    EXPECT_EQ(ToolFolder::fromGroup("Amana / inch / Hardwood"), (ToolFolder{"Amana", {}, {}, {}}));
    EXPECT_EQ(ToolFolder::fromGroup("Amana / Metric"), (ToolFolder{"Amana", ToolHierarchy::Standard::metric, {}, {}}));
}

} // namespace
