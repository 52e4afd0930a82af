/*
 * Exercises the tool library against real files: what loading does with missing, empty, damaged
 * and unreadable ones, how edits and sync replacement change the list, and when the result reaches
 * disk. The fixtures supply a scratch folder, settings in memory and a fixed clock, which makes
 * the names of backup files predictable. A typical test writes the starting file, opens a library
 * over it and compares the list in memory with the one parsed straight from disk. Opening a second
 * library over the same file and settings stands for a restart. The deferred tests add a
 * hand-driven queue, so a write falls due when the test advances it, and they wait for the
 * background write before judging the file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "ToolsTestSupport.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// 2026-01-01 12:00:00 UTC.
const auto libraryNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1767268800));

Tool libraryBit(std::string name, double diameter, std::optional<std::string> group = std::nullopt,
                ToolType type = ToolType::endMill) {
    return toolstest::ownBit(std::move(name), type, diameter, std::move(group));
}

// Binary mode keeps the comparison byte for byte, line ends included. A file that cannot be opened
// reads as an empty string, not as an error.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

using quarn::toolstest::namesOf;

// The tools a library file holds, read without the store.
std::vector<Tool> toolsInFile(const fs::path& p) {
    // Parsing throws on an empty or malformed file, so a test that gets a list back also knows
    // that the file is complete JSON.
    std::vector<Tool> tools;
    for (const auto& j : nlohmann::json::parse(fileText(p))) tools.push_back(Tool::fromJson(j));
    return tools;
}

// A folder per test, a fixed clock and settings in memory.
struct LibraryHarness : ::testing::Test {
    // Declared before file, which is built from it. Members are initialised in this order.
    fs::path dir = scratchFolder("toollibrary");
    fs::path file = dir / "tools.json";
    MemorySettingsStore settings;

    LibraryHarness() { fs::create_directories(dir); }
    // Runs after the members of a derived fixture are gone, so a library held there can still
    // write its last change into the folder. The error code keeps a failed removal from throwing
    // out of the destructor.
    ~LibraryHarness() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Can be called repeatedly in one test. The settings outlive each library, so the laser flag
    // carries over as it would between two runs of the program.
    std::unique_ptr<ToolLibrary> open() {
        return std::make_unique<ToolLibrary>(file, settings, [] { return libraryNoon; }, "UTC");
    }
    std::vector<std::string> filesInFolder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

using ToolLibraryLoad = LibraryHarness;

TEST_F(ToolLibraryLoad, FirstStartWritesTheDefaultsAndSetsTheLaserFlagOnlyOnTheNextStart) {
    auto lib = open();
    EXPECT_EQ(lib->tools(), Tool::defaults());
    EXPECT_EQ(toolsInFile(file), Tool::defaults());
    EXPECT_FALSE(lib->loadFailed());
    // Tests for a missing entry, not for false: the first start leaves the flag unwritten.
    EXPECT_FALSE(settings.boolean(ToolLibrary::laserFlagKey(file)).has_value());

    // The second start finds laser settings already in the file. It sets the flag and adds
    // nothing, hence the unchanged count.
    auto again = open();
    EXPECT_EQ(settings.boolean(ToolLibrary::laserFlagKey(file)), true);
    EXPECT_EQ(again->tools().size(), Tool::defaults().size()) << "the defaults already hold laser settings";
}

// With no flag and no laser tool in the file, loading appends the laser defaults after the user's
// own bits and saves the result at once. The flag then stops a second helping.
TEST_F(ToolLibraryLoad, RouterBitsGainTheStarterLaserSettingsOnce) {
    const std::vector<Tool> routers{libraryBit("Quarter end mill", 6.35), libraryBit("Eighth", 3.175)};
    writeText(file, Tool::libraryData(routers));
    auto lib = open();
    std::vector<Tool> expected = routers;
    expected.insert(expected.end(), Tool::laserDefaults().begin(), Tool::laserDefaults().end());
    EXPECT_EQ(lib->tools(), expected);
    EXPECT_EQ(toolsInFile(file), expected);

    // Deleting the laser settings never brings them back for this file.
    lib->setTools(routers);
    EXPECT_EQ(open()->tools(), routers);
}

// An empty list and a file of zero bytes count as having no tools, so the defaults replace them
// without a failure or a copy. Content that is not a list of tools is a failure: its bytes are
// first kept under a dated name, then the defaults are written in its place.
TEST_F(ToolLibraryLoad, EmptyAndUndecodableFiles) {
    struct Row {
        const char* what;
        std::string bytes;
        bool failed;
    };
    const Row rows[] = {
        {"empty list", "[]", false},
        {"zero bytes", "", false},
        {"an object", "{\"name\": \"x\"}", true},
        {"prose", "not a tool list\n\xff", true},
        {"a list of something else", "[1, 2]", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The clock is fixed, so each failing row produces the same copy name. Without a fresh
        // folder, a copy from one row could be taken for the next one's.
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeText(file, r.bytes);
        auto lib = open();
        EXPECT_EQ(lib->tools(), Tool::defaults());
        EXPECT_EQ(lib->loadFailed(), r.failed);
        EXPECT_EQ(toolsInFile(file), Tool::defaults());
        const fs::path copy = dir / "tools.unreadable-20260101-120000.json";
        EXPECT_EQ(fs::exists(copy), r.failed);
        if (r.failed) {
            EXPECT_EQ(fileText(copy), r.bytes);
        }
    }
}

// Loading drops tools whose diameter cannot be real, names them in removedImpossible() and keeps
// the file as it was in a backup. The upper bound is inclusive at 101.6 mm, since 101.7 is
// dropped. Zero and negative diameters go too, but a laser may have a diameter of 0.
TEST_F(ToolLibraryLoad, ImpossibleSizesAreDroppedAfterABackup) {
    struct Row {
        Tool tool;
        bool stays;
    };
    const std::vector<Row> rows{
        {libraryBit("Four inch", 101.6), true},
        {libraryBit("Too wide", 101.7), false},
        {libraryBit("Zero", 0), false},
        {libraryBit("Negative", -1), false},
        {libraryBit("Diode beam", 0, "Laser / Wood", ToolType::laser), true},
    };
    // The expected lists are built from the rows in file order, which is also the order in which
    // the library must keep tools and report dropped names.
    std::vector<Tool> all;
    std::vector<Tool> kept;
    std::vector<std::string> dropped;
    for (const Row& r : rows) {
        all.push_back(r.tool);
        if (r.stays)
            kept.push_back(r.tool);
        else
            dropped.push_back(r.tool.name);
    }
    // Kept as text because the backup must equal the file byte for byte, not merely hold the same
    // tools.
    const std::string original = Tool::libraryData(all);
    writeText(file, original);
    auto lib = open();
    EXPECT_EQ(lib->removedImpossible(), dropped);
    EXPECT_EQ(lib->tools(), kept) << "a laser setting is in the file, so no starter settings are added";
    EXPECT_EQ(toolsInFile(file), kept);
    const fs::path backup = dir / "tools.backup-20260101-120000-removed.json";
    ASSERT_EQ(lib->removedBackup(), backup);
    EXPECT_EQ(fileText(backup), original);
}

// The starter laser settings are added after the impossible tools are dropped. The list is then no
// longer empty, and the full defaults stay out. A file that is already an empty list does get the
// defaults on the next start.
TEST_F(ToolLibraryLoad, AFileOfOnlyImpossibleToolsBecomesTheStarterLaserSettingsThenTheDefaults) {
    writeText(file, Tool::libraryData({libraryBit("Broken", 2000)}));
    auto lib = open();
    EXPECT_EQ(lib->tools(), Tool::laserDefaults());
    EXPECT_EQ(lib->removedImpossible(), std::vector<std::string>{"Broken"});

    writeText(file, "[]");
    EXPECT_EQ(open()->tools(), Tool::defaults());
}

// The file exists but cannot be read: it must survive, and no edit may write over it.
TEST_F(ToolLibraryLoad, AnUnreadableFileIsNeverOverwritten) {
    // Each row's function turns the path into something that exists but will not load.
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Row rows[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "keep"); }},
        {"over the size cap",
         [](const fs::path& p) {
             writeText(p, "[");
             // One byte past the cap is the smallest size that must be refused.
             fs::resize_file(p, ToolLibrary::maxFileBytes + 1); // sparse: nothing is really written
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        r.make(file);
        // Asking for the size of a folder is an error and would throw, so the folder row uses 0
        // and is checked by its type further down.
        const auto sizeBefore = fs::is_directory(file) ? 0 : fs::file_size(file);
        auto lib = open();
        // The callback can only be attached after loading, so problems met while loading are read
        // from loadProblems(). This list collects just what happens afterwards.
        std::vector<ToolLibrary::Problem> later;
        lib->onProblem = [&](const ToolLibrary::Problem& p) { later.push_back(p); };
        EXPECT_TRUE(lib->loadFailed());
        EXPECT_EQ(lib->tools(), Tool::defaults());
        ASSERT_EQ(lib->loadProblems().size(), 1u);
        EXPECT_NE(lib->loadProblems()[0].message.find(file.string()), std::string::npos);

        // The change is taken into memory while the write is held back. The file must keep its
        // kind and its size, and no alert may follow.
        lib->merge({libraryBit("New bit", 3)});
        EXPECT_EQ(fs::is_directory(file), std::string(r.what) == "a folder");
        if (!fs::is_directory(file)) {
            EXPECT_EQ(fs::file_size(file), sizeBefore);
        }
        EXPECT_TRUE(later.empty()) << "held writes are not failures";
        // No copy or backup appears either: the original is left in place under its own name.
        EXPECT_EQ(filesInFolder(), std::vector<std::string>{"tools.json"});
        // A sync replacement is not held like a local edit. It throws, so the caller learns that
        // the tools were not stored.
        EXPECT_THROW(lib->replaceSyncedTools({libraryBit("Synced", 3)}), Error);

        // Once the file reads again, the next change is written.
        fs::remove_all(file);
        // This write carries the whole list, so "New bit", held back earlier, reaches the file
        // together with "Another".
        lib->merge({libraryBit("Another", 4)});
        EXPECT_EQ(toolsInFile(file), lib->tools());
    }
}

using ToolLibraryEdits = LibraryHarness;

// Merging adds a tool only if its key is new, and the key is made of folder, name and shank.
// Diameter is not part of it: the 3.0 mm "Spiral" in "Jigs" counts as the 6.35 mm one already
// there.
TEST_F(ToolLibraryEdits, MergeKeysOnFolderNameAndShank) {
    Tool base = libraryBit("Spiral", 6.35, "Jigs");
    // The laser tool keeps loading from appending the starter settings, so the file holds just
    // these two tools when the test begins.
    writeText(file, Tool::libraryData({base, libraryBit("Laser", 0.1, "Laser", ToolType::laser)}));
    auto lib = open();
    const std::string before = fileText(file);

    Tool otherDiameter = libraryBit("Spiral", 3.0, "Jigs");
    Tool withShank = libraryBit("Spiral", 6.35, "Jigs");
    withShank.shank = 6.35;
    Tool sameShankRounded = withShank;
    sameShankRounded.id = Uuid::random();
    sameShankRounded.shank = 6.351; // two decimals: the same key
    Tool otherFolder = libraryBit("Spiral", 6.35, "Jigs / Metric");
    Tool noFolder = libraryBit("Spiral", 6.35);
    // A NUL between the parts: "Am" + "ana\0Spiral" must not meet "Jigs" + "Spiral".
    Tool shifted = libraryBit(std::string("ana") + '\0' + "Spiral", 6.35, "Am");

    EXPECT_TRUE(lib->merge({otherDiameter}).empty());
    EXPECT_EQ(fileText(file), before) << "nothing new writes nothing";

    // Keys are also compared within the batch. The rounded shank repeats the first tool's key and
    // otherFolder comes twice, so five tools yield three additions. The first of each key wins,
    // and the result follows the order of the arguments.
    const auto added = lib->merge({withShank, sameShankRounded, otherFolder, noFolder, otherFolder});
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].id, withShank.id);
    EXPECT_EQ(added[1].id, otherFolder.id);
    EXPECT_EQ(added[2].id, noFolder.id);
    EXPECT_EQ(toolsInFile(file), lib->tools());
    EXPECT_NE(ToolLibrary::key(shifted), ToolLibrary::key(base));
}

// A folder covers itself and whatever follows it after the separator " / ". "Jigs / Metric"
// therefore goes with "Jigs", while "Jigs Tools" and "Jigs/Metric" are different folders.
TEST_F(ToolLibraryEdits, RemoveGroupTakesSubfoldersButNotSiblingsSharingThePrefix) {
    const std::vector<Tool> tools{
        libraryBit("In folder", 3, "Jigs"),       libraryBit("Below", 3, "Jigs / Metric"),
        libraryBit("Sibling", 3, "Jigs Tools"),   libraryBit("Prefix only", 3, "Jigs/Metric"),
        libraryBit("No folder", 3),                libraryBit("Laser", 0.1, "Laser", ToolType::laser),
    };
    writeText(file, Tool::libraryData(tools));
    auto lib = open();
    lib->removeGroup("Jigs");
    EXPECT_EQ(namesOf(lib->tools()), (std::vector<std::string>{"Sibling", "Prefix only", "No folder", "Laser"}));

    lib->setTools({libraryBit("Only", 3, "Shop"), libraryBit("Deeper", 3, "Shop / Old")});
    // This removal empties the library, which falls back to the defaults in memory and on disk
    // instead of staying empty.
    lib->removeGroup("Shop");
    EXPECT_EQ(lib->tools(), Tool::defaults());
    EXPECT_EQ(toolsInFile(file), Tool::defaults());
}

// Two tools match when their names agree after folding case and blanks and their diameters are
// close. The allowance is about 1 %, but at least 0.02 mm: on the 1 mm bit 1 % would be 0.01 mm,
// yet 1.02 still matches and 1.021 does not.
TEST_F(ToolLibraryEdits, GeometryMatchTolerances) {
    Tool quarter = libraryBit("Quarter  Inch End Mill", 6.35);
    Tool small = libraryBit("Tiny", 1.0);
    writeText(file, Tool::libraryData({quarter, small, libraryBit("Laser", 0.1, "Laser", ToolType::laser)}));
    auto lib = open();
    struct Row {
        const char* what;
        Tool probe;
        std::optional<Uuid> found;
    };
    Tool sameID = libraryBit("Something else", 50);
    sameID.id = quarter.id;
    const Row rows[] = {
        {"case and runs of spaces, 6.40 against 6.35 (0.064 mm)", libraryBit("quarter inch\tEND  mill ", 6.40), quarter.id},
        {"just outside 1 %", libraryBit("Quarter Inch End Mill", 6.35 + 0.0651), std::nullopt},
        {"1 mm bit: 0.02 mm", libraryBit("tiny", 1.02), small.id},
        {"1 mm bit: beyond 0.02 mm", libraryBit("tiny", 1.021), std::nullopt},
        {"id already in the library", sameID, std::nullopt},
        {"blank name", libraryBit("   ", 1.0), std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto m = lib->geometryMatch(r.probe);
        // Reduces the match to its id, so that a row can expect either a certain tool or none with
        // one comparison.
        EXPECT_EQ(m ? std::optional<Uuid>(m->id) : std::nullopt, r.found);
    }
}

// A tool is found when every word of the search occurs somewhere in its name, type label or
// folder. That is why "spiral chamfer" finds nothing, although each word alone has a tool. A blank
// search has no words to fail and returns the whole list in its order.
TEST(ToolLibrarySearch, WordsSplitOnSpacesOnly) {
    const std::vector<Tool> tools{libraryBit("Spiral upcut", 6.35, "Shop"), libraryBit("Chamfer 90", 12.7),
                                  libraryBit("a\tb", 3)};
    struct Row {
        std::string search;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"upcut end", {"Spiral upcut"}},          // "end" from the type label "End Mill"
        {"MILL SPIRAL", {"Spiral upcut"}},        // word order free, case folded
        {"   ", {"Spiral upcut", "Chamfer 90", "a\tb"}},
        {"a\tb", {"a\tb"}},                       // a tab belongs to the word
        {"pir sho", {"Spiral upcut"}},            // substrings anywhere
        {"spiral chamfer", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(namesOf(ToolLibrary::matching(tools, r.search)), r.names) << r.search;
}

// The edit callback receives the ids that a change removed. A sync replacement must not trigger
// it, while a local change does even when it removes nothing, as the merge at the end shows with
// an empty set.
TEST_F(ToolLibraryEdits, SyncReplacementIsSilentAndLocalEditsAreReported) {
    auto lib = open();
    std::vector<std::set<Uuid>> edits;
    lib->onEdit = [&](const std::set<Uuid>& removed) { edits.push_back(removed); };
    const std::vector<Tool> synced{libraryBit("Synced A", 3), libraryBit("Synced B", 6)};
    lib->replaceSyncedTools(synced);
    EXPECT_TRUE(edits.empty()) << "every default was removed, yet the sync hears nothing";
    EXPECT_EQ(lib->tools(), synced);
    EXPECT_EQ(toolsInFile(file), synced);

    lib->setTools({synced[1]});
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], std::set<Uuid>{synced[0].id});
    lib->merge({libraryBit("Added", 4)});
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_TRUE(edits[1].empty());
}

TEST_F(ToolLibraryEdits, ARefusedSyncWriteThrowsAndChangesNothing) {
    // Set before open(), because the library takes the path when it is built. The parent folder
    // does not exist and the library does not create it, so writes are refused while the list in
    // memory still works.
    file = dir / "missing-folder" / "tools.json";
    auto lib = open();
    const auto before = lib->tools();
    EXPECT_THROW(lib->replaceSyncedTools({libraryBit("Synced", 3)}), Error);
    EXPECT_EQ(lib->tools(), before);
    // The flag is down again: a later local edit is reported.
    int edits = 0;
    lib->onEdit = [&](const std::set<Uuid>&) { ++edits; };
    // The local merge cannot reach the disk either, yet it is reported: the callback follows the
    // change in memory, not the write.
    lib->merge({libraryBit("Local", 3)});
    EXPECT_EQ(edits, 1);
}

// One alert covers a run of failed writes, and a write that succeeds ends the run. "First" and
// "Second" share an alert, "Third" is written once the folder is back, and "Fourth" starts a new
// run with alert number two.
TEST_F(ToolLibraryEdits, AFailedWriteAlertsOnceAndTheNextChangeRetries) {
    auto lib = open();
    std::vector<ToolLibrary::Problem> problems;
    lib->onProblem = [&](const ToolLibrary::Problem& p) { problems.push_back(p); };
    fs::remove_all(dir);
    lib->merge({libraryBit("First", 3)});
    lib->merge({libraryBit("Second", 4)});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].message.find(file.string()), std::string::npos);
    EXPECT_EQ(namesOf(lib->tools()).back(), "Second") << "memory stays authoritative";

    fs::create_directories(dir);
    lib->merge({libraryBit("Third", 5)});
    // The list is written whole, so this one write also brings the two earlier tools to disk.
    EXPECT_EQ(toolsInFile(file), lib->tools());
    fs::remove_all(dir);
    lib->merge({libraryBit("Fourth", 6)});
    EXPECT_EQ(problems.size(), 2u) << "a new run of failures alerts again";
}

// Coalesced writes: the model's library, changed on every keystroke.
struct DeferredLibrary : LibraryHarness {
    // Declared before lib, so the library is destroyed first and the queue it was given is still
    // there while it finishes.
    ManualTaskQueue queue;
    std::unique_ptr<ToolLibrary> lib;
    std::vector<ToolLibrary::Problem> problems;

    void openDeferred() {
        lib = open();
        lib->onProblem = [this](const ToolLibrary::Problem& p) { problems.push_back(p); };
        // Deferring starts after open(), so anything written while loading, such as the defaults
        // on a first start, is already on disk when a test begins.
        lib->deferWrites(queue, 0.5);
    }
    // Lets the timer fire and the background write finish, as the event loop
    // would, waiting for each write under way rather than for the clock.
    template <class Done> bool runUntil(Done done) {
        // At most 400 steps of 0.05, that is 20 on the queue's clock, against a delay of 0.5. The
        // bound turns a write that never comes into a failed expectation instead of a hang.
        for (int i = 0; i < 400 && !done(); ++i) {
            queue.advance(0.05);
            lib->waitForWriteUnderWay();
        }
        return done();
    }
};

TEST_F(DeferredLibrary, ARunOfChangesIsWrittenOnceLaterAndNothingIsLostOnQuit) {
    openDeferred();
    const std::string before = fileText(file);
    for (int i = 0; i < 50; ++i) {
        auto tools = lib->tools();
        tools.front().name += "x";
        lib->setTools(std::move(tools));
    }
    EXPECT_EQ(fileText(file), before) << "a change does not write";
    // 0.4 is still short of the 0.5 delay, so the file must be unchanged after fifty changes.
    queue.advance(0.4);
    EXPECT_EQ(fileText(file), before);
    EXPECT_TRUE(runUntil([&] { return fs::exists(file) && toolsInFile(file) == lib->tools(); }));
    EXPECT_TRUE(problems.empty());

    // A change still due when the library goes is written then.
    lib->merge({libraryBit("Last", 3)});
    // Copied before the reset, since the library's own list is gone afterwards.
    const auto last = lib->tools();
    // Destroying the library writes the pending change without the queue being advanced.
    lib.reset();
    EXPECT_EQ(toolsInFile(file), last);
}

TEST_F(DeferredLibrary, AFailedBackgroundWriteAlertsOnceAndTheNextChangeRetries) {
    openDeferred();
    fs::remove_all(dir);
    lib->merge({libraryBit("First", 3)});
    ASSERT_TRUE(runUntil([&] { return !problems.empty(); }));
    EXPECT_NE(problems[0].message.find(file.string()), std::string::npos);
    EXPECT_TRUE(lib->writeFailing());
    lib->merge({libraryBit("Second", 4)});
    // Forces the second attempt now. It fails as well, but belongs to the same run and adds no
    // alert.
    lib->flush();
    EXPECT_EQ(problems.size(), 1u);

    fs::create_directories(dir);
    lib->merge({libraryBit("Third", 5)});
    // Neither the queue nor flush() is used here: while writes are failing, a change bypasses the
    // delay, and its success clears writeFailing().
    EXPECT_EQ(toolsInFile(file), lib->tools()) << "after a failure the next change writes at once";
    EXPECT_FALSE(lib->writeFailing());
}

TEST_F(DeferredLibrary, AnUnreadableFileIsStillNeverOverwritten) {
    fs::create_directories(file / "keep");
    openDeferred();
    lib->merge({libraryBit("New bit", 3)});
    // Goes past the 0.5 delay, so the timer and the flush that follows both have their chance to
    // write, and both must hold back.
    queue.advance(1);
    lib->flush();
    EXPECT_TRUE(fs::is_directory(file / "keep"));
    EXPECT_TRUE(problems.empty()) << "held writes are not failures";
    fs::remove_all(file);
    lib->merge({libraryBit("Another", 4)});
    lib->flush();
    EXPECT_EQ(toolsInFile(file), lib->tools());
}

// A tool that the library lacks is copied with a new id and no folder, while one it already holds
// is passed over. The second call adds nothing, although the copy's id differs from the vendor
// tool's, so the copy is recognised by something other than its id.
TEST_F(ToolLibraryEdits, MarkUsedCopiesMissingBitsIntoMyTools) {
    writeText(file, Tool::libraryData({libraryBit("Owned", 6.35), libraryBit("Laser", 0.1, "Laser", ToolType::laser)}));
    auto lib = open();
    Tool vendor = libraryBit("Vendor V", 12.7, "Jigs");
    vendor.type = ToolType::vBit;
    vendor.angle = 60;
    const auto added = lib->markUsed({vendor, lib->tools()[0]});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].id, vendor.id);
    EXPECT_FALSE(added[0].group.has_value());
    EXPECT_EQ(toolsInFile(file).size(), 3u);
    EXPECT_TRUE(lib->markUsed({vendor}).empty());
}

} // namespace

// Edits in place leave positions alone, so a view can ask which rows changed since a revision it
// has seen. Each real edit raises the revision by one; an unknown id or an edit without effect
// leaves it as it was. An empty answer means nothing changed, while nullopt means the positions
// cannot be told and the whole list must be read again.
TEST_F(DeferredLibrary, EditsInPlaceAreToldByPositionAndWrittenLikeAnyChange) {
    openDeferred();
    lib->setTools({libraryBit("A", 3), libraryBit("B", 4), libraryBit("C", 5)});
    std::vector<std::set<Uuid>> told;
    lib->onEdit = [&](const std::set<Uuid>& removed) { told.push_back(removed); };
    const Uuid b = lib->tools()[1].id, c = lib->tools()[2].id;
    const std::uint64_t start = lib->revision();

    EXPECT_FALSE(lib->editTool(Uuid::random(), [](Tool& t) { t.name = "Z"; })) << "unknown id";
    EXPECT_FALSE(lib->editTool(b, [](Tool& t) { t.name = "B"; })) << "nothing changes";
    EXPECT_EQ(lib->revision(), start);
    EXPECT_TRUE(lib->editTool(b, [](Tool& t) { t.name += "b"; }));
    EXPECT_TRUE(lib->editTool(c, [](Tool& t) { t.diameter = 6; }));
    EXPECT_TRUE(lib->editTool(b, [](Tool& t) { t.name += "b"; }));
    EXPECT_EQ(namesOf(lib->tools()), (std::vector<std::string>{"A", "Bbb", "C"}));
    EXPECT_EQ(lib->tools()[2].diameter, 6);
    // Three empty sets: the callback ran once for each edit that changed something, and none of
    // them removed a tool.
    EXPECT_EQ(told, (std::vector<std::set<Uuid>>(3)));
    // The edits were B, C, B, at start + 1 to start + 3. Positions come back once each and
    // ascending, so this is {1, 2}. From start + 2 only the last edit of B remains, which gives
    // {1}.
    EXPECT_EQ(lib->editedSince(start), (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(lib->editedSince(start + 2), (std::vector<std::size_t>{1}));
    EXPECT_EQ(lib->editedSince(lib->revision()), std::vector<std::size_t>{});
    EXPECT_EQ(lib->editedSince(start - 1), std::nullopt) << "the list was replaced before";
    EXPECT_EQ(lib->editedSince(lib->revision() + 1), std::nullopt);

    // An edit while the write reads the list lands in the next write.
    queue.advance(0.5);
    EXPECT_TRUE(lib->editTool(c, [](Tool& t) { t.name = "Last"; }));
    EXPECT_TRUE(runUntil([&] { return toolsInFile(file) == lib->tools(); }));

    const std::uint64_t edited = lib->revision();
    lib->merge({libraryBit("D", 3)});
    EXPECT_EQ(lib->editedSince(edited), std::nullopt) << "a change other than an edit in place";
    const std::uint64_t merged = lib->revision();
    // After a hundred edits the earliest are forgotten, so asking from before them gives nullopt.
    // The last ten, from merged + 90 on, can still be told.
    for (int i = 0; i < 100; ++i) lib->editTool(b, [](Tool& t) { t.name += "b"; });
    EXPECT_EQ(lib->editedSince(merged), std::nullopt) << "further back than the store keeps";
    EXPECT_EQ(lib->editedSince(merged + 90), (std::vector<std::size_t>{1}));
}
