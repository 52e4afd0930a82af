/*
 * Runs CatalogBuilder on small design folders written to disk and checks both the returned report
 * and the files left in the output folder. A test fills the folder through the rig's put, calls
 * its build, and compares ids, skipped lines and warnings in exact order. SVG designs come from a
 * text helper, while DXF designs go through a fake importer that can add a warning or a toolpath
 * on demand. Builds on one rig share an output folder, so a later build can be checked against
 * what an earlier one left. The slug, title and JSON round-trip tests work in memory and need no
 * rig.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogBuilder.h"
#include "QuarnCore/Library/CatalogError.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// std::to_string prints six decimals, so 2 becomes "2.000000". Any two one-digit sizes therefore
// give text of equal length, which the size limit test relies on.
std::string rectSVG(double w, double h) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "mm\" height=\"" +
           std::to_string(h) + "mm\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) +
           "\"><rect x=\"0\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\"/></svg>";
}

// ".dxf" read as "W H [note] [toolpath]": one rectangle, a note and a toolpath when asked.
class FakeDxf : public VectorImporter {
public:
    std::string id() const override { return "com.test.dxf"; }
    std::string name() const override { return "Fake DXF"; }
    std::vector<std::string> fileExtensions() const override { return {"dxf"}; }
    // The result depends on the bytes alone, as the file name is ignored. "6 6 note toolpath"
    // gives one 6 by 6 path, one warning and one toolpath.
    ImportedVectors importVectors(std::string_view bytes, const std::string&) const override {
        std::istringstream in{std::string(bytes)};
        double w = 0, h = 0;
        std::string word;
        in >> w >> h;
        ImportedVectors out;
        // Text that doesn't start with a number leaves w at 0, so the import succeeds but carries
        // no path.
        if (w > 0) out.paths.emplace_back(Uuid::random(), std::vector<Vec2>{{0, 0}, {w, 0}, {w, h}, {0, h}}, true);
        // Words may come in any order and unknown ones are passed over. Trailing spaces end the
        // loop, so a file can be padded to a size without changing what it imports as.
        while (in >> word) {
            if (word == "note") out.addWarnings({"Splines were flattened."});
            if (word == "toolpath") {
                ToolpathSpec spec;
                spec.name = "Profile";
                out.toolpaths.push_back(spec);
            }
        }
        return out;
    }
};

// The folders sit side by side under base, so the output is never inside the designs being
// scanned, and a test can put things next to both.
struct BuilderRig {
    BuilderRig() {
        base = scratch / "builder";
        designs = base / "My Designs";
        output = base / "out";
        fs::create_directories(designs);
        importers.registerImporter(std::make_shared<FakeDxf>());
    }
    // Writing to a path again replaces the old content. The stream is a temporary that closes at
    // the end of its statement, so the bytes are on disk before build runs.
    void put(const fs::path& relative, const std::string& bytes) {
        fs::create_directories((designs / relative).parent_path());
        std::ofstream(designs / relative, std::ios::binary) << bytes;
    }
    // The date is fixed so that the dates in the index can be compared exactly. The last argument
    // is the painter; with null, entries carry no thumbnail.
    CatalogBuilder::Report build(std::int64_t maxBytes = 1'000'000) {
        CatalogBuilder::Options options;
        options.thumbnailSize = 160;
        options.maxFileBytes = maxBytes;
        options.date = "2026-12-01";
        return CatalogBuilder::build(designs, output, importers, options, nullptr);
    }

    // Held for the test's life, so no one can plant a link at the path inside it.
    ScratchFolder scratch{"quarn-builder"};
    fs::path base, designs, output;
    ImporterRegistry importers{true};
};

// Keeps the index order, so comparing the result checks the sorting as well as the set of ids.
std::vector<std::string> ids(const CatalogIndex& index) {
    std::vector<std::string> out;
    for (const auto& e : index.entries) out.push_back(e.id);
    return out;
}

TEST(CatalogBuilder, FoldersBecomeCategoriesInFileBrowserOrder) {
    BuilderRig rig;
    rig.put("Signs/welcome sign.svg", rectSVG(100, 40));
    rig.put("Signs/Holiday/star.svg", rectSVG(30, 30));
    rig.put("heart.svg", rectSVG(20, 18));
    rig.put("Signs/sign 10.svg", rectSVG(10, 10));
    rig.put("Signs/sign 2.svg", rectSVG(10, 10));
    // This and the next two designs must leave no trace: they are neither listed nor reported as
    // skipped.
    rig.put(".hidden.svg", rectSVG(1, 1));
    rig.put(".cache/inner.svg", rectSVG(1, 1));
    rig.put("notes.txt", "not a design");
    // A sidecar is named after the whole file name plus ".json". Its tags come out in lower case,
    // so "GIFT" is expected as "gift".
    rig.put("heart.svg.json", R"({"title":"Heart","tags":["Love","GIFT"],"version":3})");

    const auto report = rig.build();
    // A design at the top level falls into the category "designs". A nested folder adds no
    // category of its own: Signs/Holiday/star.svg becomes signs/star. Numbers in names sort by
    // value, so "sign 2" comes before "sign 10", which plain text order would reverse.
    EXPECT_EQ(ids(report.index), (std::vector<std::string>{"designs/heart", "signs/star", "signs/sign-2",
                                                             "signs/sign-10", "signs/welcome-sign"}));
    ASSERT_EQ(report.index.categories.size(), 2u);
    EXPECT_EQ(report.index.categories[0], (CatalogCategory{"designs", "Designs", std::nullopt}));
    EXPECT_EQ(report.index.categories[1], (CatalogCategory{"signs", "Signs", std::nullopt}));
    const CatalogEntry& heart = report.index.entries[0];
    EXPECT_EQ(heart.file, "files/designs/heart.svg");
    EXPECT_EQ(heart.title, "Heart");
    EXPECT_EQ(heart.tags, (std::vector<std::string>{"love", "gift"}));
    EXPECT_EQ(heart.version, 3);
    EXPECT_EQ(report.index.entries[1].file, "files/signs/star.svg");
    EXPECT_EQ(report.index.entries[4].file, "files/signs/welcome-sign.svg");
    EXPECT_EQ(report.index.entries[4].title, "Welcome Sign");
    // The size passes through decimal text and unit handling, so it is compared with a tolerance
    // instead of exactly.
    EXPECT_NEAR(report.index.entries[4].width, 100, 1e-6);
    EXPECT_NEAR(report.index.entries[4].height, 40, 1e-6);
    EXPECT_EQ(report.index.entries[4].bytes, static_cast<std::int64_t>(rectSVG(100, 40).size()));
    EXPECT_TRUE(report.skipped.empty());

    // Defaults without manifest or options text.
    EXPECT_EQ(report.index.name, "My Designs");
    EXPECT_EQ(report.index.summary, "");
    EXPECT_FALSE(report.index.homepage);
    EXPECT_EQ(report.index.updated, "2026-12-01");
    for (const auto& e : report.index.entries) {
        EXPECT_EQ(e.published, "2026-12-01");
        EXPECT_EQ(e.license, "CC0-1.0");
        EXPECT_EQ(e.creator, "");
        EXPECT_FALSE(e.thumbnail); // no painter
    }
    // The design is copied byte for byte, only under its slug: "welcome sign.svg" is stored as
    // welcome-sign.svg.
    EXPECT_EQ(fileio::readFile(rig.output / "files/signs/welcome-sign.svg"), rectSVG(100, 40));
    // What was written must decode to the very index that was returned, so no field may be lost in
    // encoding.
    EXPECT_EQ(CatalogIndex::decode(*fileio::readFile(rig.output / "index.json")), report.index);
}

TEST(CatalogBuilder, UnusableDesignsAreReportedAndTheRestKept) {
    BuilderRig rig;
    rig.put("Parts/star.svg", rectSVG(5, 5));
    rig.put("Parts/star.dxf", "6 6 note toolpath");
    // Too large, and sorted before its namesake, which is then a duplicate.
    rig.put("Parts/big.dxf", "4 4" + std::string(400, ' '));
    // This file is 171 bytes and within the limit, yet it is refused: big.dxf took the id
    // parts/big first and keeps it although it was itself too large.
    rig.put("Parts/big.svg", rectSVG(1, 1));
    rig.put("Parts/empty.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
    const std::string exact = rectSVG(2, 2);
    rig.put("Parts/exact.svg", exact);
    // Both rectangles have the same length, so the padding is 0 + 1 spaces and the file is one
    // byte over the limit. exact.svg, at the limit, must be kept.
    rig.put("Parts/over.svg", rectSVG(3, 3) + std::string(exact.size() - rectSVG(3, 3).size() + 1, ' '));

    const auto report = rig.build(static_cast<std::int64_t>(exact.size()));
    const std::string limit = std::to_string(exact.size());
    // Skipped lines follow the sorted file order, not the order of the put calls, and name the
    // file relative to the designs folder.
    EXPECT_EQ(report.skipped, (std::vector<std::string>{
                                  "Parts/big.dxf: larger than " + limit + " bytes",
                                  "Parts/big.svg: another design already has the id parts/big",
                                  "Parts/empty.svg: no vectors",
                                  "Parts/over.svg: larger than " + limit + " bytes",
                                  "Parts/star.svg: another design already has the id parts/star",
                              }));
    EXPECT_EQ(ids(report.index), (std::vector<std::string>{"parts/exact", "parts/star"}));
    // A warning from the importer does not cost the design its place: star.dxf is also in the
    // index.
    EXPECT_EQ(report.warnings, std::vector<std::string>{"Parts/star.dxf: Splines were flattened."});
    const CatalogEntry& star = report.index.entries[1];
    EXPECT_EQ(star.format, "dxf");
    EXPECT_TRUE(star.hasToolpaths);
    EXPECT_EQ(star.requiredImporters, std::vector<std::string>{"com.test.dxf"});
    // The importer's toolpath is named "Profile" and this one is default-built, so the two agree
    // only if the name has no influence on the recommended bits.
    EXPECT_EQ(star.bits, CatalogBit::recommendations(std::vector<ToolpathSpec>(1)));
}

TEST(CatalogBuilder, ManifestAndSidecarsGiveTheTextAndBadOnesStopTheBuild) {
    BuilderRig rig;
    // The first category id equals the slug of the folder "Wall Art", the second equals its raw
    // name. Only the slug may match. The unknown key "x" must be ignored.
    rig.put("catalog.json", R"({"name":"Shop","summary":"S","creator":"Ann","license":"CC-BY-4.0",)"
                            R"("categories":[{"id":"wall-art","name":"Wall art"},{"id":"Wall Art","name":"Odd"}],"x":1})");
    rig.put("Wall Art/fish.dxf", "5 5 toolpath");
    // An empty bits list is a real value and replaces the recommended bits. bird.dxf has the same
    // content but no sidecar, so its bits are worked out from the toolpath.
    rig.put("Wall Art/fish.dxf.json", R"({"bits":[],"creator":"Bo"})");
    rig.put("Wall Art/bird.dxf", "5 5 toolpath");
    const auto report = rig.build();
    EXPECT_EQ(report.index.name, "Shop");
    ASSERT_EQ(report.index.categories.size(), 2u); // the folder's id matches the first, not the second
    EXPECT_EQ(report.index.categories[0].id, "wall-art");
    // Entries are sorted, so bird comes first although it was written second.
    const CatalogEntry& bird = report.index.entries[0];
    const CatalogEntry& fish = report.index.entries[1];
    EXPECT_EQ(fish.creator, "Bo");
    EXPECT_EQ(bird.creator, "Ann");
    EXPECT_EQ(fish.license, "CC-BY-4.0");
    EXPECT_TRUE(fish.bits.empty());
    EXPECT_FALSE(bird.bits.empty());

    // A malformed sidecar stops the build and the earlier index.json stays.
    const auto before = fileio::readFile(rig.output / "index.json");
    rig.put("Wall Art/bird.dxf.json", "{not json");
    EXPECT_ANY_THROW(rig.build());
    EXPECT_EQ(fileio::readFile(rig.output / "index.json"), before);
    // Makes the sidecar valid again, so that the next failure can only come from the manifest,
    // whose name is a number instead of text.
    rig.put("Wall Art/bird.dxf.json", "{}");
    rig.put("catalog.json", R"({"name": 5})");
    EXPECT_THROW(rig.build(), DecodingError);

    // A try block is used because the message is checked too. If build returned normally, no catch
    // would run, so ADD_FAILURE has to mark the test as failed.
    try {
        CatalogBuilder::build(rig.base / "nowhere", rig.output, rig.importers, {}, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const CatalogError& e) {
        EXPECT_EQ(std::string(e.what()), "The design file is missing: " + (rig.base / "nowhere").string());
    }
}

TEST(CatalogBuilder, ALinkLeavingTheDesignsFolderIsLeftOut) {
    BuilderRig rig;
    fs::create_directories(rig.base / "elsewhere");
    // The target is a good design that would be listed if it lay inside the folder, so only its
    // location can keep it out.
    std::ofstream(rig.base / "elsewhere" / "secret.svg") << rectSVG(9, 9);
    fs::create_directories(rig.designs / "Parts");
    fs::create_symlink(rig.base / "elsewhere" / "secret.svg", rig.designs / "Parts" / "secret.svg");
    // A linked file is reported as skipped, but a linked folder is passed over without a line,
    // which is why a single skipped entry is expected below.
    fs::create_directory_symlink(rig.base / "elsewhere", rig.designs / "Linked");
    rig.put("Parts/ok.svg", rectSVG(1, 1));
    const auto report = rig.build();
    EXPECT_EQ(ids(report.index), std::vector<std::string>{"parts/ok"});
    EXPECT_EQ(report.skipped, std::vector<std::string>{"Parts/secret.svg: outside the designs folder"});
}

TEST(CatalogBuilder, SlugsAndTitles) {
    const std::pair<const char*, const char*> slugs[] = {
        {"Wall Art", "wall-art"}, {"--Hello World!--", "hello-world"}, {"Crème Brûlée", "crème-brûlée"},
        {"2024 Sign", "2024-sign"}, {"***", "design"},
    };
    // Runs of other characters become one dash and dashes at the ends are dropped, while accented
    // letters stay. Text with nothing usable, such as "***", falls back to "design" so that an id
    // is never empty.
    for (const auto& [text, slug] : slugs) EXPECT_EQ(CatalogBuilder::slug(text), slug) << text;
    const std::pair<const char*, const char*> titles[] = {
        {"welcome-sign", "Welcome Sign"}, {"my_first design", "My First Design"}, {"iPhone-stand", "IPhone Stand"},
        {"x", "X"}, {"", ""}, {"-_ ", ""},
    };
    // Only the first letter of each word is raised and the rest is left alone, hence "IPhone
    // Stand". Unlike slug, this has no fallback, so separators alone give an empty title.
    for (const auto& [stem, title] : titles) EXPECT_EQ(CatalogBuilder::titleCase(stem), title) << stem;
    // The value changes daily, so only its shape is checked: ten characters with a dash after the
    // fourth, as in "2026-12-01".
    const std::string today = CatalogBuilder::today();
    EXPECT_EQ(today.size(), 10u);
    EXPECT_EQ(today[4], '-');
}

TEST(CatalogBuilder, ManifestAndSidecarWriteTheKeysTheyHold) {
    CatalogManifest m;
    m.name = "Shop";
    m.categories = std::vector<CatalogCategory>{{"a", "A", std::string("star")}};
    EXPECT_EQ(CatalogManifest::fromJson(m.toJson()), m);
    // An unset field must be left out of the JSON, not written as empty text, or it would read
    // back as a value that was set.
    EXPECT_FALSE(m.toJson().contains("summary"));
    CatalogSidecar s;
    s.tags = std::vector<std::string>{"x"};
    // Set but empty, which differs from unset. The round trip must keep that difference, since an
    // empty list means no bits at all.
    s.bits = std::vector<CatalogBit>{};
    s.version = 2;
    EXPECT_EQ(CatalogSidecar::fromJson(s.toJson()), s);
    EXPECT_FALSE(s.toJson().contains("title"));
}

} // namespace
} // namespace quarn
