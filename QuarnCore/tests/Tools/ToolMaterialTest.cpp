/*
 * Checks how the text of a tool's folder is read: which materials its words name, how it splits
 * into tiers, and what brand, unit standard, material and remainder those tiers yield. It also
 * pins the labels and raw names of materials and the grouping of materials into families. The
 * cases are tables or single calls on plain values, with no state shared between tests.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Project/ToolMaterial.h"
#include "QuarnCore/Tools/ToolMaterialFamily.h"

using namespace quarn;

namespace {

using M = ToolMaterial;

TEST(ToolMaterial, NamedInFolder) {
    // Built from allCases, so a material added later is expected under "All materials" without a
    // change here.
    const ToolMaterialSet all(M::allCases.begin(), M::allCases.end());
    struct Row { std::optional<std::string> folder; ToolMaterialSet expected; };
    // Two rules meet here. Materials are found as whole words, with blanks, punctuation, "/" and
    // digits all separating them, so "Aluminium/Brass" names two. "All materials" instead has to
    // be a tier by itself, in that exact case once surrounding blanks are trimmed.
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
    // Raw names are matched exactly, including case. They are not the labels shown to the user.
    EXPECT_EQ(M::fromRawValue("Steel"), std::nullopt);
    EXPECT_EQ(M::fromRawValue("brassCopper"), M::brassCopper);
}

TEST(ToolHierarchy, TiersAndFolders) {
    using V = std::vector<std::string>;
    // Only a slash with blanks around it separates tiers, so "A/B" stays whole. Tiers that are
    // blank after trimming are dropped and leave no empty entry.
    EXPECT_EQ(ToolHierarchy::tiers("Amana / Imperial /  / End Mills"), (V{"Amana", "Imperial", "End Mills"}));
    EXPECT_EQ(ToolHierarchy::tiers("A/B / C"), (V{"A/B", "C"}));
    EXPECT_EQ(ToolHierarchy::tiers(" /  / \t"), V{});
    EXPECT_EQ(ToolHierarchy::tiers("\xC2\xA0P\xC2\xA0 / Q"), (V{"P", "Q"})); // no-break spaces are blanks
    EXPECT_EQ(ToolHierarchy::tiers(std::nullopt), V{});

    // A folder without a single usable tier gives no ToolFolder at all, rather than one with empty
    // fields.
    EXPECT_EQ(ToolFolder::fromGroup(std::nullopt), std::nullopt);
    EXPECT_EQ(ToolFolder::fromGroup(" / "), std::nullopt);
    EXPECT_EQ(ToolFolder::fromGroup("Amana / Imperial / End Mills"),
              (ToolFolder{"Amana", ToolHierarchy::Standard::imperial, std::nullopt, "End Mills"}));
    // The tier after the standard is taken as the material only if it names one. "Hardwood" does,
    // and the tiers after it are joined again with " / ". "End Mills" in the case above does not,
    // so it goes to the last field.
    EXPECT_EQ(ToolFolder::fromGroup("Amana / Imperial / Hardwood / End Mills / Down Cut"),
              (ToolFolder{"Amana", ToolHierarchy::Standard::imperial, "Hardwood", "End Mills / Down Cut"}));
    // "inch" is not accepted as a standard. Reading stops after the brand, and even the "Hardwood"
    // that follows is left out.
    EXPECT_EQ(ToolFolder::fromGroup("Amana / inch / Hardwood"), (ToolFolder{"Amana", {}, {}, {}}));
    EXPECT_EQ(ToolFolder::fromGroup("Amana / Metric"), (ToolFolder{"Amana", ToolHierarchy::Standard::metric, {}, {}}));
}

} // namespace

namespace {

TEST(ToolMaterial, LabelsAndFamilies) {
    const std::pair<M, std::string_view> labels[] = {
        {M::softwood, "Softwood"}, {M::hardwood, "Hardwood"}, {M::mdf, "MDF"}, {M::plywood, "Plywood"},
        {M::plastic, "Plastic / acrylic"}, {M::aluminum, "Aluminum"}, {M::brassCopper, "Brass / copper"},
        {M::steel, "Steel / stainless"}, {M::foam, "Foam"}, {M::composite, "Composite"}};
    for (const auto& [m, label] : labels) EXPECT_EQ(ToolMaterials::label(m), label);

    using F = ToolMaterialFamily;
    EXPECT_EQ(F(F::wood).materials(), (ToolMaterialSet{M::softwood, M::hardwood, M::mdf, M::plywood}));
    EXPECT_EQ(F(F::metal).materials(), (ToolMaterialSet{M::aluminum, M::brassCopper, M::steel}));
    EXPECT_EQ(ToolMaterials::metals(), F(F::metal).materials());
    EXPECT_EQ(F(F::plastic).materials(), ToolMaterialSet{M::plastic});
    EXPECT_EQ(F(F::foam).materials(), ToolMaterialSet{M::foam});
    // Composite belongs to no family, so a filter built from the families alone does not reach it.
    for (F::Value f : F::allCases) EXPECT_FALSE(F(f).materials().count(M::composite)) << F(f).rawValue();
    EXPECT_EQ(F(F::wood).label(), "Wood & MDF");
    EXPECT_EQ(F(F::metal).label(), "Metal");
    EXPECT_EQ(F::fromRawValue("metal"), F::metal);
    EXPECT_EQ(F::fromRawValue("Metal"), std::nullopt);
}

} // namespace
