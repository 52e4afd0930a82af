/*
 * Checks the rules for tool folder paths, whose tiers run from provider through standard and
 * material to the type of bit, and for shank sizes. The first tests cover the cleaning of single
 * names, path helpers and sibling order; the tree and the shank labels and filter follow. The
 * normalisation tests then build up from one tier to one path and at last to whole lists of tools,
 * where a shank tier turns into a standard in the path and a size on the tool. Tools are compared
 * as whole values where a step must leave them untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <unicode/locid.h>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Tools/ToolShank.h"
#include "QuarnCore/Tools/ToolTreeNode.h"

using namespace quarn;
namespace H = ToolHierarchy;

namespace {

// Every bit gets a random id, so two bits with the same fields still compare as different. The
// default of 6.35 mm is a quarter inch, and the import checks at the end rely on it to infer
// Imperial.
Tool folderBit(std::string name, std::optional<std::string> group, ToolType type = ToolType::endMill,
               double diameter = 6.35) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.group = std::move(group);
    t.type = type;
    t.diameter = diameter;
    return t;
}

TEST(ToolFolderNames, CleanProvider) {
    // Suffix words go only along with a database word: "Acme Tools Catalog 2024" shrinks to
    // "Acme", while "Acme Tools" keeps its second word. Something always remains, as "Master" and
    // "Database Library" show, and a "v" without a number is no version.
    const std::pair<std::string, std::string> rows[] = {
        {"Amana Tool Database V2.1", "Amana"}, {"Acme Tools Catalog 2024", "Acme"}, {"Vortex", "Vortex"},
        {"Database Library", "Database"},      {"Acme v", "Acme v"},               {"Carbide 3D", "Carbide 3D"},
        {"  Acme   Tools ", "Acme Tools"},     {"Idc Tool Master v3_1", "Idc"},    {"Freud 2024 v2", "Freud"},
        {"Master", "Master"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(H::cleanProvider(in), out) << in;
}

TEST(ToolFolderNames, TyposAndTitleCase) {
    // Only the misspelt word is replaced, and it comes back capitalised whatever its case was;
    // "plywood" keeps its small letter.
    EXPECT_EQ(H::fixTypos("HARDWOD plywood"), "Hardwood plywood");
    EXPECT_EQ(H::fixTypos("sofwood and Softwod, hardtwood"), "Softwood and Softwood, Hardwood");
    // Words in full capitals are lowered, but mixed case such as McDonald is kept. Small words
    // stay small except at the start, and "in" stays small as a unit in "1/4 in" but not in
    // "a-in". Typos are corrected in the same pass.
    const std::pair<std::string, std::string> rows[] = {
        {"down cut end mill", "Down Cut End Mill"},
        {"1/4 in x 2 flute", "1/4 in x 2 Flute"},
        {"mdf compression bit", "MDF Compression Bit"},
        {"v-bit", "V-Bit"},
        {"THE BEST bits", "The Best Bits"},
        {"McDonald router", "McDonald Router"},
        {"bits for the hardwod", "Bits for the Hardwood"},
        {"a-in", "A-In"},
        {"co2 laser", "CO2 Laser"},
        {"2mm ball", "2mm Ball"},
        {"\u00e9rable bits", "\u00c9rable Bits"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(H::titleCase(in), out) << in;
    // The words that repeat the type are dropped from the subtype. If nothing is left, as in the
    // next check, the type stands alone without a dash.
    EXPECT_EQ(H::mergeSubtype("End Mills", "Down Cut End Mill"), "End Mills \u2013 Down Cut");
    EXPECT_EQ(H::mergeSubtype("End Mills", "end mill"), "End Mills");
}

TEST(ToolHierarchy, PathsBreadcrumbsAncestors) {
    using V = std::vector<std::string>;
    // Tiers are divided by a slash with blanks around it, so a bare slash stays inside its tier.
    // Names such as "1/4 in Shank" depend on this.
    EXPECT_EQ(H::join({"A", "B/C", "D"}), "A / B/C / D");
    // A path with nothing but blank tiers counts as no folder at all.
    EXPECT_EQ(H::breadcrumb(" /  / "), "My Tools");
    EXPECT_EQ(H::breadcrumb(std::nullopt), "My Tools");
    EXPECT_EQ(H::breadcrumb("A / B "), "A \u203A B");
    // The list runs from the root down and ends with the full path itself, each tier trimmed.
    EXPECT_EQ(H::ancestors(" A / B /  C "), (V{"A", "A / B", "A / B / C"}));
    EXPECT_EQ(H::ancestors(std::nullopt), V{});
    EXPECT_TRUE(H::isMaterial("All materials"));
    EXPECT_TRUE(H::isMaterial("Hardwod"));
    EXPECT_TRUE(H::isMaterial("Plastics"));
    EXPECT_FALSE(H::isMaterial("End Mills"));
    // The match on "All materials" is exact in case, unlike the typo "Hardwod" above, which is
    // still recognised.
    EXPECT_FALSE(H::isMaterial("all materials"));
}

TEST(ToolHierarchy, SiblingOrder) {
    std::vector<std::string> names{"Metric", "All materials", "Bits 10", "bits 9"};
    std::stable_sort(names.begin(), names.end(), H::siblingsInOrder);
    EXPECT_EQ(names, (std::vector<std::string>{"All materials", "bits 9", "Bits 10", "Metric"}));
    // A sort comparator must return false for equal items; std::stable_sort has undefined
    // behaviour otherwise.
    EXPECT_FALSE(H::siblingsInOrder("All materials", "All materials"));
    // Equal to the collator: plain text order decides, and only one way.
    EXPECT_TRUE(H::siblingsInOrder("Acme", "acme"));
    // Capital letters come before small ones in plain text order, so "Acme" leads.
    EXPECT_FALSE(H::siblingsInOrder("acme", "Acme"));
}

TEST(ToolHierarchy, SiblingOrderInEveryLocaleAProcessMayHave) {
    // ICU turns a C or POSIX process locale into en_US_POSIX; the order tests
    // also run whole under LC_ALL=C and LC_ALL=en_US.UTF-8.
    const icu::Locale saved = icu::Locale::getDefault();
    for (const char* name : {"en_US_POSIX", "en_US", "de_DE", "fr_FR"}) {
        SCOPED_TRACE(name);
        // ICU calls do nothing when handed a status that already holds an error, so it starts at
        // zero on each pass.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        std::vector<std::string> names{"Metric", "all materials", "Bits 10", "bits 9", "Zebra", "acme"};
        std::stable_sort(names.begin(), names.end(), H::siblingsInOrder);
        // Plain character order would put Bits 10, Metric and Zebra ahead of acme; all four
        // locales must give this order instead.
        EXPECT_EQ(names, (std::vector<std::string>{"acme", "all materials", "bits 9", "Bits 10", "Metric", "Zebra"}));
    }
    UErrorCode status = U_ZERO_ERROR;
    // The default locale belongs to the whole process, so later tests would inherit the last one
    // set. The loop uses EXPECT, which carries on after a failure; an ASSERT there could return
    // before this line.
    icu::Locale::setDefault(saved, status);
}

TEST(ToolHierarchy, FolderTree) {
    const Tool upper = folderBit("a", "P / Imperial / End Mills");
    const Tool lowerBit = folderBit("b", "P / Imperial / End Mills / Down Cut");
    const Tool loose1 = folderBit("c", std::nullopt);
    // Blank tiers only, so this bit belongs under My Tools just like one without a folder.
    const Tool loose2 = folderBit("d", " / ");
    const Tool laser = folderBit("e", std::nullopt, ToolType::laser);
    const Tool other = folderBit("f", "Acme / Metric");
    const auto roots = ToolTreeNode::tree({upper, laser, lowerBit, loose1, other, loose2});
    // My Tools, Acme and P. ASSERT stops the test here, because the lines below index into the
    // list.
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].name, "My Tools");
    // A folder's id is its full path, and the user's own root has none.
    EXPECT_EQ(roots[0].id, "");
    // Two and not three: the laser is left out of the tree.
    EXPECT_EQ(roots[0].count, 2);
    EXPECT_EQ(roots[0].tools, (std::vector<Tool>{loose1, loose2}));
    EXPECT_EQ(roots[1].id, "Acme");
    EXPECT_EQ(roots[1].children[0].id, "Acme / Metric");
    const ToolTreeNode& p = roots[2];
    // The count includes everything below: P holds no bit directly, yet it counts the two further
    // down.
    EXPECT_EQ(p.count, 2);
    ASSERT_EQ(p.children.size(), 1u);
    const ToolTreeNode& imperial = p.children[0];
    EXPECT_EQ(imperial.count, 2);
    ASSERT_EQ(imperial.children.size(), 1u);
    const ToolTreeNode& mills = imperial.children[0];
    EXPECT_EQ(mills.id, "P / Imperial / End Mills");
    EXPECT_EQ(mills.count, 2);
    // Only the bits directly in the folder; the Down Cut bit belongs to the child.
    EXPECT_EQ(mills.tools, std::vector<Tool>{upper});
    ASSERT_EQ(mills.children.size(), 1u);
    EXPECT_EQ(mills.children[0].name, "Down Cut");
    EXPECT_EQ(mills.children[0].count, 1);
    // Bits from subfolders come before the folder's own.
    EXPECT_EQ(mills.allTools(), (std::vector<Tool>{lowerBit, upper}));

    EXPECT_TRUE(ToolTreeNode::tree({laser}).empty());
    const auto noOwn = ToolTreeNode::tree({upper, other});
    ASSERT_EQ(noOwn.size(), 2u);
    EXPECT_EQ(noOwn[0].name, "Acme");
    // "My Tools" stays first even before a provider that sorts ahead of it.
    const auto first = ToolTreeNode::tree({folderBit("x", "AAA"), loose1});
    EXPECT_EQ(first[0].name, "My Tools");
    EXPECT_EQ(first[1].name, "AAA");
}

TEST(ToolShank, Labels) {
    struct Row { double mm; std::string inches, millimetres; };
    // An empty millimetre text means that label is not checked. In inches a size gets a fraction
    // only if it is one: 31.75 / 25.4 = 1.25 becomes 1-1/4", while 6 / 25.4 is about 0.236 and
    // stays "6 mm".
    const Row rows[] = {
        {0.396875, "1/64\"", "0.4 mm"}, {3.175, "1/8\"", ""}, {6.35, "1/4\"", "6.35 mm"},
        {9.525, "3/8\"", ""},    {25.4, "1\"", "25.4 mm"},    {31.75, "1-1/4\"", "31.75 mm"},
        {50.8, "2\"", "50.8 mm"},       {6.0, "6 mm", "6 mm"},       {8.0, "8 mm", "8 mm"},
        {1.984375, "5/64\"", ""}, {6.6, "6.6 mm", "6.6 mm"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ToolShank::label(r.mm, Units::inches), r.inches) << r.mm;
        if (!r.millimetres.empty()) {
            EXPECT_EQ(ToolShank::label(r.mm, Units::millimeters), r.millimetres) << r.mm;
        }
    }
    Tool t = folderBit("x", std::nullopt);
    EXPECT_EQ(ToolShank::rowText(t, Units::inches), std::nullopt);
    t.shank = 6.35;
    EXPECT_EQ(ToolShank::rowText(t, Units::inches), "1/4\" shank");
    t.shank = 8;
    EXPECT_EQ(ToolShank::rowText(t, Units::inches), "8 mm shank");
}

TEST(ToolShank, SizesAndFilter) {
    std::vector<Tool> tools;
    // The first element is spelled out in full because the braced ones give the compiler no type
    // to deduce; {} is a bit without a shank size.
    for (std::optional<double> s : {std::optional<double>(8), {6.351}, {}, {6.35}, {6.36}}) {
        Tool t = folderBit("x", std::nullopt);
        t.shank = s;
        tools.push_back(t);
    }
    // 6.351 merges into 6.35 although it came first in the input, 6.36 is far enough away to stay,
    // and the missing size is skipped.
    EXPECT_EQ(ToolShank::sizes(tools), (std::vector<double>{6.35, 6.36, 8}));
    Tool t = folderBit("x", std::nullopt);
    EXPECT_TRUE(ToolShank::matches(t, std::nullopt));
    // A bit without a shank size passes only when no filter is set.
    EXPECT_FALSE(ToolShank::matches(t, 6.35));
    // A gap of 0.005 still matches, while the 0.01 tested next does not.
    t.shank = 6.355;
    EXPECT_TRUE(ToolShank::matches(t, 6.35));
    t.shank = 6.36;
    EXPECT_FALSE(ToolShank::matches(t, 6.35));
}

TEST(ToolFolderNormalisation, StandardsAndShanks) {
    using S = H::Standard;
    // "Metric" and "Imperial" may be followed by "Bits", but a unit must be the whole tier: "MM"
    // counts and "Inch Bits" does not.
    const std::pair<std::string, std::optional<S>> standards[] = {
        {"Metric Bits", S::metric}, {"MM", S::metric}, {"millimetres", S::metric}, {"Inch Bits", std::nullopt},
        {"Imperial Bits", S::imperial}, {" in ", S::imperial}, {"inches shank", std::nullopt},
    };
    for (const auto& [tier, s] : standards) EXPECT_EQ(H::standard(tier), s) << tier;
    EXPECT_EQ(H::standardForDiameter(6.35), S::imperial);
    EXPECT_EQ(H::standardForDiameter(6), S::metric);
    // Zero is no inch size, so it falls to metric.
    EXPECT_EQ(H::standardForDiameter(0), S::metric);

    // A fraction without a unit is read as inches, but a whole number without one is ambiguous and
    // gives nothing. The tier must also end in the separate word "shank", so "8 mmshank" and
    // "shanks" fail.
    const std::pair<std::string, std::optional<double>> shanks[] = {
        {"1/4\" shank", 6.35},        {"1/4 in shank", 6.35},   {"0.25 inch Shank", 6.35}, {"1/4 shank", 6.35},
        {"6 shank", std::nullopt},    {"8mm shank", 8},         {"8 mmshank", std::nullopt},
        {"12.7 millimeters shank", 12.7}, {"1/4\u201D Shank", 6.35}, {"1-1/4 in. shank", 31.75},
        {"0 mm shank", std::nullopt}, {"1/4 in shanks", std::nullopt},
    };
    // The values are compared exactly, without a tolerance, so a change in the order of the
    // arithmetic could break a row.
    for (const auto& [tier, mm] : shanks) EXPECT_EQ(H::shank(tier), mm) << tier;
}

TEST(ToolFolderNormalisation, OnePath) {
    struct Row {
        std::string path;
        bool materialSorted;
        std::optional<H::Standard> inferred;
        std::optional<H::Normalized> expected;
    };
    using N = H::Normalized;
    // With materialSorted a path lacking a material gets "All materials", and a type followed by a
    // subtype is merged into one tier. A material found after the type moves in front of it. A
    // path without a standard needs the inferred one, and a provider alone gives no result even
    // then.
    const Row rows[] = {
        {"Amana Tool Database V2 / 1/4 in Shank / End Mills", false, {}, N{"Amana / Imperial / End Mills", 6.35}},
        {"Whiteside / Imperial / End Mills", false, {}, N{"Whiteside / Imperial / End Mills", {}}},
        {"Whiteside  /  Imperial / End Mills ", false, {}, N{"Whiteside / Imperial / End Mills", {}}},
        {"Whiteside / imperial / end mills", false, {}, N{"Whiteside / Imperial / End Mills", {}}},
        {"SpeTool / Imperial / Hardwood / End Mills / Down Cut", true, {},
         N{"SpeTool / Imperial / Hardwood / End Mills \u2013 Down Cut", {}}},
        {"SpeTool / Metric / End Mills", true, {}, N{"SpeTool / Metric / All materials / End Mills", {}}},
        {"SpeTool / Metric / end mills / down cut", true, {},
         N{"SpeTool / Metric / All materials / End Mills \u2013 Down Cut", {}}},
        {"P / Imperial / Hardwood / Softwood", false, {}, N{"P / Imperial / Softwood / Hardwood", {}}},
        {"P / Imperial / V-Bits / hardwod", false, {}, N{"P / Imperial / Hardwood / V-Bits", {}}},
        {"P / 8mm Shank / Ball Nose", false, {}, N{"P / Metric / Ball Nose", 8}},
        {"P / Ball Nose", false, H::Standard::metric, N{"P / Metric / Ball Nose", {}}},
        {"P / Ball Nose", false, {}, std::nullopt},
        {"P", false, H::Standard::metric, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(H::normalize(r.path, r.materialSorted, r.inferred), r.expected) << r.path;
}

TEST(ToolFolderNormalisation, ShapesAndKnownProviders) {
    const auto shapes = H::shapes({"Acme / Metric / Wood / End Mills", "Beta / Bits", "SpeTool Bits / X",
                                   "Gamma / 1/4 in shank / V-Bits", "Solo"});
    // The first flag is true where the path has a standard or a shank tier. The second is true for
    // Acme through its Wood tier, and for SpeTool Bits, whose path names no material, through the
    // provider's name.
    EXPECT_EQ(shapes.at("acme"), (H::ProviderShape{true, true}));
    EXPECT_EQ(shapes.at("beta"), (H::ProviderShape{false, false}));
    EXPECT_EQ(shapes.at("spetool bits"), (H::ProviderShape{false, true}));
    EXPECT_EQ(shapes.at("gamma"), (H::ProviderShape{true, false}));
    // A provider with nothing below it gets no entry, so at("solo") would throw.
    EXPECT_FALSE(shapes.count("solo"));

    // A provider is known by a database suffix in its name, or by its name being repeated in the
    // next tier, as in "Acme / Acme Metric".
    EXPECT_TRUE(H::isKnownProvider(H::tiers("Amana Tool Database / x")));
    EXPECT_TRUE(H::isKnownProvider(H::tiers("Acme / Acme Metric / Bits")));
    EXPECT_FALSE(H::isKnownProvider(H::tiers("Acme / Metric / Bits")));
    EXPECT_FALSE(H::isKnownProvider({}));
}

TEST(ToolFolderNormalisation, Tools) {
    Tool amana = folderBit("a", "Amana Tool Database V2 / 1/4 in Shank / End Mills");
    Tool keepsShank = amana;
    keepsShank.shank = 8;
    Tool unknown = folderBit("u", "Acme Tools / 1/4 in Shank / End Mills");
    Tool noStandard = folderBit("w", "Whiteside / Bits / End Mills"); // no database shape
    Tool laser = folderBit("l", "Amana Tool Database / 1/4 in Shank / Laser", ToolType::laser);
    Tool copied = folderBit("c", std::nullopt);
    // One of the user's own bits: only the folder it was copied from can be migrated.
    copied.copiedFrom = ToolOrigin{Uuid::random(), std::string("Amana Tool Database / 1/4 in Shank / V-Bits")};

    const auto [migrated, changed] = H::migrate({amana, keepsShank, unknown, noStandard, laser, copied});
    // The two Amana bits and the copied bit; an unknown provider, a path without database shape
    // and a laser are left as they are.
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(migrated[0].group, "Amana / Imperial / End Mills");
    EXPECT_EQ(migrated[0].shank, 6.35);
    // A shank size already set wins over the 6.35 that the path would give.
    EXPECT_EQ(migrated[1].shank, 8);
    EXPECT_EQ(migrated[2], unknown);
    EXPECT_EQ(migrated[3], noStandard);
    EXPECT_EQ(migrated[4], laser);
    EXPECT_EQ(migrated[5].copiedFrom->group, "Amana / Imperial / V-Bits");
    EXPECT_EQ(migrated[5].group, std::nullopt);
    // Migrating the origin's folder does not fill in the shank of the copy.
    EXPECT_EQ(migrated[5].shank, std::nullopt);

    // An import normalises unknown providers too, which migration above leaves alone.
    const auto imported = H::normalizeImported({unknown, noStandard});
    EXPECT_EQ(imported[0].group, "Acme Tools / Imperial / End Mills"); // "Tools" alone is no database suffix
    EXPECT_EQ(imported[1].group, "Whiteside / Imperial / Bits / End Mills"); // inferred from 6.35 mm

    EXPECT_EQ(H::normalizeTools({laser, laser}, false).second, 0);
    EXPECT_EQ(H::normalizedFolder(std::nullopt), std::nullopt);
    // A path that cannot be normalised comes back as it was, not as an empty result.
    EXPECT_EQ(H::normalizedFolder("Loose"), "Loose");
    EXPECT_EQ(H::normalizedFolder("Whiteside / imperial / end mills"), "Whiteside / Imperial / End Mills");
}

} // namespace
