/*
 * Follows a catalog bit from its description to a store link. CatalogBit words its size and name,
 * looks for itself in a tool library, is derived from toolpath specs and goes through JSON;
 * TavrenLinks encodes search queries and adds the associate tag to product links. The two meet in
 * buyURL, which uses the bit's own link if that passes the checks and otherwise searches for its
 * searchTerms. Link tests pass the tag as an argument, while TagOverride changes shared state and
 * has to reset it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Tools/CatalogBit.h"
#include "QuarnCore/Tools/TavrenLinks.h"

using namespace quarn;

namespace {

// The angle defaults to 90 for every type, end mills included, so tests that depend on a V-bit's
// angle should pass it.
Tool catalogTool(ToolType type, double diameter, double angle = 90, std::string name = "") {
    Tool t;
    t.id = Uuid::random();
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.name = std::move(name);
    return t;
}

TEST(CatalogBit, SizeTextAndDisplayName) {
    // Sizes that fall on an inch fraction are shown in inches, others in millimetres. 38.1 / 25.4
    // = 1.5 is written as 3/2, not as a mixed number. 6.3 lies only 0.05 mm from 1/4 inch and must
    // still read as millimetres, and zero must not turn into a fraction.
    const std::pair<double, std::string> sizes[] = {
        {6.35, "1/4\""}, {3.175, "1/8\""}, {0.79375, "1/32\""}, {6, "6 mm"}, {2.5, "2.5 mm"},
        {25.4, "1\""},   {38.1, "3/2\""},  {19.05, "3/4\""},    {0, "0 mm"}, {6.3, "6.3 mm"},
    };
    for (const auto& [mm, text] : sizes) EXPECT_EQ(CatalogBit::sizeText(mm), text) << mm;
    EXPECT_EQ(CatalogBit::trim(60), "60");
    // Rounds to one decimal, and whole numbers lose the decimal point.
    EXPECT_EQ(CatalogBit::trim(7.26), "7.3");
    EXPECT_EQ(CatalogBit::trim(-2), "-2");
    EXPECT_EQ(CatalogBit("vcarve", "vBit", 12.7, 60).displayName(), "1/2\" 60° V-Bit");
    EXPECT_EQ(CatalogBit("vcarve", "vBit", 12.7).displayName(), "1/2\" V-Bit");
    // A name of blanks counts as no name, so the text is built from size and type. A real name
    // replaces that text and is trimmed.
    EXPECT_EQ(CatalogBit("profile", "endMill", 6, {}, std::string("   ")).displayName(), "6 mm End Mill");
    EXPECT_EQ(CatalogBit("profile", "endMill", 6, {}, std::string(" Spiral ")).displayName(), "Spiral");
    // A type that is not known is shown by its raw text instead of failing.
    EXPECT_EQ(CatalogBit("profile", "spoon", 6).displayName(), "6 mm spoon");
}

TEST(CatalogBit, SearchTerms) {
    EXPECT_EQ(CatalogBit("vcarve", "vBit", 12.7, 60).searchTerms(), "CNC router 1/2 inch 60° V-Bit");
    // "CNC router" goes in front only if the name mentions neither word, in either case, and "bit"
    // is added at the end only if the text lacks it. The V-Bit above already has it.
    EXPECT_EQ(CatalogBit("p", "endMill", 6, {}, std::string("Router end mill")).searchTerms(), "Router end mill bit");
    EXPECT_EQ(CatalogBit("p", "endMill", 6, {}, std::string("cnc spiral")).searchTerms(), "cnc spiral bit");
}

TEST(CatalogBit, MatchAgainstLibrary) {
    const CatalogBit entry("pocket", "endMill", 6.35);
    // The expected number is the index of the alternative held by the Match variant, so reordering
    // its alternatives breaks these rows.
    struct Row { double have; int expected; }; // 0 have, 1 similar, 2 missing
    // Against 6.35 mm, a difference of 0.05 either way still counts as owning the bit. 5 is 1.35
    // off and similar; 4.5 is 1.85 off and missing.
    const Row rows[] = {{6.30, 0}, {6.40, 0}, {5, 1}, {4.5, 2}};
    for (const Row& r : rows) {
        const Tool t = catalogTool(ToolType::endMill, r.have);
        // The ball nose has exactly the right diameter and comes first, but the type differs, so
        // it must not match.
        EXPECT_EQ(entry.match({catalogTool(ToolType::ballNose, 6.35), t}).index(), std::size_t(r.expected)) << r.have;
    }
    // The closest similar bit wins; equal scores keep library order.
    const Tool five = catalogTool(ToolType::endMill, 5), seven = catalogTool(ToolType::endMill, 7.5);
    // 7.5 is 1.15 mm away and 5 is 1.35 mm away, so the later bit wins.
    EXPECT_EQ(entry.match({five, seven}), CatalogBit::Match(CatalogBit::Similar{seven}));
    const Tool a = catalogTool(ToolType::endMill, 7), b = catalogTool(ToolType::endMill, 9);
    // Both are 1 mm from 8, so b wins because it comes first in the list, not because it is
    // larger.
    EXPECT_EQ(CatalogBit("pocket", "endMill", 8).match({b, a}), CatalogBit::Match(CatalogBit::Similar{b}));

    const CatalogBit vEntry("vcarve", "vBit", 12.7, 60);
    // The diameters are equal, so the angle decides: 30 degrees off is missing, 3 is similar and
    // 0.4 counts as owned.
    EXPECT_EQ(vEntry.match({catalogTool(ToolType::vBit, 12.7, 90)}).index(), 2u);
    EXPECT_EQ(vEntry.match({catalogTool(ToolType::vBit, 12.7, 63)}).index(), 1u);
    EXPECT_EQ(vEntry.match({catalogTool(ToolType::vBit, 12.7, 60.4)}).index(), 0u);
    // An entry without an angle accepts a V-bit of another angle as the same bit.
    EXPECT_EQ(CatalogBit("vcarve", "vBit", 12.7).match({catalogTool(ToolType::vBit, 12.7, 90)}).index(), 0u);
    EXPECT_EQ(CatalogBit("p", "spoon", 6).match({catalogTool(ToolType::endMill, 6)}).index(), 2u);
}

TEST(CatalogBit, Recommendations) {
    auto spec = [](std::string kind, Tool tool) {
        ToolpathSpec s;
        s.kind = ToolpathKind(std::move(kind));
        s.tool = std::move(tool);
        return s;
    };
    const Tool em = catalogTool(ToolType::endMill, 6.35);
    const Tool v = catalogTool(ToolType::vBit, 12.7, 60);
    // Repeats collapse into one entry, lasers are skipped and the order of first use is kept. The
    // same end mill appears twice in the result because the toolpath kind is part of the entry.
    const auto recs = CatalogBit::recommendations({spec("profile", em), spec("profile", em), spec("pocket", em),
                                                   spec("laserLine", catalogTool(ToolType::laser, 0.1)),
                                                   spec("vcarve", v)});
    ASSERT_EQ(recs.size(), 3u);
    // The tool has the default angle of 90, but an end mill's entry carries none. Only the V-bit
    // below keeps its angle.
    EXPECT_EQ(recs[0], CatalogBit("profile", "endMill", 6.35));
    EXPECT_EQ(recs[1], CatalogBit("pocket", "endMill", 6.35));
    EXPECT_EQ(recs[2], CatalogBit("vcarve", "vBit", 12.7, 60));
}

TEST(CatalogBit, Json) {
    const CatalogBit full("vcarve", "vBit", 12.7, 60, std::string("Sign"), std::string("n"),
                          std::string("https://www.amazon.com/dp/B0"));
    EXPECT_EQ(CatalogBit::fromJson(full.toJson()), full);
    const CatalogBit bare("profile", "endMill", 6);
    // Optional fields that are not set are left out, not written as null.
    EXPECT_EQ(bare.toJson(), nlohmann::json::parse(R"({"toolpath":"profile","type":"endMill","diameter":6.0})"));
    // Extra keys are ignored, and the type may be any string, since it is not checked against the
    // known types.
    EXPECT_EQ(CatalogBit::fromJson(nlohmann::json::parse(R"({"toolpath":"p","type":"x","diameter":3,"extra":1})")),
              CatalogBit("p", "x", 3));
    // Toolpath, type and diameter are required and must have the right JSON type: the string "3"
    // is not converted to a number.
    for (const char* bad : {R"({"type":"x","diameter":3})", R"({"toolpath":"p","diameter":3})",
                            R"({"toolpath":"p","type":"x"})", R"({"toolpath":"p","type":"x","diameter":"3"})",
                            R"({"toolpath":1,"type":"x","diameter":3})"})
        EXPECT_ANY_THROW(CatalogBit::fromJson(nlohmann::json::parse(bad))) << bad;
}

TEST(StoreLinks, FormEncodeAndQueries) {
    // This is HTML form encoding, not plain percent encoding: a space becomes a plus sign, the
    // tilde is escaped and the asterisk is kept. Other characters are escaped byte by byte from
    // UTF-8, so one accented letter gives two escapes.
    EXPECT_EQ(TavrenLinks::formEncode("1/4 in router bit"), "1%2F4+in+router+bit");
    EXPECT_EQ(TavrenLinks::formEncode("\u00e9"), "%C3%A9");
    EXPECT_EQ(TavrenLinks::formEncode("~"), "%7E");
    EXPECT_EQ(TavrenLinks::formEncode("a*b-c.d_e"), "a*b-c.d_e");
    EXPECT_EQ(TavrenLinks::formEncode(""), "");
    // The inch mark is spelled out, and " router bit" is added only where the text has no "bit"
    // yet, as the V-Bit case shows.
    EXPECT_EQ(TavrenLinks::finishQuery("1/4\" spiral"), "1/4 in spiral router bit");
    EXPECT_EQ(TavrenLinks::finishQuery("V-Bit 60°"), "V-Bit 60°");
    EXPECT_EQ(TavrenLinks::finishQuery("   "), " router bit");

    Tool branded = catalogTool(ToolType::endMill, 6.35, 90, "Downcut PN: 46200 1/4");
    branded.group = std::string("Amana Tool / Imperial / End Mills");
    // With a part number in the name, the query is rebuilt from the brand in the group's first
    // segment, the number, the size, the cut and the type. Without one, as below, the brand is
    // simply put before the name.
    EXPECT_EQ(TavrenLinks::searchQuery(branded), "Amana 46200 1/4 in downcut end mill router bit");
    Tool plain = catalogTool(ToolType::endMill, 6.35, 90, "Spiral 2 flute");
    plain.group = std::string("Acme / Imperial / End Mills");
    EXPECT_EQ(TavrenLinks::searchQuery(plain), "Acme Spiral 2 flute router bit");
}

TEST(StoreLinks, SearchAndTaggedLinks) {
    // Read from the code under test, so these expectations follow a change of search host.
    const auto host = std::string(TavrenLinks::searchHost());
    EXPECT_EQ(TavrenLinks::amazonSearch("1/4 in router bit", std::string("me-20")),
              "https://" + host + "/s?k=1%2F4+in+router+bit&tag=me-20&i=tools");
    EXPECT_EQ(TavrenLinks::amazonSearch("v bit", std::nullopt), "https://" + host + "/s?k=v+bit&i=tools");
    EXPECT_EQ(TavrenLinks::disclosure(std::nullopt), std::nullopt);
    EXPECT_EQ(TavrenLinks::disclosure(std::string("me-20")), "As an Amazon Associate we earn from qualifying purchases.");

    const std::string product = "https://www.amazon.com/dp/B01?tag=x&th=1";
    // The link's own tag is dropped and ours goes last, while other parameters stay. With no tag
    // to add, the link comes back untouched, old tag included.
    EXPECT_EQ(TavrenLinks::tagged(product, std::string("me-20")), "https://www.amazon.com/dp/B01?th=1&tag=me-20");
    EXPECT_EQ(TavrenLinks::tagged(product, std::nullopt), product);
    EXPECT_EQ(TavrenLinks::tagged("https://www.amazon.co.uk/dp/B01", std::string("me-20")),
              "https://www.amazon.co.uk/dp/B01"); // a store host outside the three
    EXPECT_EQ(TavrenLinks::tagged("https://shop.example/dp/B01", std::string("me-20")), "https://shop.example/dp/B01");
    EXPECT_EQ(TavrenLinks::tagged("https://amazon.com/dp/B01", std::string("me-20")), "https://amazon.com/dp/B01?tag=me-20");

    const Tool linked = catalogTool(ToolType::endMill, 6.35, 90, "Spiral (https://www.amazon.com/dp/B0ABC)");
    // The closing parenthesis of the name must not end up in the link.
    EXPECT_EQ(TavrenLinks::productURL(linked.name), "https://www.amazon.com/dp/B0ABC");
    EXPECT_EQ(TavrenLinks::amazonLink(linked, std::string("t-1")), "https://www.amazon.com/dp/B0ABC?tag=t-1");
    // Only https links are picked up, and a host that merely starts like the store's is refused.
    EXPECT_EQ(TavrenLinks::productURL("see http://www.amazon.com/dp/B0"), std::nullopt);
    EXPECT_EQ(TavrenLinks::productURL("see https://www.amazon.evil/dp/B0"), std::nullopt);
}

TEST(StoreLinks, BuyLinksOnlyIntoTheStore) {
    const std::string search = CatalogBit("vcarve", "vBit", 12.7, 60).buyURL(std::string("me-20"));
    EXPECT_EQ(search, TavrenLinks::amazonSearch("CNC router 1/2 inch 60° V-Bit", std::string("me-20")));
    // A plain http link, one with user details, one to another shop and text that is no link each
    // fall back to the search for the same bit.
    for (const char* link : {"http://www.amazon.com/dp/B01", "https://user@www.amazon.com/dp/B01",
                             "https://u:p@www.amazon.com/dp/B01", "https://shop.example/dp/B01", "not a link"}) {
        CatalogBit b("vcarve", "vBit", 12.7, 60);
        b.buy = std::string(link);
        EXPECT_EQ(b.buyURL(std::string("me-20")), search) << link;
    }
    CatalogBit good("vcarve", "vBit", 12.7, 60);
    good.buy = std::string("  https://smile.amazon.com/dp/B01?th=1 ");
    // Surrounding blanks are trimmed, and a subdomain of the store is accepted and tagged.
    EXPECT_EQ(good.buyURL(std::string("me-20")), "https://smile.amazon.com/dp/B01?th=1&tag=me-20");
    EXPECT_TRUE(CatalogBit::isAmazon(*WebUrl::parse("https://WWW.Amazon.CO.JP/x")));
    EXPECT_TRUE(CatalogBit::isAmazon(*WebUrl::parse("https://amzn.to/x")));
    // The store's domain has to end the host name; having it at the front is not enough.
    EXPECT_FALSE(CatalogBit::isAmazon(*WebUrl::parse("https://amazon.com.evil.example/x")));
    // Adding or removing a domain means updating this count.
    EXPECT_EQ(CatalogBit::amazonDomains().size(), 24u);
}

TEST(StoreLinks, TagOverride) {
    MemorySettingsStore defaults;
    // Starts with no override, so the first check does not depend on what ran earlier.
    TavrenLinks::setTagOverride(std::nullopt);
    defaults.setValue("links.amazonAssociateTag", std::string(""));
    TavrenLinks::loadTagOverride(defaults);
    EXPECT_EQ(TavrenLinks::tagOverride(), std::nullopt); // an empty default is ignored
    defaults.setValue("links.amazonAssociateTag", std::string("   "));
    TavrenLinks::loadTagOverride(defaults);
    // The override is stored as it was read. Trimming happens in activeTag, which treats a blank
    // override as no tag. That check is unconditional, unlike the last one, so it must also hold
    // in a build with a built-in tag.
    EXPECT_EQ(TavrenLinks::tagOverride(), "   ");
    EXPECT_EQ(TavrenLinks::activeTag(), std::nullopt);
    defaults.setValue("links.amazonAssociateTag", std::string(" mine-20 "));
    TavrenLinks::loadTagOverride(defaults);
    EXPECT_EQ(TavrenLinks::activeTag(), "mine-20");
    // Keeps the override from leaking into later tests. Without it activeTag depends on the
    // built-in tag, so nullopt is expected only if that is empty.
    TavrenLinks::setTagOverride(std::nullopt);
    if (TavrenLinks::builtInTag().empty()) {
        EXPECT_EQ(TavrenLinks::activeTag(), std::nullopt);
    }
}

} // namespace
