#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Library/CatalogEntry.h"

namespace quarn {
namespace {

CatalogEntry welcomeSign() {
    CatalogEntry e;
    e.id = "signs/welcome-sign";
    e.title = "Welcome";
    e.category = "signs";
    e.format = "svg";
    e.file = "files/signs/welcome-sign.SVG";
    return e;
}

CatalogIndex withEntries(std::vector<CatalogEntry> entries) {
    CatalogIndex index;
    index.entries = std::move(entries);
    return index;
}

struct DecodeRow {
    std::string document;
    std::optional<CatalogIndex> expected; // none: the whole index fails
};

TEST(CatalogIndex, ReadsDocumentsWithTheirDefaultsAndFailsStrictly) {
    CatalogEntry noSlash = welcomeSign();
    noSlash.id = "welcome";
    noSlash.category = "";
    CatalogEntry capsFormat = welcomeSign();
    capsFormat.format = "dxf";
    CatalogEntry oneBit = welcomeSign();
    oneBit.bits = {CatalogBit("profile", "endMill", 3.175)};
    CatalogEntry withNulls = welcomeSign();
    const std::string entry = R"("id":"signs/welcome-sign","title":"Welcome","file":"files/signs/welcome-sign.SVG")";
    const std::string bitsOf = R"({"entries":[{)" + entry + R"(,"bits":)";
    const std::vector<DecodeRow> rows{
        // The empty object: every default of the index.
        {"{}", CatalogIndex{}},
        // Only the required keys: category from the id, format from the file, lower-cased.
        {R"({"entries":[{)" + entry + "}]}", withEntries({welcomeSign()})},
        // No "/" in the id and no category: the empty category.
        {R"({"entries":[{"id":"welcome","title":"Welcome","file":"files/signs/welcome-sign.SVG"}]})",
         withEntries({noSlash})},
        // A format given in capitals is read in lower case.
        {R"({"entries":[{)" + entry + R"(,"format":"DXF"}]})", withEntries({capsFormat})},
        // null counts as missing: defaults, not failures.
        {R"({"name":null,"entries":[{)" + entry + R"(,"license":null,"thumbnail":null,"version":null}]})",
         withEntries({withNulls})},
        // A complete bit, a bit without "toolpath" and the number 5: only the complete bit stays.
        {bitsOf + R"([{"toolpath":"profile","type":"endMill","diameter":3.175},)"
                  R"({"type":"endMill","diameter":6},5]}]})",
         withEntries({oneBit})},
        // "bits" as a string: no bits, the entry stays.
        {bitsOf + R"("many"}]})", withEntries({welcomeSign()})},
        // "bytes" as a string fails the whole index.
        {R"({"entries":[{)" + entry + R"(,"bytes":"12"}]})", std::nullopt},
        // A fractional version fails the whole index.
        {R"({"entries":[{)" + entry + R"(,"version":1.5}]})", std::nullopt},
        // A missing title fails it.
        {R"({"entries":[{"id":"a","file":"a.svg"}]})", std::nullopt},
        // A category without a name fails it.
        {R"({"categories":[{"id":"signs"}]})", std::nullopt},
        // One unreadable entry among good ones fails it.
        {R"({"entries":[{)" + entry + R"(},7]})", std::nullopt},
        // Tags holding a number fail it.
        {R"({"entries":[{)" + entry + R"(,"tags":["a",1]}]})", std::nullopt},
        // Not an object, and not JSON at all.
        {"[]", std::nullopt},
        {"{\"entries\":", std::nullopt},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.document);
        if (row.expected) {
            EXPECT_EQ(CatalogIndex::decode(row.document), *row.expected);
        } else {
            EXPECT_THROW(CatalogIndex::decode(row.document), DecodingError);
        }
    }
}

struct UrlRow {
    const char* path;
    const char* index;
    std::optional<std::string> expected;
};

TEST(CatalogIndex, ResolvesTheFilesAnEntryNames) {
    const char* web = "https://example.test/catalog/index.json";
    const char* disk = "file:///srv/My%20Catalog/index.json";
    const std::vector<UrlRow> rows{
        // A relative path and one with a leading "/" both stay inside the catalog folder.
        {"files/a.svg", web, "https://example.test/catalog/files/a.svg"},
        {"/files/a.svg", web, "https://example.test/catalog/files/a.svg"},
        // ".." anywhere, the empty path and "/" give nothing.
        {"files/../a.svg", web, std::nullopt},
        {"", web, std::nullopt},
        {"/", web, std::nullopt},
        // An absolute https address is kept.
        {"https://cdn.test/x.svg", web, "https://cdn.test/x.svg"},
        // A file URL named by a web index gives nothing.
        {"file:///etc/passwd", web, std::nullopt},
        // An https index never names a plain http file.
        {"http://cdn.test/x.svg", web, std::nullopt},
        {"http://cdn.test/x.svg", "http://example.test/index.json", "http://cdn.test/x.svg"},
        // A space in a name is encoded.
        {"files/my sign.svg", web, "https://example.test/catalog/files/my%20sign.svg"},
        // On the local disk: appended to the folder; an absolute file URL is kept.
        {"files/a.svg", disk, "file:///srv/My%20Catalog/files/a.svg"},
        {"file:///elsewhere/b.svg", disk, "file:///elsewhere/b.svg"},
        {"files/../../b.svg", disk, std::nullopt},
        // Dots written as escapes would climb out too once the URL is a path.
        {"files/%2E%2e/%2e%2E/b.svg", disk, std::nullopt},
    };
    for (const UrlRow& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " in " + row.index);
        EXPECT_EQ(CatalogIndex::url(row.path, row.index), row.expected);
    }
}

TEST(CatalogIndex, ListsDeclaredCategoriesThenTheUsedOnes) {
    CatalogIndex index;
    index.categories = {{"signs", "Signs & Plaques", "signpost"}};
    for (const char* c : {"signs", "toys", "", "toys", "wall art"}) {
        CatalogEntry e = welcomeSign();
        e.category = c;
        index.entries.push_back(e);
    }
    const std::vector<CatalogCategory> expected{
        {"signs", "Signs & Plaques", "signpost"}, {"toys", "Toys", std::nullopt}, {"wall art", "Wall Art", std::nullopt}};
    EXPECT_EQ(index.allCategories(), expected);
    EXPECT_EQ(index.categoryName("toys"), "Toys");
    EXPECT_EQ(index.categoryName("signs"), "Signs & Plaques");
    EXPECT_EQ(index.categoryName("SIGNS"), "Signs");
    ASSERT_NE(index.entry("signs/welcome-sign"), nullptr);
    EXPECT_EQ(index.entry("Signs/welcome-sign"), nullptr);
}

TEST(CatalogIndex, SizeTextsAndLicences) {
    EXPECT_EQ(CatalogEntry::sizeText(100, 50, Units::millimeters), "100 × 50 mm");
    EXPECT_EQ(CatalogEntry::sizeText(100, 50, Units::inches), "3.94 × 1.97 in");
    EXPECT_EQ(CatalogEntry::sizeText(0, 12.7, Units::inches), "0.00 × 0.50 in");
    EXPECT_EQ(CatalogEntry::sizeText(0, 0, Units::millimeters), "");
    struct Row {
        const char* code;
        const char* name;
        bool commercial, attribution;
    };
    for (const Row& r : std::vector<Row>{
             {"cc-by-nc-4.0", "Creative Commons Non-Commercial", false, true},
             {"CC0", "Public domain (CC0)", true, false},
             {"cc-by-sa", "Creative Commons Attribution-ShareAlike", true, true},
             {"All-Rights-Reserved", "Personal use only", false, false},
             {"GPL-3.0", "GPL-3.0", true, false},
             {"", "", true, false},
         }) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(CatalogLicense::name(r.code), r.name);
        EXPECT_EQ(CatalogLicense::allowsCommercialUse(r.code), r.commercial);
        EXPECT_EQ(CatalogLicense::requiresAttribution(r.code), r.attribution);
    }
}

CatalogIndex goldenIndex() {
    CatalogIndex index;
    index.name = "Workshop Starters";
    index.summary = "Two designs to try the machine with.";
    index.updated = "2026-03-14";
    index.categories = {{"signs", "Signs", "signpost"}, {"toys", "Toys", std::nullopt}};
    CatalogEntry sign = welcomeSign();
    sign.file = "files/signs/welcome-sign.svg";
    sign.thumbnail = "thumbs/signs-welcome-sign.png";
    sign.summary = "A house sign with a border.";
    sign.creator = "Tavren";
    sign.tags = {"sign", "welcome"};
    sign.width = 300;
    sign.height = 120.5;
    sign.bytes = 4096;
    sign.featured = true;
    sign.published = "2026-03-01";
    sign.bits = {CatalogBit("vcarve", "vBit", 12.7, 60), CatalogBit("profile", "endMill", 3.175)};
    CatalogEntry top;
    top.id = "toys/spinning-top";
    top.title = "Spinning Top";
    top.license = "CC-BY-4.0";
    top.category = "toys";
    top.format = "dxf";
    top.file = "files/toys/spinning-top.dxf";
    top.version = 3;
    top.hasToolpaths = true;
    top.requiredImporters = {"com.example.dxf"};
    index.entries = {sign, top};
    return index;
}

TEST(CatalogIndex, WritesTheGoldenFileByteForByteAndReadsItBack) {
    const std::string path = std::string(QUARN_FIXTURES_DIR) + "/library/index.json";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    const std::string written = goldenIndex().encoded();
    EXPECT_EQ(written, golden.str());
    EXPECT_EQ(CatalogIndex::decode(written), goldenIndex());
    // Absent optionals are left out, never written as null.
    EXPECT_EQ(written.find("null"), std::string::npos);
    EXPECT_EQ(written.find("\"homepage\""), std::string::npos);
}

} // namespace
} // namespace quarn
