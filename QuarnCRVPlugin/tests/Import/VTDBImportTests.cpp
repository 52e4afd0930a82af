// Tool databases written by the sqlite3 program (tests/fixtures/make_tool_databases.sh),
// one per case; the expected values are worked from the stored rows by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <unistd.h>

#include "QuarnCore/Import/ImportError.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCRVPlugin/Core/VTDBToolDatabaseImporter.h"
#include "QuarnCRVPlugin/tests/Support/ToolDatabaseFixtures.h"

using namespace quarn;
using quarn::crv::VTDBToolDatabaseImporter;
using quarn::crv::testing::toolDatabaseFixtures;

namespace {

// Each call builds its own importer, so nothing carries over from one fixture to the next. An
// ImportError is not caught here: a test that expects one has to catch it, and in the others it
// fails the test.
ImportedTools importFixture(const char* name) { return VTDBToolDatabaseImporter().importTools(toolDatabaseFixtures() / name); }

// Lets a test look tools up without depending on their order. Names must be unique in the fixture:
// emplace keeps the first tool of a name, and the second one is reported as a failure without
// stopping the test.
std::map<std::string, Tool> byName(const ImportedTools& imported) {
    std::map<std::string, Tool> out;
    for (const Tool& t : imported.tools) EXPECT_TRUE(out.emplace(t.name, t).second) << "twice: " << t.name;
    return out;
}

// Keeps the import order and repeated names, so one comparison checks which tools came through,
// their order and their count.
std::vector<std::string> namesOf(const ImportedTools& imported) {
    std::vector<std::string> out;
    for (const Tool& t : imported.tools) out.push_back(t.name);
    return out;
}

TEST(VTDBImport, FilesThatAreNotToolDatabasesFail) {
    const struct {
        const char* file;
        std::string domain;
        int code;
        std::string message;
    } rows[] = {
        {"notadb.txt", "Quarn.SQLite", 1, "Could not open the database: file is not a database"},
        {"plain.db", "Quarn.CRV", 1,
         "This file does not look like a tool database (.vtdb): it has no tool_geometry table."},
        {"no_geometry.vtdb", "Quarn.CRV", 1,
         "This file does not look like a tool database (.vtdb): it has no tool_geometry table."},
        {"geometry_view.vtdb", "Quarn.CRV", 1,
         "This file does not look like a tool database (.vtdb): it has no tool_geometry table."},
        // A view that never ends stands where a table should be: refused before it runs.
        {"runaway_tree.vtdb", "Quarn.SQLite", 2, "Query failed: no such table: tool_tree_entry"},
    };
    // A row that imports without an error only adds a failure, so the remaining rows still run.
    // Only ImportError is caught; an exception of another type ends the whole test.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        try {
            importFixture(row.file);
            ADD_FAILURE() << "imported";
        } catch (const ImportError& e) {
            // Domain and code are checked along with the text because code 1 occurs under both
            // domains and says nothing alone.
            EXPECT_EQ(e.domain(), row.domain);
            EXPECT_EQ(e.code(), row.code);
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
}

TEST(VTDBImport, InchRowsConvertAndAnInchFlagOnAMillimetreSizeIsIgnored) {
    const ImportedTools got = importFixture("inch.vtdb");
    // The asserted size guards the indexing below, since operator[] on a vector does not check its
    // range.
    ASSERT_EQ(got.tools.size(), 2u);
    // A quarter inch is 0.25 × 25.4 = 6.35 mm, while the name still shows the size as 1/4".
    EXPECT_DOUBLE_EQ(got.tools[0].diameter, 6.35);
    EXPECT_EQ(got.tools[0].name, "End Mill (1/4\")");
    // Multiplied by 25.4 the 6 would become 152.4 mm; it stays 6, the name says mm, and the
    // warning counts the one tool treated this way.
    EXPECT_DOUBLE_EQ(got.tools[1].diameter, 6);
    EXPECT_EQ(got.tools[1].name, "End Mill (6mm)");
    EXPECT_EQ(got.warnings, (std::vector<std::string>{
                                "1 tool was sized in millimeters but flagged as inches in the database; imported as "
                                "millimeters."}));
}

TEST(VTDBImport, SizesOverFourInchesAreSkipped) {
    const ImportedTools got = importFixture("oversize.vtdb");
    EXPECT_EQ(namesOf(got), (std::vector<std::string>{"Big mm", "Big inch"}));
    ASSERT_EQ(got.tools.size(), 2u);
    // 4 inches × 25.4 = 101.6 mm, so both kept tools sit exactly on the limit: it is inclusive,
    // whichever unit the size was given in.
    EXPECT_DOUBLE_EQ(got.tools[0].diameter, 101.6);
    EXPECT_DOUBLE_EQ(got.tools[1].diameter, 101.6);
    EXPECT_EQ(got.warnings, (std::vector<std::string>{
                                "2 tools had a size no router bit has (over 4 inches) and were skipped."}));
}

TEST(VTDBImport, NamesFromFormatsTreeEntriesAndTypeLabels) {
    const ImportedTools got = importFixture("names.vtdb");
    // The order matters here, as the names are the only thing checked. 12.7 mm and 1/2" are the
    // same size, so those two V-Bit labels differ only in the unit they are written in.
    EXPECT_EQ(namesOf(got), (std::vector<std::string>{"End Mill 1/4 \"", "End Mill 0.25 \"", "End Mill 6 mm", "6.5 mm",
                                                      "V-Bit (12.7mm)", "V-Bit (1/2\")", "V-Bit 60°", "Tree name"}));
    // front() on an empty vector would be undefined, but the streamed message is evaluated only
    // when the expectation fails, which is when a warning exists.
    EXPECT_TRUE(got.warnings.empty()) << got.warnings.front();
}

TEST(VTDBImport, IdenticalCopiesInAFolderAreDroppedAndNamesakesNumbered) {
    const ImportedTools got = importFixture("duplicates.vtdb");
    // The last "Cutter" carries no number although the name occurred before, so names are not
    // unique across the whole import. byName would report that as a failure, hence the plain list.
    EXPECT_EQ(namesOf(got), (std::vector<std::string>{"End Mill 6 mm", "Cutter", "Cutter (2)", "Cutter (3)", "Cutter"}));
    ASSERT_EQ(got.tools.size(), 5u);
    // The different diameters show that the numbered tools are distinct cutters sharing a name;
    // only a copy with identical settings is dropped.
    EXPECT_DOUBLE_EQ(got.tools[2].diameter, 4);
    EXPECT_DOUBLE_EQ(got.tools[3].diameter, 5);
    EXPECT_EQ(got.warnings, (std::vector<std::string>{
                                "1 tool was listed twice in the same folder with identical settings; the extra copy "
                                "was skipped."}));
}

TEST(VTDBImport, MissingFeedsGetPlaceholdersAndTheFirstRecordWithAFeedWins) {
    const ImportedTools got = importFixture("placeholders.vtdb");
    // The rows look tools up by name, while the warnings are still read from the full result.
    const auto tools = byName(got);
    const struct {
        const char* name;
        double feed, plunge;
        std::int64_t rpm;
    } rows[] = {
        {"No record", 1000, 300, 18000},
        {"No feed", 1000, 200, 12000},
        {"Second has feed", 800, 250, 12000},
        {"First has feed", 500, 300, 18000},
    };
    // "No record" shows the full placeholder set: 1000, 300 and 18000. "No feed" shows that values
    // are filled in one by one: it gets the feed of 1000 but has its own plunge of 200 and speed
    // of 12000.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // at() would throw on a missing name. The assertion ends the test with the row's name from
        // the trace instead, and the rows after it are not run.
        ASSERT_TRUE(tools.contains(row.name));
        const Tool& t = tools.at(row.name);
        EXPECT_DOUBLE_EQ(t.feedRate, row.feed);
        EXPECT_DOUBLE_EQ(t.plungeRate, row.plunge);
        EXPECT_EQ(t.spindleRPM, row.rpm);
    }
    EXPECT_EQ(got.warnings, (std::vector<std::string>{
                                "2 tools had no feeds and speeds in the database; placeholder values were used — "
                                "check them before cutting."}));
}

TEST(VTDBImport, RatesStepdownsAndStepoversConvertAndClamp) {
    const auto tools = byName(importFixture("cutting.vtdb"));
    const struct {
        const char* name;
        double feed, plunge, stepdown, stepover;
    } rows[] = {
        {"Inch data", 1524, 762, 3.175, 0.4},
        {"Metres", 1500, 300, 0.05, 0.95},
        {"V default", 900, 300, 3, 0.1},
        {"No rate units", 254, 127, 1, 2.0 / 6},
    };
    // Rates and stepdowns are expected in millimetres: 1524 is 60 inches, 762 is 30, 254 is 10,
    // 127 is 5, and 3.175 is an eighth of an inch. Stepover is a fraction, as in 2.0 / 6, which
    // has no exact decimal form.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(tools.contains(row.name));
        const Tool& t = tools.at(row.name);
        // The tolerance absorbs the rounding that unit conversion and division leave in the last
        // digits.
        EXPECT_NEAR(t.feedRate, row.feed, 1e-9);
        EXPECT_NEAR(t.plungeRate, row.plunge, 1e-9);
        EXPECT_NEAR(t.stepdown, row.stepdown, 1e-9);
        EXPECT_NEAR(t.stepover, row.stepover, 1e-9);
    }
}

TEST(VTDBImport, KeyholeNamesMakeKeyholeEndMills) {
    const ImportedTools got = importFixture("keyhole.vtdb");
    ASSERT_EQ(got.tools.size(), 2u);
    EXPECT_EQ(got.tools[0].type, ToolType::keyhole);
    // The second tool keeps its V-bit type, and the single warning below names only the first.
    EXPECT_EQ(got.tools[1].type, ToolType::vBit);
    EXPECT_EQ(got.warnings,
              (std::vector<std::string>{"1/4 Keyhole Cutter: keyhole bit: set its neck diameter in the Tool Library so "
                                        "the preview shows the slot."}));
    // Upper or lower case makes no difference, and the two words may be split by a space or a
    // hyphen. "Slot" alone or a cut-off "keyhol" is not enough.
    for (const auto& [name, keyhole] : std::vector<std::pair<std::string, bool>>{
             {"Key Hole", true}, {"t-slot cutter", true}, {"T SLOT", true}, {"Slot", false}, {"keyhol", false}})
        EXPECT_EQ(VTDBToolDatabaseImporter::looksLikeKeyhole(name), keyhole) << name;
}

TEST(VTDBImport, FoldersFollowTheTreeAndACycleEnds) {
    const auto tools = byName(importFixture("tools.vtdb"));
    ASSERT_EQ(tools.size(), 3u);
    // The importer hands its folders to the library's normalisation; so does the expectation.
    const auto normalisedGroup = [](Tool t, const std::string& raw) {
        // The tool is taken by value, so changing its group leaves the imported one in the map as
        // it was.
        t.group = raw;
        return ToolHierarchy::normalizeTools({t}, false).first.at(0).group;
    };
    EXPECT_EQ(tools.at("Six").group, normalisedGroup(tools.at("Six"), "Router Bits / Metric"));
    // The literal pins the result itself. The line before would still pass if the importer and the
    // library's normalisation changed together.
    EXPECT_EQ(tools.at("Six").group, "Router Bits / Metric");
    // The expected folder is the fixture's file name without its extension.
    EXPECT_EQ(tools.at("Loose").group, normalisedGroup(tools.at("Loose"), "tools"));
    // Loop A's parent is Loop B, whose parent is Loop A: the walk stops there.
    EXPECT_EQ(tools.at("Looped").group, normalisedGroup(tools.at("Looped"), "Loop B / Loop A"));
}

TEST(VTDBImport, TypesOutlinesAndTheirSkips) {
    const ImportedTools got = importFixture("types.vtdb");
    const auto tools = byName(got);
    EXPECT_EQ(namesOf(got),
              (std::vector<std::string>{"Form mm", "Form inch", "Drag", "Drill", "Radiused", "Engraver", "Ball"}));
    // Seven names and seven map entries together rule out repeats, and the at() calls below rely
    // on these tools being there.
    ASSERT_EQ(tools.size(), 7u);
    EXPECT_EQ(tools.at("Form mm").type, ToolType::form);
    EXPECT_EQ(tools.at("Form mm").profile, (std::vector<Vec2>{{0, 0}, {3, 5}}));
    // Both coordinates are converted: 6.35 is a quarter inch and 12.7 half an inch. The diameter
    // below is twice the outline's widest x, 2 × 6.35 = 12.7.
    EXPECT_EQ(tools.at("Form inch").profile, (std::vector<Vec2>{{0, 0}, {6.35, 12.7}}));
    EXPECT_DOUBLE_EQ(tools.at("Form inch").diameter, 12.7);
    // A drag bit is kept as the nearest type and named in a warning, whereas skipped tools are
    // only counted.
    EXPECT_EQ(tools.at("Drag").type, ToolType::vBit);
    EXPECT_EQ(tools.at("Drill").angle, 118);
    EXPECT_EQ(tools.at("Drill").type, ToolType::drill);
    // 1.5875 mm is 1/16 inch; the ball's flute length of 19.05 further down is 3/4 inch.
    EXPECT_DOUBLE_EQ(tools.at("Radiused").tipRadius, 1.5875);
    EXPECT_EQ(tools.at("Engraver").flatDiameter, 0.5);
    EXPECT_EQ(tools.at("Engraver").tipRadius, 0);
    EXPECT_EQ(tools.at("Engraver").angle, 30);
    EXPECT_EQ(tools.at("Ball").flatDiameter, 0);
    EXPECT_EQ(tools.at("Ball").tipRadius, 0);
    EXPECT_DOUBLE_EQ(tools.at("Ball").fluteLength, 19.05);
    EXPECT_EQ(tools.at("Form mm").fluteLength, 0);
    EXPECT_EQ(got.warnings,
              (std::vector<std::string>{"Drag: diamond drag bit imported as a V-bit.",
                                        "2 form tools had a profile Tavren couldn't read and were skipped.",
                                        "3 tools of types Tavren doesn't support (laser, etc.) were skipped."}));
}

TEST(VTDBImport, IntegerIdsAndRowsWithoutTypeOrSize) {
    const ImportedTools got = importFixture("integers.vtdb");
    // Exactly one tool and, at the end, no warnings: the rows without a type or size are passed
    // over silently, unlike unsupported types, which are counted.
    ASSERT_EQ(got.tools.size(), 1u);
    const Tool& t = got.tools[0];
    EXPECT_EQ(t.name, "2 flute End Mill");
    EXPECT_EQ(t.group, "Bits");
    EXPECT_EQ(t.feedRate, 1200);
    EXPECT_EQ(t.spindleRPM, 17000);
    EXPECT_DOUBLE_EQ(t.stepover, 0.4);
    EXPECT_EQ(t.fluteLength, 0);
    EXPECT_TRUE(got.warnings.empty());
}

TEST(VTDBImport, AnImportStopsAtTenThousandTools) {
    const ImportedTools got = importFixture("many.vtdb");
    ASSERT_EQ(got.tools.size(), 10'000u);
    // The last name shows that the cap keeps the first tools in order. The placeholder count is
    // 10000 as well, so tools past the cap do not add to it.
    EXPECT_EQ(got.tools.back().name, "Bit 10000");
    EXPECT_EQ(got.warnings, (std::vector<std::string>{
                                "10000 tools had no feeds and speeds in the database; placeholder values were used — "
                                "check them before cutting.",
                                "Only the first 10,000 tools were imported."}));
}

TEST(VTDBImport, NothingUsable) {
    const ImportedTools got = importFixture("empty.vtdb");
    // A readable database without usable tools is not an error: the result is empty and the
    // warnings explain why, while files that are not tool databases throw.
    EXPECT_TRUE(got.tools.empty());
    EXPECT_EQ(got.warnings, (std::vector<std::string>{
                                "1 tool of types Tavren doesn't support (laser, etc.) was skipped.",
                                "No usable tools were found."}));
}

TEST(VTDBImport, LengthsAsText) {
    const struct {
        double value;
        bool fraction;
        const char* text;
    } rows[] = {
        {0.375, true, "3/8"}, {1.0, true, "1"}, {1.5, true, "1-1/2"}, {0.3, true, "0.3"},
        {6.35, false, "6.35"}, {6.0, false, "6"}, {0.25, false, "0.25"}, {0.5, true, "1/2"},
        {1.0 / 64, true, "1/64"}, {2.0 + 3.0 / 32, true, "2-3/32"}, {0, true, "0"}, {-0.25, true, "-0.25"},
        {12.3456, false, "12.346"},
    };
    // With fractions on, 0.375 is 24/64 and reduces to 3/8, whereas 0.3 × 64 = 19.2 is no whole
    // number of 64ths and stays decimal, as does the negative value. Decimals drop trailing zeros
    // and round to three places, so 12.3456 gives 12.346.
    for (const auto& row : rows)
        EXPECT_EQ(VTDBToolDatabaseImporter::format(row.value, row.fraction), row.text) << row.value;
}

TEST(VTDBImport, NameFormatExpansion) {
    VTDBToolDatabaseImporter::NameFields inch;
    inch.typeCode = 2;
    inch.type = ToolType::radiusedEndMill;
    // The fields hold lengths in the database's unit, so 0.5 with inches set is printed as 1/2 and
    // not converted, unlike an imported tool's diameter.
    inch.diameter = 0.5;
    inch.inches = true;
    inch.tipRadius = 0.0625;
    inch.flutes = 3;
    inch.angle = 90;
    VTDBToolDatabaseImporter::NameFields mm;
    // Only the diameter is set, so the rows using these fields also show what the defaults give:
    // "End Mill" for the type and nothing for the angle.
    mm.diameter = 6;
    const struct {
        const char* format;
        // A reference, so the table points at the two locals above, which outlive it.
        const VTDBToolDatabaseImporter::NameFields& fields;
        const char* name;
    } rows[] = {
        {"Plain name", inch, "Plain name"},
        {"{Tool Type} {Diameter|F}{Units Short} {Tip Radius|f} R", inch, "Radiused End Mill 1/2\" 1/16 R"},
        {"{ DIAMETER |F} {Units}, {Num Flutes} flutes, {Angle}", inch, "1/2 inches, 3 flutes, 90°"},
        {"{Diameter|F} {Units Short}", mm, "6 mm"},
        {"{Angle}{Flutes} {Tool Type}", mm, " End Mill"},
        {"{} {|} x", mm, " x"},
        {"{Diameter}   mm", mm, "6  mm"},
        {"{Diameter} {Tool Type", mm, "6 {Tool Type"},
        {"{Diameter}  {oops", mm, "6  {oops"},
    };
    // Case and spaces inside the braces are ignored, and an empty placeholder vanishes while the
    // space after it stays. Three spaces come out as two, as one pass over pairs gives. An
    // unclosed brace is kept as text, and in the last row both spaces before it survive.
    for (const auto& row : rows) EXPECT_EQ(VTDBToolDatabaseImporter::expandName(row.format, row.fields), row.name) << row.format;
}

TEST(VTDBImport, OpenInAnotherProgramWarnsWhenReadImmutable) {
    // As for the reader: a read-only folder, read by "nobody" when the tests run as root.
    const std::filesystem::path folder = toolDatabaseFixtures() / "busy";
    std::filesystem::create_directories(folder);
    // Overwriting lets the test run again over the copy left by an earlier run.
    std::filesystem::copy_file(toolDatabaseFixtures() / "wal.vtdb", folder / "wal.vtdb",
                               std::filesystem::copy_options::overwrite_existing);
    { std::ofstream(folder / "wal.vtdb-wal") << "frames the other program has not checkpointed"; }
    // The unprivileged user must be able to pass through the fixture folder and read both files,
    // whatever the umask was when they were made.
    std::filesystem::permissions(toolDatabaseFixtures(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder / "wal.vtdb", std::filesystem::perms(0644));
    std::filesystem::permissions(folder / "wal.vtdb-wal", std::filesystem::perms(0644));
    // Write access goes last, because the files above could not be created in the folder without
    // it.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));
    const std::filesystem::path file = folder / "wal.vtdb";
    // The body runs in a child process, so giving up root there does not affect the other tests.
    // Root ignores permission bits, hence the switch; the group goes first, since after setuid the
    // process may no longer change it. Exit code 10 means the switch failed, 11 that the import
    // gave something else, and the empty pattern accepts any error output.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(10);
            const ImportedTools got = VTDBToolDatabaseImporter().importTools(file);
            const bool ok = got.tools.size() == 1 && got.tools[0].name == "In WAL" &&
                            got.warnings == std::vector<std::string>{
                                                "This tool database is open in another program; tools saved there "
                                                "recently may be missing. Close it and import again."};
            std::_Exit(ok ? 0 : 11);
        },
        ::testing::ExitedWithCode(0), "");
    // EXPECT_EXIT does not stop the test on failure, so the folder becomes writable again even
    // then, and a later run can replace or delete its files.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    // Opened the plain way, the same file gives no warning.
    EXPECT_TRUE(importFixture("wal.vtdb").warnings.empty());
}

} // namespace
