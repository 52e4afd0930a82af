/*
 * Checks the display order of labels, from whole lists down to single rules. One test sorts
 * complete lists; the next three take the measure at the start of a label, folding and pins, and
 * natural comparison on their own, so a failing list can be traced to one rule. The last sorts
 * structs by a key. Most cases are table rows, and a failure prints the row's own text.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Tools/DisplayOrder.h"

#include <cmath>

using namespace quarn;

namespace {

using Labels = std::vector<std::string>;

// Brackets keep blanks at the ends of a label visible in a failure message, as in "[a  ][  b]".
std::string joined(const Labels& l) {
    std::string s;
    for (const auto& x : l) s += "[" + x + "]";
    return s;
}

TEST(DisplayOrder, SortsListsIntoDisplayOrder) {
    struct Row { const char* what; Labels in; Labels expected; };
    // In the first row None and Choose… are pinned to the front and Custom to the end. The sizes
    // between them compare in millimetres, so 1/4 in counts as 6.35 and falls between 6 and 10. A
    // word scale such as low to high applies only if every unpinned label is on it: Zebra cancels
    // it and the input order stays.
    const Row rows[] = {
        {"placeholders, sizes across units, actions",
         {"Custom", "10 mm", "1/4 in", "None", "6 mm", "Choose\u2026"},
         {"None", "Choose\u2026", "6 mm", "1/4 in", "10 mm", "Custom"}},
        {"all is a word, allen is not", {"Allen key", "All"}, {"All", "Allen key"}},
        {"off is a word, office is not", {"Office", "Off"}, {"Off", "Office"}},
        {"same first word keeps input order", {"none", "None"}, {"none", "None"}},
        {"same first word keeps input order (reversed)", {"None", "none"}, {"None", "none"}},
        {"same last word goes by measure then natural order", {"Add 10\u2026", "Add 2\u2026"},
         {"Add 2\u2026", "Add 10\u2026"}},
        {"low medium high", {"High", "Low", "Medium"}, {"Low", "Medium", "High"}},
        {"slow fast", {"Fast", "Slow"}, {"Slow", "Fast"}},
        {"small medium large", {"Large", "Medium", "Small"}, {"Small", "Medium", "Large"}},
        {"highest is its own word", {"Highest", "High", "Lowest"}, {"Lowest", "High", "Highest"}},
        {"medium and large use the size scale", {"Large", "Medium"}, {"Medium", "Large"}},
        {"one unpinned label has no scale", {"High", "None", "Custom"}, {"None", "High", "Custom"}},
        {"a label outside the scale cancels it", {"High", "Low", "Zebra"}, {"High", "Low", "Zebra"}},
        {"measured before unmeasured", {"Oak", "3 mm"}, {"3 mm", "Oak"}},
        {"equal measures go by natural order", {"6 mm", "6"}, {"6", "6 mm"}},
        {"digit runs as numbers", {"Bit 10", "Bit 2"}, {"Bit 2", "Bit 10"}},
        {"leading zeros tie, raw text decides", {"File 7", "File 007"}, {"File 007", "File 7"}},
        {"case folded", {"beta", "Alpha"}, {"Alpha", "beta"}},
        {"diacritics folded", {"Fir", "\u00C9rable", "Ash"}, {"Ash", "\u00C9rable", "Fir"}},
        {"blanks at the ends ignored", {"  b", "a  "}, {"a  ", "  b"}},
        {"choose only alone or with an ellipsis", {"Choose Your Own", "Choose a machine...", "Choose"},
         {"Choose a machine...", "Choose", "Choose Your Own"}},
        {"custom bits and newest are not actions", {"Custom", "Custom bits", "Newest", "Add tool\u2026"},
         {"Custom bits", "Newest", "Custom", "Add tool\u2026"}},
        {"empty", {}, {}},
    };
    for (const auto& r : rows) {
        const Labels got = DisplayOrder::sorted(r.in);
        EXPECT_EQ(got, r.expected) << r.what << ": got " << joined(got);
        // The rows with none and None in both orders make isSorted accept ties either way round.
        EXPECT_TRUE(DisplayOrder::isSorted(r.expected)) << r.what;
    }
    EXPECT_FALSE(DisplayOrder::isSorted({"Custom", "None"}));
}

TEST(DisplayOrder, LeadingMeasures) {
    struct Row { const char* label; std::optional<double> mm; };
    // Both spellings of one and a half inches give 1.5 * 25.4 = 38.1. An unknown unit leaves the
    // bare number, so "5 mmx" is 5, and a zero denominator drops the fraction, so "3/0" is 3.
    const Row rows[] = {
        {"1/4 in", 6.35},    {"1 1/2 in", 38.1}, {"1-1/2 in", 38.1}, {".5 inch", 12.7}, {"2 cm", 20},
        {"2cm", 20},         {"3 inches", 76.2}, {"3 inchy", 3},     {"10 flute", 10},  {"-2", -2},
        {"3/0", 3},          {"oak", std::nullopt}, {"-", std::nullopt}, {"5 mmx", 5}, {"1\"", 25.4},
        {"1\u2033", 25.4},   {"+1.5 mm", 1.5},   {"12.5", 12.5},     {".x", std::nullopt},
    };
    for (const auto& r : rows) {
        const auto got = DisplayOrder::leadingMeasure(DisplayOrder::folded(r.label));
        // Stops the test on a mismatch, so that *got below is never read from an empty optional.
        ASSERT_EQ(got.has_value(), r.mm.has_value()) << r.label;
        if (r.mm) {
            EXPECT_NEAR(*got, *r.mm, 1e-9) << r.label;
        }
    }
}

TEST(DisplayOrder, FoldingAndPins) {
    EXPECT_EQ(DisplayOrder::folded("  \u00C9rable\n"), "erable");
    EXPECT_EQ(DisplayOrder::folded("STRASSE"), "strasse");
    EXPECT_EQ(DisplayOrder::folded("Stra\u00DFe"), "strasse"); // full case folding
    using P = DisplayOrder::Pin;
    struct Row { const char* label; P pin; };
    // A keyword counts only as a whole word: a blank ends it in "all (3)", while a digit or an
    // accented letter continues it, so "off2" and "allé" stay in the middle.
    const Row rows[] = {
        {"none", P::first(0)}, {"auto", P::first(3)}, {"automatic", P::first(4)}, {"all (3)", P::first(7)},
        {"all tools", P::first(7)}, {"my tools", P::first(8)}, {"choose\u2026", P::first(9)},
        {"choose your own", P::middle()}, {"more...", P::last(6)}, {"other", P::last(1)},
        {"new\u2026", P::last(3)}, {"newest", P::middle()}, {"all\u00E9", P::middle()}, {"off2", P::middle()},
    };
    for (const auto& r : rows) EXPECT_EQ(DisplayOrder::pin(r.label), r.pin) << r.label;
}

TEST(DisplayOrder, NaturalComparison) {
    using O = DisplayOrder::Ordering;
    struct Row { const char* a; const char* b; O expected; };
    // Digit runs compare as whole numbers, so "v1.10" comes after "v1.9". Leading zeros make no
    // difference here; sorted breaks that tie by the raw text.
    const Row rows[] = {
        {"bit 2", "bit 10", O::ascending}, {"file 007", "file 7", O::same}, {"a", "a1", O::ascending},
        {"000", "", O::descending}, {"x9", "x09", O::same}, {"b", "a", O::descending}, {"a", "a", O::same},
        {"v1.10", "v1.9", O::descending},
    };
    for (const auto& r : rows) EXPECT_EQ(DisplayOrder::natural(r.a, r.b), r.expected) << r.a << " vs " << r.b;
}

TEST(DisplayOrder, GenericSortKeepsElements) {
    struct Post { std::string name; int id; };
    const std::vector<Post> posts{{"Other", 1}, {"GRBL 1.1", 2}, {"Default", 3}, {"GRBL 0.9", 4}};
    const auto got = DisplayOrder::sorted(posts, [](const Post& p) { return p.name; });
    std::vector<int> ids;
    for (const auto& p : got) ids.push_back(p.id);
    // The ids are input positions: Default (3) is first, 0.9 (4) precedes 1.1 (2), and Other (1)
    // is last. The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(ids, (std::vector<int>{3, 4, 2, 1}));
}

} // namespace
