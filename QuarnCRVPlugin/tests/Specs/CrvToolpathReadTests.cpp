// Toolpath streams written by our fixture writer, read into specs and notes.
#include <gtest/gtest.h>

#include <atomic>

#include "QuarnCRVPlugin/Core/CrvToolpathRecords.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/tests/Specs/CrvSpecFixtures.h"

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::keyOf;
using quarn::crv::testing::RecordWriter;
using Reader = CrvToolpathReader;
using Bit = RecordWriter::Bit;
using Motion = RecordWriter::Motion;

namespace {

Uuid readPath(std::uint8_t first) { return quarn::crv::testing::pathFor(first); }

// Identifiers 1…4 came in as paths; group 0x20 holds 1, 2 and 9 (not imported).
Reader::PathIDs readPaths() { return quarn::crv::testing::pathsUpTo(4); }
Reader::Groups readGroups() { return {{keyOf(0x20), {keyOf(1), keyOf(2), keyOf(9)}}}; }

// Hands the reader the fixed paths and groups above and no budget, so a test that needs a budget
// has to call Reader::read itself. Scale 1 keeps file units, which lets expected depths be read
// straight off the fixture numbers.
Reader::Result readStream(const RecordWriter& w, double scale = 1, bool inches = false,
                          std::vector<Uuid> frames = {}, const Reader::Limits& limits = {},
                          std::optional<CrvMoveReader::Placement> placement = std::nullopt) {
    return Reader::read(w.data, readPaths(), readGroups(), scale, inches, frames, placement, nullptr, limits);
}

// A program at `depth` (file units): travel, plunge, one cut, travel.
std::vector<Motion> carving(double depth, double x = 0) {
    // Motions 9 and 10 bracket the program and give no move of their own: the four between them
    // come back as four moves. For depth -0.5 and x 0, the cut runs from (0, 0, -0.5) to (1, 0,
    // -0.5).
    return {{9, {}, {}},
            {2, {x, 0, 1}, {x, 0, 0.5}},
            {7, {x, 0, 0.5}, {x, 0, depth}},
            {3, {x, 0, depth}, {x + 1, 0, depth}},
            {2, {x + 1, 0, depth}, {x + 1, 0, 0.5}},
            {10, {}, {}}};
}

// Flattens each note to "subject: text", or the bare text when it has no subject, and keeps the
// reader's order so that tests can check order as well as wording.
std::vector<std::string> readTexts(const std::vector<ImportNote>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes)
        out.push_back((n.subject ? *n.subject + ": " : std::string()) + n.text);
    return out;
}

const std::string replayedNote =
    "The file's own moves, replayed as saved. Change its bit or depths in the program that made the file.";

TEST(CrvToolpathRead, GroupsExpandAndRecordsWithoutANodeOnlyUseTheirPaths) {
    // Group 0x20 comes first in the vector list and expands in place, so the result is 1, 2, then
    // 3. Identifier 9 has no imported path: it is dropped and counted in the "1 shape" note.
    RecordWriter w;
    w.ownedToolpath("Profile 1").textParameter("ToolpathType", "Profile").vectorList({0x20, 3});
    // A part of Profile 1: its vectors count as used, it is no toolpath.
    w.toolpathHeader("part").newClass("utEndMillTool").bit({}).vectorList({4});
    const auto r = readStream(w);
    ASSERT_EQ(r.toolpaths.size(), 1u);
    EXPECT_EQ(r.toolpaths[0].pathIDs, (std::vector{readPath(1), readPath(2), readPath(3)}));
    // Path 4 is named by the part alone. It shows up here but not in the toolpath's own pathIDs,
    // so the two results must be collected separately.
    EXPECT_EQ(r.usedPathIDs, (std::unordered_set{readPath(1), readPath(2), readPath(3), readPath(4)}));
    EXPECT_EQ(readTexts(r.notes),
              (std::vector<std::string>{
                  "Profile 1: 1 shape wasn't imported, so it may cut less than in the original file.",
                  "1 router toolpath", "Tavren recalculates the toolpath. Check depths, bits and feeds."}));
}

TEST(CrvToolpathRead, VersionEightBitItemsStayWithTheirToolpath) {
    RecordWriter w;
    // The bit's name must not replace the toolpath's, and the parameters and vectors written after
    // the bit must still be found. A reader that lost its place in the version 8 bit would miss
    // the pocket kind.
    w.ownedToolpath("Form", {.version = 8, .name = "Ogee"}, 3).textParameter("ToolpathType", "Pocket").vectorList({1});
    const auto r = readStream(w);
    ASSERT_EQ(r.toolpaths.size(), 1u);
    EXPECT_EQ(r.toolpaths[0].name, "Form");
    EXPECT_EQ(r.toolpaths[0].tool.name, "Ogee");
    EXPECT_EQ(r.toolpaths[0].kind.rawValue, "pocket");
}

TEST(CrvToolpathRead, CarvingDialogKeepsItsMovesOnlyInThatExactCase) {
    RecordWriter w;
    // A key starting with _lftd is enough to mark a laser toolpath, yet this one must keep its
    // moves: the exact dialog name wins. The second toolpath differs in the case of "UI" and falls
    // through to laser.
    w.ownedToolpath("Carve").textParameter("EditingDialog", "ui3CarvingForm").numberParameter("_lftdStepover", 0.1)
        .numberParameter("_vcpdStartDepth", 0.1).vectorList({1});
    w.moveBlock(carving(-0.5));
    w.ownedToolpath("Laser").textParameter("EditingDialog", "UI3CarvingForm").numberParameter("_lftdStepover", 0.1)
        .numberParameter("_ptdMaxPower", 40).vectorList({2});
    // The scale converts stored parameters and the placement converts moves, so both carry 25.4
    // for a file in inches. If they differed, the start depth and the cut depth would be in
    // different units.
    const auto r = readStream(w, 25.4, true, {}, {}, CrvMoveReader::Placement{25.4, 0, 0, 0});
    ASSERT_EQ(r.toolpaths.size(), 2u);
    EXPECT_EQ(r.toolpaths[0].kind.rawValue, "imported-moves");
    EXPECT_EQ(r.toolpaths[1].kind.rawValue, "laser-fill");
    // The cut depth comes from the lowest move, 0.5 × 25.4 = 12.7, as a positive number. The start
    // depth comes from the stored parameter, 0.1 × 25.4 = 2.54.
    EXPECT_NEAR(r.toolpaths[0].cutDepth, 12.7, 1e-6);
    EXPECT_NEAR(r.toolpaths[0].startDepth, 2.54, 1e-9);
    ASSERT_EQ(r.importedMoves.size(), 1u);
    // The moves are tied to their toolpath by this id, not by position: the laser toolpath has a
    // spec but no entry in importedMoves.
    EXPECT_EQ(r.importedMoves[0].specID, r.toolpaths[0].id);
    EXPECT_FALSE(r.importedMoves[0].vectorsFingerprint);
    ASSERT_TRUE(r.importedMoves[0].importedTool);
    EXPECT_EQ(r.importedMoves[0].importedTool->name, "End Mill");
    const auto moves = r.importedMoves[0].moves();
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[1].kind, MoveKind::plunge);
    EXPECT_NEAR(moves[2].to.x, 25.4, 1e-5);
    EXPECT_NEAR(moves[2].to.z, -12.7, 1e-5);
    const auto notes = readTexts(r.notes);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "Carve: " + replayedNote), notes.end());
}

TEST(CrvToolpathRead, CarvedPartsAndTheirDepths) {
    // The toolpath, a part with moves and a part without: the parts note first,
    // the readable moves in part order.
    RecordWriter w;
    // A start depth of 9 lies below everything the parts cut, so it should be held to the deepest
    // move, 2.
    w.ownedToolpath("Carve").textParameter("EditingDialog", "ui3CarvingForm").numberParameter("_vcpdStartDepth", 9);
    w.moveBlock(carving(-1, 0));
    w.toolpathHeader("part a").newClass("utEndMillTool").bit({});
    // Filler in place of a move block, so part a has a header and a bit but nothing to replay.
    w.zeros(40);
    w.toolpathHeader("part b").newClass("utEndMillTool").bit({});
    w.moveBlock(carving(-2, 10));
    w.ownedToolpath("Rapids only").textParameter("EditingDialog", "ui3CarvingForm");
    // Travel alone is not enough: with no plunge or cut the block counts as unreadable and the
    // toolpath gets no spec.
    w.moveBlock({{9, {}, {}}, {2, {0, 0, 1}, {5, 5, 1}}, {10, {}, {}}});
    const auto r = readStream(w);
    ASSERT_EQ(r.toolpaths.size(), 1u);
    // The deepest cut over all the parts: the toolpath's own block reaches 1 and part b reaches 2.
    EXPECT_EQ(r.toolpaths[0].cutDepth, 2);
    EXPECT_EQ(r.toolpaths[0].startDepth, 2);  // the stored start is past the deepest move
    EXPECT_TRUE(r.toolpaths[0].pathIDs.empty());  // no vectors: not refused, the moves don't need them
    const auto moves = r.importedMoves.at(0).moves();
    // The first move belongs to the toolpath's own block at x 0 and the last to part b, which ends
    // at 10 + 1 = 11, so the blocks were joined in stream order.
    EXPECT_EQ(moves.front().to, Vec3(0, 0, 0.5));
    EXPECT_EQ(moves.back().to, Vec3(11, 0, 0.5));
    const auto notes = readTexts(r.notes);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), "Carve: 1 of its parts had no moves Tavren could read; they were left out.");
    EXPECT_EQ(notes.back(), "Rapids only: its calculated moves couldn't be read");
}

TEST(CrvToolpathRead, ClearancePairingAndNoteOrder) {
    RecordWriter w;
    w.ownedToolpath("Odd").textParameter("ToolpathType", "Fluting").vectorList({1});
    // Listing the vectors as 2, 1 against 1, 2 in the V-carve must not prevent the pairing.
    w.ownedToolpath("V-Carve 1 [Clear 1]").textParameter("ToolpathType", "AreaClearToolpath").vectorList({2, 1});
    w.ownedToolpath("V-Carve 1").textParameter("ToolpathType", "VCarve").vectorList({1, 2});
    w.ownedToolpath("Pocket 1 [Clear 2]").textParameter("ToolpathType", "Pocket").vectorList({3});  // not marked
    w.ownedToolpath("Pocket 1").textParameter("ToolpathType", "Pocket").vectorList({3});
    w.ownedToolpath("Carve").textParameter("EditingDialog", "ui3CarvingForm");
    w.moveBlock(carving(-1));
    w.ownedToolpath("Burn").textParameter("EditingDialog", "uiLaserForm").numberParameter("_ptdMaxPower", 40)
        .numberParameter("_lftdStepover", 0.1).vectorList({4});
    w.moveBlock({{9, {}, {}}, {3, {0, 0, 0}, {10, 0, 0}}, {10, {}, {}}});
    const auto r = readStream(w);
    // Seven are written and the fluting one is refused, so later indexes move down by one: the
    // clearance is 0 and Burn is 5.
    ASSERT_EQ(r.toolpaths.size(), 6u);
    EXPECT_EQ(r.toolpaths[0].name, "V-Carve 1 clearance");
    EXPECT_EQ(r.toolpaths[0].kind.rawValue, "area-clearance");
    EXPECT_EQ(r.toolpaths[2].name, "Pocket 1 [Clear 2]");
    EXPECT_EQ(r.toolpaths[2].kind.rawValue, "pocket");
    // Burn has a move block too, but its dialog is not the carving one, so it becomes a laser fill
    // to be recalculated.
    EXPECT_EQ(r.toolpaths[5].kind.rawValue, "laser-fill");
    const std::string vcarveNote = "depth and bit come from an unconfirmed part of the file. Check them.";
    // Compares the whole list, because the order matters: warnings to check, the counts, the
    // recalculation note, pairing and replay remarks, then refusals. Odd is first in the stream
    // but last here. Six toolpaths came in, and Carve is replayed, which leaves 5 to recalculate.
    EXPECT_EQ(readTexts(r.notes),
              (std::vector<std::string>{
                  "V-Carve 1: " + vcarveNote,
                  "Burn: the file doesn't say constant (M3) or dynamic (M4) power; your laser's setting in Tavren is used.",
                  "5 router toolpaths, 1 laser toolpath",
                  "Tavren recalculates 5 of the toolpaths. Check depths, bits and feeds.",
                  "V-Carve 1 [Clear 1]: came in as the clearance bit of V-Carve 1, from an unconfirmed part of the "
                  "file. Check it.",
                  "Carve: " + replayedNote,
                  "Odd: fluting toolpaths aren't supported yet",
              }));
}

TEST(CrvToolpathRead, LimitsRefuseWhatAProjectCannotKeep) {
    RecordWriter w;
    for (int i = 0; i < 3; ++i) {
        w.ownedToolpath("Carve " + std::to_string(i)).textParameter("EditingDialog", "ui3CarvingForm");
        w.moveBlock(carving(-1));  // five moves each
    }
    w.ownedToolpath("Profile").textParameter("ToolpathType", "Profile").vectorList({1});

    // The first limit counts toolpaths and the second counts moves over the whole project. Two
    // carvings fit within 10 and the third would pass it. Profile comes after the refused one and
    // is still read, which makes three toolpaths.
    const auto moves = readStream(w, 1, false, {}, Reader::Limits{10'000, 10});
    ASSERT_EQ(moves.toolpaths.size(), 3u);
    EXPECT_EQ(moves.importedMoves.size(), 2u);
    const auto movesNotes = readTexts(moves.notes);
    EXPECT_EQ(movesNotes.back(), "Carve 2: its calculated moves are more than Tavren keeps in one project");

    const auto count = readStream(w, 1, false, {}, Reader::Limits{2, 20'000'000});
    ASSERT_EQ(count.toolpaths.size(), 2u);
    EXPECT_EQ(readTexts(count.notes).back(), "Toolpaths: 2 more were left out; a project holds at most 2 toolpaths");

    // The same stream under the default limits keeps everything, so the losses above come from the
    // limits alone.
    const auto all = readStream(w);
    EXPECT_EQ(all.toolpaths.size(), 4u);
    EXPECT_EQ(all.importedMoves.size(), 3u);
}

TEST(CrvToolpathRead, MovesPastTheRangeAProjectHoldsAreRefused) {
    RecordWriter w;
    w.ownedToolpath("Far").textParameter("EditingDialog", "ui3CarvingForm");
    w.moveBlock(carving(-1, 9e5));  // within what a block holds, but inches past what a project does
    // Scaling takes x from 900,000 to 22,860,000, which is what puts the moves out of range.
    const auto r = readStream(w, 25.4, true, {}, {}, CrvMoveReader::Placement{25.4, 0, 0, 0});
    EXPECT_TRUE(r.toolpaths.empty());
    // The refusal is the sole note: with no toolpath brought in, there are no count or
    // recalculation lines.
    EXPECT_EQ(readTexts(r.notes), std::vector<std::string>{"Far: its calculated moves lie outside the range a project holds"});
}

TEST(CrvToolpathRead, CancelFlagStopsTheRead) {
    RecordWriter w;
    w.ownedToolpath("Profile").textParameter("ToolpathType", "Profile").vectorList({1});
    // Set before the read starts, so the outcome doesn't depend on timing. The work limit is sized
    // to the data so that cancelling, not running out of budget, ends the read.
    std::atomic<bool> cancel{true};
    CrvBudget budget;
    budget.workLimit = CrvBudget::workFor(w.data.size());
    budget.cancel = &cancel;
    EXPECT_THROW(Reader::read(w.data, readPaths(), readGroups(), 1, false, {}, std::nullopt, &budget), CancelledError);
}

TEST(CrvToolpathRead, ObjectRangesRunToTheNextOwner) {
    // Records 0 and 2 own a node; 1 and 3 are parts of the owner before them.
    std::vector<Reader::RawToolpath> raws(4);
    const std::size_t starts[] = {10, 30, 50, 70};
    const bool owns[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        raws[i].start = starts[i];
        raws[i].ownsNode = owns[i];
    }
    const auto ranges = [](const std::vector<ByteRange>& rs) {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (const auto& r : rs)
            out.emplace_back(r.lo, r.hi);
        return out;
    };
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    // Starting from an owner gives one range for it and one for each part after it, ending where
    // the next owner starts, at 50. The last range runs to the end of the data, 100.
    EXPECT_EQ(ranges(Reader::objectRanges(raws, 0, 100)), (Ranges{{10, 30}, {30, 50}}));
    EXPECT_EQ(ranges(Reader::objectRanges(raws, 2, 100)), (Ranges{{50, 70}, {70, 100}}));
    // Starting from a part gives just the rest of that object, without going back to its owner.
    EXPECT_EQ(ranges(Reader::objectRanges(raws, 3, 100)), (Ranges{{70, 100}}));
}

TEST(CrvToolpathRead, LaserByDialogKeyOrBitType) {
    Reader::RawToolpath raw;
    EXPECT_FALSE(Reader::isLaser(raw));
    raw.tool.type = 14;
    EXPECT_TRUE(Reader::isLaser(raw));
    // Each sign is cleared before the next is tried, so every one has to be enough by itself.
    raw.tool.type = 1;
    raw.params["_lftdX"] = {1.0};
    EXPECT_TRUE(Reader::isLaser(raw));
    raw.params.clear();
    raw.params["EditingDialog"] = {std::string("uiLaserForm")};
    EXPECT_TRUE(Reader::isLaser(raw));
    // One letter in a different case is enough for the dialog name not to match.
    raw.params["EditingDialog"] = {std::string("uilaserForm")};
    EXPECT_FALSE(Reader::isLaser(raw));
}

} // namespace
