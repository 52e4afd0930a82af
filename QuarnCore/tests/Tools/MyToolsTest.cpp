/*
 * Checks how a user's own bits are told from database bits, how used database bits are copied into
 * the library, and how old folder paths are migrated once per library. The migration tests work on
 * real files in a temporary folder, with an in-memory settings store for the flag that marks a
 * library as done. Clock and time zone are passed in, so the backup names can be compared as exact
 * text. The order of calls matters there, since each run depends on the flag and files left by the
 * one before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/MyTools.h"
#include "QuarnCore/Tools/ToolHierarchyMigration.h"
#include "QuarnCore/Tools/ToolSyncFiles.h"
#include "ToolsTestSupport.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

using toolstest::ownBit;

TEST(MyTools, Equivalence) {
    auto vbit = [](double d, double angle) {
        Tool t = ownBit("v", ToolType::vBit, d);
        t.angle = angle;
        return t;
    };
    struct Row { Tool a, b; bool same; };
    Tool chamfer = vbit(12.7, 60);
    // Keeps the diameter and angle of the V-bit, so the type alone must tell the two apart.
    chamfer.type = ToolType::chamfer;
    // bowlB is copied before either tip radius is set, so the two differ in nothing but the radius
    // given below.
    Tool bowlA = ownBit("b", ToolType::radiusedEndMill, 12.7), bowlB = bowlA;
    bowlA.tipRadius = 3;
    bowlB.tipRadius = 3.01;
    Tool keyA = ownBit("k", ToolType::keyhole, 9.5), keyB = keyA;
    keyA.neckDiameter = 4.7;
    keyB.neckDiameter = 4.7005;
    Tool formA = ownBit("f", ToolType::form, 10), formB = formA;
    formA.profile = {{0, 0}, {5, 2}};
    // Profile points are held much closer than diameters: 0.0000001 is a difference here, while a
    // diameter may be off by 0.0005.
    formB.profile = {{0, 0}, {5, 2.0000001}};
    const Row rows[] = {
        {ownBit("a", ToolType::endMill, 6.35), ownBit("b", ToolType::endMill, 6.3505), true},
        {ownBit("a", ToolType::endMill, 6.35), ownBit("b", ToolType::endMill, 6.352), false},
        {ownBit("a", ToolType::endMill, 6.35), ownBit("b", ToolType::ballNose, 6.35), false},
        {vbit(12.7, 60), vbit(12.7, 60.005), true},
        {vbit(12.7, 60), vbit(12.7, 60.02), false},
        {vbit(12.7, 60), chamfer, false},
        {bowlA, bowlB, false},
        {keyA, keyB, true},
        {formA, formA, true},
        {formA, formB, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MyTools::equivalent(r.a, r.b), r.same) << r.a.diameter << " " << r.b.diameter;
        // The result must not depend on which bit comes first.
        EXPECT_EQ(MyTools::equivalent(r.b, r.a), r.same);
    }
}

TEST(MyTools, ListsAndMatch) {
    const Tool own = ownBit("own", ToolType::endMill, 6);
    const Tool laser = ownBit("laser", ToolType::laser, 0.1);
    const Tool db = ownBit("db", ToolType::endMill, 3.175, "Amana / Imperial / End Mills");
    // The largest routable diameter lies somewhere from 101.6 up to, but not including, 120: edge
    // is listed below while huge and zero are not. The laser appears in neither list.
    const Tool huge = ownBit("huge", ToolType::endMill, 120, "Amana / Imperial / Surfacing");
    const Tool zero = ownBit("zero", ToolType::endMill, 0, "Amana / Imperial / Surfacing");
    const Tool edge = ownBit("edge", ToolType::endMill, 101.6, "Amana / Imperial / Surfacing");
    const std::vector<Tool> library{own, laser, db, huge, zero, edge};
    EXPECT_EQ(MyTools::tools(library), std::vector<Tool>{own});
    EXPECT_EQ(MyTools::databaseTools(library), (std::vector<Tool>{db, edge}));

    EXPECT_EQ(MyTools::match(own, library), own);
    // The bit is in the library, but match looks only among the user's own bits, and the 6 mm one
    // is no equivalent of 3.175 mm.
    EXPECT_EQ(MyTools::match(db, library), std::nullopt);
    Tool copy = ownBit("copy", ToolType::endMill, 3.175);
    copy.copiedFrom = ToolOrigin{db.id, db.group};
    Tool edited = db;
    edited.diameter = 4; // geometry edited since it was copied: still the same bit by origin
    EXPECT_EQ(MyTools::match(edited, {own, copy}), copy);
    // With no link by origin, geometry decides: 6.0004 is within tolerance of 6, whatever the name
    // and id.
    EXPECT_EQ(MyTools::match(ownBit("x", ToolType::endMill, 6.0004), library), own);
}

TEST(MyTools, CopyingUsed) {
    const Tool own = ownBit("own 2 flute", ToolType::endMill, 6);
    const Tool db = ownBit("1/4 in Down Cut", ToolType::endMill, 6.35, "Amana Tool Database V2 / 1/4 in Shank / End Mills");
    Tool vbit = ownBit("60° V-Bit", ToolType::vBit, 12.7, "Whiteside / Imperial / V-Bits");
    vbit.angle = 60;
    const Tool laser = ownBit("Diode", ToolType::laser, 0.1);
    const Tool huge = ownBit("Surfacer 120", ToolType::endMill, 120, "P / Metric / Surfacing");
    // Copying the tool keeps its id, which ties this version to the library's V-bit despite the
    // other folder.
    Tool usedVersion = vbit;
    usedVersion.group = std::string("Elsewhere / Metric / X"); // the library's folder wins
    const std::vector<Tool> library{own, db, vbit};
    int n = 0;
    // Just two ids are supplied, and ids.at throws on a third request, so an extra copy cannot go
    // unnoticed.
    std::vector<Uuid> ids{Uuid::random(), Uuid::random()};
    // Of the six used bits, own is owned already, the laser and the 120 mm bit are not routable,
    // and the second db repeats the first. That leaves db and the V-bit, so the library grows from
    // 3 to 5.
    const auto result = MyTools::copyingUsed({own, db, laser, huge, usedVersion, db}, library, [&] { return ids.at(n++); });
    ASSERT_EQ(result.added.size(), 2u);
    EXPECT_EQ(result.library.size(), 5u);
    EXPECT_EQ(result.added[0].id, ids[0]);
    // A copy has no folder, which is what makes it one of the user's own bits; the vendor folder
    // lives on in copiedFrom, in its normalised form.
    EXPECT_EQ(result.added[0].group, std::nullopt);
    EXPECT_EQ(result.added[0].copiedFrom, (ToolOrigin{db.id, "Amana / Imperial / End Mills"}));
    EXPECT_EQ(result.added[1].copiedFrom, (ToolOrigin{vbit.id, "Whiteside / Imperial / V-Bits"}));
    EXPECT_EQ(result.added[0].name, db.name);
    EXPECT_EQ(result.library.back(), result.added[1]);
    // The copies remember their vendor folder, so their short names carry its brand.
    EXPECT_EQ(MyTools::addedNotice(result.added),
              "Added 2 bits to My Tools: Amana 1/4 in Down Cut, Whiteside 60° V-Bit.");
    EXPECT_EQ(MyTools::addedNotice({own}), "Added 1 bit to My Tools: own 2 flute.");
    EXPECT_EQ(MyTools::addedNotice({}), std::nullopt);

    // Nothing owned yet: every routable bit is copied.
    const auto fresh = MyTools::copyingUsed({db, vbit, laser}, {db, vbit});
    EXPECT_EQ(fresh.added.size(), 2u);
    // No id source is passed in this call, so the default one must give each copy its own id.
    EXPECT_NE(fresh.added[0].id, fresh.added[1].id);
}

// A temporary folder per test, removed afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        path = scratchFolder("toolmigration");
        fs::create_directories(path);
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::chrono::system_clock::time_point fixedMoment() {
    // 2026-03-04 05:06:07 UTC
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
}

TEST(ToolSyncFiles, Stamp) {
    EXPECT_EQ(ToolSyncFiles::stamp(fixedMoment(), "UTC"), "20260304-050607");
    // New York is five hours behind UTC on this date, giving 00:06:07, and Kolkata five and a half
    // ahead, giving 10:36:07.
    EXPECT_EQ(ToolSyncFiles::stamp(fixedMoment(), "America/New_York"), "20260304-000607");
    EXPECT_EQ(ToolSyncFiles::stamp(fixedMoment(), "Asia/Kolkata"), "20260304-103607");
}

TEST(ToolHierarchyMigration, BacksUpOnceAndNeverOverwrites) {
    // Declared first so that it is destroyed last, once the streams opened on files inside it are
    // closed.
    TempFolder dir;
    const fs::path library = dir.path / "tools.json";
    const std::vector<Tool> bits{ownBit("a", ToolType::endMill, 6.35, "Amana Tool Database V2 / 1/4 in Shank / End Mills")};
    MemorySettingsStore defaults;
    // The key holds the library's path, so each library is migrated and marked on its own.
    const std::string key = ToolHierarchyMigration::defaultsKey(library);
    EXPECT_EQ(key, "library.hierarchyMigrated:" + library.string());

    const auto first = ToolHierarchyMigration::runOnce(bits, library, std::string("ORIGINAL"), defaults, fixedMoment(), "UTC");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0].group, "Amana / Imperial / End Mills");
    // The shank tier leaves the path and becomes a number: 1/4 * 25.4 = 6.35.
    EXPECT_EQ((*first)[0].shank, 6.35);
    const fs::path backup = dir.path / "tools.backup-20260304-050607-hierarchy.json";
    std::ifstream in(backup);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ORIGINAL");
    EXPECT_EQ(defaults.boolean(key), true);
    // Done once: nothing more, no second backup.
    EXPECT_EQ(ToolHierarchyMigration::runOnce(bits, library, std::string("x"), defaults, fixedMoment(), "UTC"), std::nullopt);

    // Another load of an unmigrated copy in the same second takes "-2", then "-3".
    EXPECT_EQ(ToolHierarchyMigration::backupURL(library, fixedMoment(), "UTC"),
              dir.path / "tools.backup-20260304-050607-hierarchy-2.json");
    // A fresh store has no flag, so the same library counts as not yet migrated.
    MemorySettingsStore other;
    ASSERT_TRUE(ToolHierarchyMigration::runOnce(bits, library, std::nullopt, other, fixedMoment(), "UTC"));
    ASSERT_TRUE(fs::exists(dir.path / "tools.backup-20260304-050607-hierarchy-2.json"));
    std::ifstream second(dir.path / "tools.backup-20260304-050607-hierarchy-2.json");
    // Without the original text the backup is written from the bits as they were before migration.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), Tool::libraryData(bits));
    std::ifstream stillFirst(backup);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stillFirst), {}), "ORIGINAL");
    EXPECT_EQ(ToolHierarchyMigration::backupURL(library, fixedMoment(), "UTC"),
              dir.path / "tools.backup-20260304-050607-hierarchy-3.json");
}

TEST(ToolHierarchyMigration, NothingToChangeSetsTheFlagOnly) {
    TempFolder dir;
    const fs::path library = dir.path / "tools.json";
    MemorySettingsStore defaults;
    // The second bit has a shank tier, yet its provider is not a known one, so its folder is left
    // alone.
    const std::vector<Tool> bits{ownBit("own", ToolType::endMill, 6),
                                 ownBit("b", ToolType::endMill, 6.35, "Acme / 1/4 in Shank / End Mills")};
    EXPECT_EQ(ToolHierarchyMigration::runOnce(bits, library, std::string("x"), defaults, fixedMoment(), "UTC"), std::nullopt);
    // The flag is set even without a change, so later loads skip the work.
    EXPECT_EQ(defaults.boolean(ToolHierarchyMigration::defaultsKey(library)), true);
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(ToolHierarchyMigration, FailedBackupLeavesTheLibraryForTheNextLoad) {
    TempFolder dir;
    // The library's folder is a regular file, so no backup can be created beside it.
    const fs::path blocker = dir.path / "notafolder";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // runOnce is called.
    std::ofstream(blocker) << "x";
    const fs::path library = blocker / "tools.json";
    MemorySettingsStore defaults;
    const std::vector<Tool> bits{ownBit("a", ToolType::endMill, 6.35, "Amana Tool Database / 1/4 in Shank / End Mills")};
    // An empty result also means "already done" or "nothing to change"; only the absent flag
    // checked next shows that the migration is still due.
    EXPECT_EQ(ToolHierarchyMigration::runOnce(bits, library, std::string("x"), defaults, fixedMoment(), "UTC"), std::nullopt);
    EXPECT_EQ(defaults.value(ToolHierarchyMigration::defaultsKey(library)), std::nullopt);

    // Once the folder exists the next load migrates.
    fs::remove(blocker);
    // The regular file had to be removed first, because create_directories cannot make a folder at
    // a path that a file occupies.
    fs::create_directories(blocker);
    EXPECT_TRUE(ToolHierarchyMigration::runOnce(bits, library, std::string("x"), defaults, fixedMoment(), "UTC"));
    EXPECT_EQ(defaults.boolean(ToolHierarchyMigration::defaultsKey(library)), true);
}

} // namespace
