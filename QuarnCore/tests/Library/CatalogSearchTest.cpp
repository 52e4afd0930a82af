/*
 * Checks how catalog entries are split into search words, scored, ranked and counted by tag. The
 * tests build small entries with one helper, pass them to CatalogSearch by value or reference, and
 * compare complete results, so no disk or network is touched. Scoring takes the words produced by
 * the splitter, and ranking is checked on top of that through titles alone. An excluded entry is
 * an absent score, which differs from a score of 0.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Library/CatalogSearch.h"

namespace quarn {
namespace {

using CatalogSearch::Filter;

// The id drives the category and file: "home/mat" gives category "home" and file
// "files/home/mat.svg". An id without a slash would become its own category, since substr then
// takes the whole string.
CatalogEntry design(std::string id, std::string title, std::vector<std::string> tags = {}, bool featured = false,
                    std::string license = "CC0-1.0") {
    CatalogEntry e;
    e.id = std::move(id);
    e.title = std::move(title);
    // Reads e.id, not the parameter, because id was moved from two lines above.
    e.category = e.id.substr(0, e.id.find('/'));
    e.tags = std::move(tags);
    e.featured = featured;
    e.license = std::move(license);
    e.format = "svg";
    e.file = "files/" + e.id + ".svg";
    return e;
}

// Words come back in lower case, accented letters included, and runs of separators give no empty
// words. A tab is not a separator, so it stays inside its word.
TEST(CatalogSearch, SplitsWordsAtSpacesAndCommasOnly) {
    using W = std::vector<std::string>;
    EXPECT_EQ(CatalogSearch::words("oak, leaf"), (W{"oak", "leaf"}));
    EXPECT_EQ(CatalogSearch::words(",,,"), W{});
    EXPECT_EQ(CatalogSearch::words("Oak\tLeaf"), W{"oak\tleaf"});
    EXPECT_EQ(CatalogSearch::words("ÉTÉ  Blätter"), (W{"été", "blätter"}));
}

struct ScoreRow {
    const char* why;
    CatalogEntry entry;
    const char* query;
    // The braces in the rows fill it in order: category, format, tag, featured only, commercial
    // use only.
    Filter filter;
    std::optional<double> expected;
};

// Points add up over the words, but each word counts once, at its best place. "leaf coast" gives 3
// + 3 for two word starts in the title, plus 0.5 for being featured: 6.5.
TEST(CatalogSearch, ScoresEachWordByItsBestPlace) {
    CatalogEntry coaster = design("home/oak-leaf-coaster", "Oak Leaf Coaster", {"kitchen", "autumn"}, true);
    coaster.summary = "A drink mat";
    coaster.creator = "Ann";
    CatalogEntry noLicense = design("home/mat", "Mat", {}, false, "");
    const std::vector<ScoreRow> rows{
        {"each word begins a later word of the title", coaster, "leaf coast", {}, 0.5 + 3 + 3},
        {"the title's start", coaster, "oak", {}, 0.5 + 3},
        {"inside the title", coaster, "eaf", {}, 0.5 + 2},
        {"a tag's start, a tag's inside", coaster, "kitch tumn", {}, 0.5 + 2 + 1.5},
        {"summary, creator, format and id give one point each", coaster, "drink ann svg home/", {}, 0.5 + 4},
        {"a word found nowhere excludes even when others match the title", coaster, "oak walnut", {}, std::nullopt},
        {"the licence is not searched", coaster, "cc0", {}, std::nullopt},
        {"no words: the featured score", coaster, " , ", {}, 0.5},
        {"an empty category filters nothing", coaster, "", {std::string(), {}, {}, false, false}, 0.5},
        {"another category excludes", coaster, "", {std::string("toys"), {}, {}, false, false}, std::nullopt},
        {"the category is compared exactly", coaster, "", {std::string("Home"), {}, {}, false, false}, std::nullopt},
        {"another format excludes", coaster, "", {{}, std::string("dxf"), {}, false, false}, std::nullopt},
        {"a tag filter ignores case", coaster, "", {{}, {}, std::string("Autumn"), false, false}, 0.5},
        {"a missing tag excludes", coaster, "", {{}, {}, std::string("spring"), false, false}, std::nullopt},
        {"featured only", design("a/b", "B"), "", {{}, {}, {}, true, false}, std::nullopt},
        {"commercial: nc", design("a/b", "B", {}, false, "cc-by-nc-sa-4.0"), "", {{}, {}, {}, false, true},
         std::nullopt},
        {"commercial: personal", design("a/b", "B", {}, false, "personal"), "", {{}, {}, {}, false, true},
         std::nullopt},
        {"commercial: proprietary", design("a/b", "B", {}, false, "Proprietary"), "", {{}, {}, {}, false, true},
         std::nullopt},
        {"commercial: no licence code is kept", noLicense, "", {{}, {}, {}, false, true}, 0},
    };
    for (const ScoreRow& row : rows) {
        SCOPED_TRACE(row.why);
        // Exact comparison of doubles works here because the expected values are sums of halves,
        // which binary floating point holds exactly.
        EXPECT_EQ(CatalogSearch::score(row.entry, CatalogSearch::words(row.query), row.filter), row.expected);
    }
}

std::vector<std::string> titles(const std::vector<CatalogEntry>& list) {
    std::vector<std::string> out;
    for (const CatalogEntry& e : list) out.push_back(e.title);
    return out;
}

TEST(CatalogSearch, RanksByScoreThenTitleKeepingCatalogOrder) {
    CatalogEntry first = design("a/x", "Same");
    // The summaries tell the two equally titled entries apart once they are ranked.
    first.summary = "first";
    CatalogEntry second = design("a/y", "same");
    second.summary = "second";
    const std::vector<CatalogEntry> all{design("a/p10", "Panel 10"), first, design("a/f", "Zebra", {}, true),
                                        design("a/p2", "Panel 2"), second, design("b/q", "Apple panel")};
    using T = std::vector<std::string>;
    // With no words only the featured entry scores, 0.5, so "Zebra" leads. The rest tie at 0 and
    // fall back to the title, where 2 sorts before 10 and case is ignored.
    EXPECT_EQ(titles(CatalogSearch::rank(all, "", Filter::none())),
              (T{"Zebra", "Apple panel", "Panel 2", "Panel 10", "Same", "same"}));
    // Both entries score 3 and their titles differ only in case, so the order in the catalog has
    // to decide.
    const std::vector<CatalogEntry> same = CatalogSearch::rank(all, "same", Filter::none());
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].summary, "first");
    EXPECT_EQ(titles(CatalogSearch::rank(all, "panel", Filter::none())), (T{"Apple panel", "Panel 2", "Panel 10"}));
    EXPECT_EQ(titles(CatalogSearch::rank(all, "pan", {std::string("a"), {}, {}, false, false})),
              (T{"Panel 2", "Panel 10"}));
}

TEST(CatalogSearch, CountsTagsMostUsedFirst) {
    const std::vector<CatalogEntry> all{design("a/1", "1", {"Wood", "sign", "sign"}), design("a/2", "2", {"wood"}),
                                        design("a/3", "3", {"box", "áb", "b"})};
    using T = std::vector<std::string>;
    // "Wood" and "wood" count together as 2, and "sign" also reaches 2 because a repeat within one
    // entry counts. That tie and the one among the single-use tags are settled by text, with "áb"
    // after "box".
    EXPECT_EQ(CatalogSearch::tags(all, 10), (T{"sign", "wood", "b", "box", "áb"}));
    EXPECT_EQ(CatalogSearch::tags(all, 1), T{"sign"});
}

} // namespace
} // namespace quarn
