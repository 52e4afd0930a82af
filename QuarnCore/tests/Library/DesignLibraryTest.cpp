/*
 * Runs the design library against a real folder on disk, covering adding, searching, editing,
 * removing, favourites and the recovery of its index. Each test builds a rig that holds a scratch
 * folder, an importer registry and a clock the test can move, then opens a library on it. Designs
 * go in as bytes through an importer, land in "Files" and are listed in "library.json". The tests
 * check both what the library returns and what is on disk, often by opening a second library on
 * the same root. The rig has to outlive the libraries it opens, since they call its clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Library/DesignLibrary.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Reads "W H [toolpath names...]" as one W × H rectangle; "none" as a file of toolpaths only.
class FakeImporter : public VectorImporter {
public:
    std::string id() const override { return "fake"; }
    std::string name() const override { return "Fake"; }
    // Two extensions for one importer let a test offer the same bytes under another extension.
    std::vector<std::string> fileExtensions() const override { return {"fake", "alt"}; }
    // "30 10 Profile Pocket" gives one 30 × 10 rectangle and two named toolpaths. "0 0" still
    // yields a path, of no size, while "none Profile" yields a toolpath and no path. A first word
    // that is neither keyword nor number makes std::stod throw.
    ImportedVectors importVectors(std::string_view bytes, const std::string&) const override {
        ImportedVectors out;
        std::istringstream in{std::string(bytes)};
        std::string first;
        in >> first;
        if (first == "broken") throw Error("The fake file is broken.");
        if (first != "none") {
            double w = std::stod(first), h = 0;
            in >> h;
            out.paths.emplace_back(Uuid::random(), std::vector<Vec2>{{0, 0}, {w, 0}, {w, h}, {0, h}}, true);
        }
        std::string name;
        while (in >> name) {
            ToolpathSpec spec;
            spec.name = name;
            out.toolpaths.push_back(spec);
        }
        return out;
    }
};

struct LibraryRig {
    LibraryRig() {
        // Only the path is set, and the folder is not created, so a test can see whether opening a
        // library makes it.
        root = scratch / "library";
        importers.registerImporter(std::make_shared<FakeImporter>());
    }
    // The clock reads the rig's now at each call, so changing rig.now also affects a library that
    // is already open.
    DesignLibrary open() { return DesignLibrary(root, nullptr, [this] { return now; }); }
    // Parses the saved file itself, so checks on the stored form don't depend on the library's own
    // reader. A missing file makes the parse throw.
    nlohmann::json index() const {
        std::ifstream in(root / "library.json");
        return nlohmann::json::parse(in);
    }

    // Held for the test's life, so no one can plant a link at the path inside it.
    ScratchFolder scratch{"quarn-library"};
    fs::path root;
    ImporterRegistry importers{true};
    // Seconds counted from the start of 2001 UTC: 757,000,000 is 8,761 days and 49,600 seconds,
    // which is 13:46:40 on that day.
    double now = 757'000'000; // 2024-12-27
};

// The viewBox matches the size in millimetres, so one drawing unit is 1 mm and the import should
// measure 40 × 20.
const std::string squareSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="20mm" viewBox="0 0 40 20">)"
    R"(<rect x="0" y="0" width="40" height="20"/></svg>)";

TEST(DesignLibrary, AddingKeepsTheBytesOnceAndNamesFilesByIdAndFormat) {
    LibraryRig rig;
    auto library = rig.open();
    EXPECT_TRUE(library.items().empty());
    EXPECT_FALSE(fs::exists(rig.root)); // opening makes nothing

    const LibraryDesign first = library.add(squareSVG, "SVG", "Square", {"shop"}, "", std::nullopt, rig.importers);
    EXPECT_EQ(first.format, "svg");
    EXPECT_EQ(first.file, first.id.string() + ".svg");
    EXPECT_NEAR(first.width, 40, 1e-6);
    EXPECT_NEAR(first.height, 20, 1e-6);
    EXPECT_EQ(first.contentHash, DesignLibrary::hash(squareSVG));
    EXPECT_EQ(fileio::readFile(rig.root / "Files" / first.file), squareSVG);
    EXPECT_FALSE(fs::exists(rig.root / "Thumbs")); // no painter, no preview in the file

    // The same bytes again, even under another title: the first item, unchanged.
    const LibraryDesign again = library.add(squareSVG, "svg", "Other title", {}, "n", std::nullopt, rig.importers);
    EXPECT_EQ(again, first);
    EXPECT_EQ(library.items().size(), 1u);

    // Bytes already stored under another extension: found when that extension has an importer...
    const std::string fake = "10 5";
    const auto a = library.add(fake, "fake", "A", {}, "", std::nullopt, rig.importers);
    EXPECT_EQ(library.add(fake, "alt", "B", {}, "", std::nullopt, rig.importers), a);
    // ...and refused, even for stored bytes, when it has none.
    try {
        library.add(fake, "xyz", "C", {}, "", std::nullopt, rig.importers);
        ADD_FAILURE() << "no error";
    } catch (const CatalogError& e) {
        EXPECT_EQ(e, CatalogError::noImporter("xyz"));
        EXPECT_STREQ(e.what(), "No importer is installed for .xyz files.");
    }
    EXPECT_EQ(library.items().front(), a); // newest first

    // A fresh store reads back what was saved.
    EXPECT_EQ(rig.open().items(), library.items());
}

TEST(DesignLibrary, ImportsDecideNotesSizesAndRefusals) {
    struct Row {
        const char* note;
        std::string bytes;
        std::string notes;
        std::string expectedNotes;
        double width, height;
    };
    // The bytes differ in every row on purpose: repeated bytes would return the earlier item, with
    // its notes, instead of a new one.
    const Row rows[] = {
        {"two toolpaths", "30 10 Profile Pocket", "", "Includes 2 toolpaths: Profile, Pocket.", 30, 10},
        {"one toolpath", "30 11 Profile", "", "Includes 1 toolpath: Profile.", 30, 11},
        {"given notes kept", "30 12 Profile", "mine", "mine", 30, 12},
        {"no toolpaths", "0 0", "", "", 0, 0},
    };
    LibraryRig rig;
    auto library = rig.open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note);
        const auto d = library.add(row.bytes, "fake", "T", {}, row.notes, std::nullopt, rig.importers);
        EXPECT_EQ(d.notes, row.expectedNotes);
        EXPECT_DOUBLE_EQ(d.width, row.width);
        EXPECT_DOUBLE_EQ(d.height, row.height);
    }

    // The item list and the number of stored files are taken before the refusals, so a file left
    // behind by a failed add would show up.
    const auto before = library.items();
    const auto filesBefore = std::distance(fs::directory_iterator(rig.root / "Files"), fs::directory_iterator());
    try {
        library.add("none Profile", "fake", "Flattening", {}, "", std::nullopt, rig.importers);
        ADD_FAILURE() << "no error";
    } catch (const CatalogError& e) {
        EXPECT_EQ(e.kind(), CatalogError::Kind::noVectors);
        EXPECT_STREQ(e.what(), "\u201cFlattening\u201d has no vectors Tavren can cut (a project that only holds "
                               "toolpaths, such as spoilboard flattening, has nothing to save).");
    }
    EXPECT_THROW(library.add("broken", "fake", "B", {}, "", std::nullopt, rig.importers), Error);
    EXPECT_EQ(library.items(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.root / "Files"), fs::directory_iterator()), filesBefore);
}

TEST(DesignLibrary, EditsRemovalsFavouritesAndSearch) {
    LibraryRig rig;
    auto library = rig.open();
    LibraryDesign::Origin origin{"https://lib.test/index.json", "signs/oak", 3, "Ann", "CC-BY-4.0"};
    const auto coaster = library.add("10 10", "fake", "Oak Coaster", {"kitchen"}, "", origin, rig.importers);
    const auto sign = library.add(squareSVG, "svg", "Sign", {"coaster", "wall"}, "", std::nullopt, rig.importers);

    EXPECT_EQ(library.item("https://lib.test/index.json", "signs/oak")->id, coaster.id);
    EXPECT_FALSE(library.item("https://lib.test/index.json", "signs/elm"));

    struct Search {
        const char* text;
        std::vector<Uuid> ids;
    };
    // Every word has to match, though each may do so in a different field: "Coaster, SVG" finds
    // the sign by its tag and its format. Both items carry the same added time, so the sign comes
    // first because it was added later, not because of its date.
    const Search searches[] = {
        {" , ,", {sign.id, coaster.id}},
        {"Coaster, SVG", {sign.id}},
        {"coaster", {sign.id, coaster.id}},
        {"KITCHEN fake", {coaster.id}},
        {"nothing", {}},
    };
    for (const auto& s : searches) {
        std::vector<Uuid> got;
        for (const auto& d : library.items(s.text)) got.push_back(d.id);
        EXPECT_EQ(got, s.ids) << s.text;
    }

    rig.now += 60;
    // An absent argument leaves its field alone, so the tags stay while the title and notes
    // change.
    library.update(coaster.id, std::string("Elm Coaster"), std::nullopt, std::string("oiled"));
    const auto edited = *library.item(coaster.id);
    EXPECT_EQ(edited.title, "Elm Coaster");
    EXPECT_EQ(edited.tags, coaster.tags);
    EXPECT_EQ(edited.notes, "oiled");
    EXPECT_EQ(edited.modified, rig.now);
    EXPECT_EQ(edited.added, coaster.added);
    EXPECT_NO_THROW(library.update(Uuid::random(), std::string("x"), std::nullopt, std::nullopt));

    library.setFavorite(true, "cat", "a");
    library.setFavorite(true, "cat", "b");
    rig.now += 5;
    library.setFavorite(true, "cat", "a"); // starred again: moved to the end, new date
    // Starring "a" again replaces its earlier mark, so the order goes from a, b to b, a and the
    // size stays 2.
    ASSERT_EQ(library.favorites().size(), 2u);
    EXPECT_EQ(library.favorites()[1].entryID, "a");
    EXPECT_EQ(library.favorites()[1].added, rig.now);
    library.setFavorite(false, "cat", "b");
    EXPECT_FALSE(library.isFavorite("cat", "b"));
    EXPECT_TRUE(library.isFavorite("cat", "a"));

    EXPECT_NO_THROW(library.remove(Uuid::random()));
    library.remove(sign.id);
    EXPECT_FALSE(fs::exists(rig.root / "Files" / sign.file));
    EXPECT_EQ(library.items().size(), 1u);
    EXPECT_TRUE(library.isFavorite("cat", "a")); // favourites untouched

    // Keys sorted, absent optionals left out, dates as ISO text.
    const auto index = rig.index();
    EXPECT_EQ(index["formatVersion"], 1);
    const auto& item = index["items"][0];
    EXPECT_TRUE(item.contains("origin"));
    EXPECT_EQ(item["origin"]["version"], 3);
    EXPECT_EQ(item["added"], "2024-12-27T13:46:40Z");
    std::string previous;
    for (const auto& [key, value] : item.items()) {
        EXPECT_LT(previous, key);
        previous = key;
    }
    // Leaves the library empty, so the item added next is the first one in the saved index.
    library.remove(coaster.id);
    const auto plain = library.add("1 1", "fake", "Plain", {}, "", std::nullopt, rig.importers);
    EXPECT_FALSE(rig.index()["items"][0].contains("origin"));
    (void)plain;
}

TEST(DesignLibrary, AnUnreadableIndexIsSetAsideAndANewerOneIsNeverWritten) {
    LibraryRig rig;
    fs::create_directories(rig.root);
    // One item without notes: the whole index is unreadable.
    const std::string unreadable =
        R"({"favorites":[],"formatVersion":1,"items":[{"added":"2024-01-01T00:00:00Z","file":"x.svg","format":"svg",)"
        R"("height":1,"id":"6F1B1C2E-1B38-4C0A-9B8E-0C4E2C1F1A11","modified":"2024-01-01T00:00:00Z","tags":[],)"
        R"("title":"x","width":1}]})";
    fileio::writeFileAtomically(rig.root / "library.json", unreadable);
    {
        auto library = rig.open();
        EXPECT_TRUE(library.items().empty());
        EXPECT_FALSE(library.readOnly());
        library.add("5 5", "fake", "New", {}, "", std::nullopt, rig.importers);
        // The name of the kept file uses the rig's clock, with hyphens in place of the colons in
        // the time. The add before this has already written a new index, and the old bytes must
        // still be intact under the new name.
        const auto notice = library.takeUnreadableIndex();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->keptAs.filename(), "library.unreadable-2024-12-27T13-46-40Z.json");
        EXPECT_EQ(fileio::readFile(notice->keptAs), unreadable);
        EXPECT_FALSE(library.takeUnreadableIndex()); // once
        EXPECT_EQ(rig.open().items().size(), 1u);
    }

    // A newer version's index, readable or not, opens read-only and stays as it was.
    for (const std::string& newer : {std::string(R"({"favorites":[],"formatVersion":2,"items":[],"shelves":[1]})"),
                                    std::string(R"({"formatVersion":3,"designs":{}})")}) {
        // The first text has the familiar lists plus an extra key, the second lacks them
        // altogether. Both must open read-only, so the version has to be judged apart from whether
        // the rest can be read.
        fileio::writeFileAtomically(rig.root / "library.json", newer);
        auto library = rig.open();
        EXPECT_TRUE(library.readOnly());
        try {
            library.setFavorite(true, "c", "e");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(),
                         "This library was saved by a newer Tavren. It is open read-only, so nothing in it is lost.");
        }
        EXPECT_THROW(library.add("6 6", "fake", "N", {}, "", std::nullopt, rig.importers), Error);
        EXPECT_EQ(fileio::readFile(rig.root / "library.json"), newer);
    }
}

TEST(DesignLibrary, OneLookupFillsEveryMissingHashWithOneSave) {
    LibraryRig rig;
    // An index written before hashes were kept, with 1,000 files.
    LibraryDocument document;
    fs::create_directories(rig.root / "Files");
    for (int i = 0; i < 1000; ++i) {
        LibraryDesign d;
        d.id = Uuid::random();
        d.title = "D";
        d.format = "fake";
        d.file = d.id.string() + ".fake";
        d.added = d.modified = rig.now;
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the library opens. Contents run from "1 1" to "1000 1", all different, so each file has
        // its own hash.
        std::ofstream(rig.root / "Files" / d.file) << (i + 1) << " 1";
        document.items.push_back(d);
    }
    fileio::writeFileAtomically(rig.root / "library.json", document.encoded());

    auto library = rig.open();
    // The string_view picks the lookup by content. "500 1" belongs to the item made at i = 499,
    // and finding it must also fill in the hashes of the other items.
    const auto found = library.item(std::string_view("500 1"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->contentHash, DesignLibrary::hash("500 1"));
    for (const auto& d : library.items()) EXPECT_TRUE(d.contentHash) << d.file;
    const auto saved = rig.index();
    for (const auto& item : saved["items"]) EXPECT_TRUE(item.contains("contentHash"));
    EXPECT_FALSE(library.item(std::string_view("no such bytes")));
}

TEST(DesignLibrary, RemovalNeverFollowsAStoredFileName) {
    LibraryRig rig;
    fs::create_directories(rig.root);
    // Sits one level above "Files", exactly where the stored name "../keep.txt" would lead from
    // there.
    const fs::path outside = rig.root / "keep.txt";
    fileio::writeFileAtomically(outside, "precious");
    {
        auto library = rig.open();
        library.add("7 7", "fake", "X", {}, "", std::nullopt, rig.importers);
    }
    auto index = rig.index();
    index["items"][0]["file"] = "../keep.txt";
    fileio::writeFileAtomically(rig.root / "library.json", index.dump(2));
    auto library = rig.open();
    const auto item = library.items().front();
    // The path is built from the id and the format, whatever name the index holds. Removal
    // therefore deletes the file that the add really wrote.
    EXPECT_EQ(library.fileURL(item), rig.root / "Files" / (item.id.string() + ".fake"));
    library.remove(item.id);
    EXPECT_EQ(fileio::readFile(outside), "precious");
    EXPECT_FALSE(fs::exists(rig.root / "Files" / (item.id.string() + ".fake")));
}

TEST(DesignLibrary, FailuresLeaveTheIndexAsItWas) {
    LibraryRig rig;
    // The root's parent is a regular file: nothing can be made under it.
    fs::create_directories(rig.root);
    fileio::writeFileAtomically(rig.root / "parent", "a file");
    DesignLibrary library(rig.root / "parent" / "Library");
    EXPECT_ANY_THROW(library.add("8 8", "fake", "X", {}, "", std::nullopt, rig.importers));
    // The item must not stay in memory either when it could not be stored.
    EXPECT_TRUE(library.items().empty());
}

TEST(DesignLibrary, TheSameBytesAddedOnTwoThreadsEndAsOneItem) {
    LibraryRig rig;
    auto library = rig.open();
    for (int round = 0; round < 20; ++round) {
        // Each round has new bytes, "2 3" up to "21 3", so the two threads race to make an item
        // that does not exist yet.
        const std::string bytes = std::to_string(round + 2) + " 3";
        LibraryDesign a, b;
        std::thread one([&] { a = library.add(bytes, "fake", "A", {}, "", std::nullopt, rig.importers); });
        std::thread two([&] { b = library.add(bytes, "fake", "B", {}, "", std::nullopt, rig.importers); });
        // Both joins come before a and b are read, since the threads write to them.
        one.join();
        two.join();
        EXPECT_EQ(a.id, b.id);
    }
    EXPECT_EQ(library.items().size(), 20u);
    // Counting files as well as items shows that the add that came second left no extra copy: 40
    // adds, 20 files.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.root / "Files"), fs::directory_iterator()), 20);
}

} // namespace
} // namespace quarn
