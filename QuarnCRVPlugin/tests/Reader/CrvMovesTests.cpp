// Move blocks written record by record by our fixture writer.
#include <gtest/gtest.h>

#include "QuarnCRVPlugin/Core/CrvMoves.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCRVPlugin/tests/Support/CrvFixtureWriter.h"

using namespace quarn;
using namespace quarn::crv;
using quarn::crv::testing::RecordWriter;
using Rec = CrvMoveReader::Record;

namespace {

using Motion = RecordWriter::Motion;

// A block: its byte length, then the records.
RecordWriter& moveBlock(RecordWriter& w, const std::vector<Motion>& records, int lengthAdjust = 0) {
    // The adjustment changes the stated length but not the records, so a test can make the two
    // disagree.
    return w.moveBlock(records, lengthAdjust);
}

// Type 9 opens a block and type 10 closes it; type 2 is a rapid and type 3 a feed. The last feed
// starts at x = 12 although the one before ended at x = 10, which leaves a gap to be joined.
const std::vector<Motion> example{{9, {}, {}},
                                  {2, {0, 0, 5}, {10, 0, 5}},
                                  {3, {10, 0, 5}, {10, 0, -1}},
                                  {3, {12, 0, -1}, {20, 0, -1}},
                                  {10, {}, {}}};

TEST(CrvMoveBlocks, FourRecordExample) {
    RecordWriter w;
    // Seven bytes put the block at an odd offset, so a search in steps of four from the start
    // would miss it.
    w.zeros(7);
    moveBlock(w, example);
    const auto found = CrvMoveReader::firstBlock(w.data, {0, w.data.size()});
    ASSERT_TRUE(found.records);
    EXPECT_EQ(found.records->size(), 5u);
    EXPECT_EQ((*found.records)[1], (Rec{2, {0, 0, 5}, {10, 0, 5}}));
    const auto moves = CrvMoveReader::moves(*found.records, {});
    const std::vector<Move> expected{{MoveKind::rapid, {10, 0, 5}},
                                     {MoveKind::feed, {10, 0, -1}},
                                     {MoveKind::feed, {12, 0, -1}},
                                     {MoveKind::feed, {20, 0, -1}}};
    // The start of a record becomes a move of its own when it differs from where the last one
    // ended, here (12, 0, -1). The very first start, (0, 0, 5), gives none.
    EXPECT_EQ(moves, expected);
}

TEST(CrvMoveBlocks, JoiningBackAndPassedOverTypes) {
    const std::vector<Rec> records{{3, {0, 0, -1}, {10, 0, -1}}, {5, {50, 50, 50}, {60, 60, 60}},
                                   {3, {12, 0, -1}, {10, 0, -1}}, {3, {10, 0, -1}, {10, 0, -1}}};
    // The second argument is a scale and an origin: x = 10 becomes 2 × (10 - 1) = 18 and z = -1
    // becomes 2 × (-1 + 1) = 0. Type 5 is passed over, the start at 12 is joined as 22, and the
    // last feed goes nowhere and adds nothing.
    const auto moves = CrvMoveReader::moves(records, {2, 1, 0, -1});
    const std::vector<Move> expected{{MoveKind::feed, {18, 0, 0}}, {MoveKind::feed, {22, 0, 0}}, {MoveKind::feed, {18, 0, 0}}};
    EXPECT_EQ(moves, expected);
}

struct BlockCase {
    const char* label;
    std::vector<Motion> records;
    int lengthAdjust;
    bool present;
};

class CrvMoveBlockRows : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CrvMoveBlockRows, Reads) {
    RecordWriter w;
    moveBlock(w, GetParam().records, GetParam().lengthAdjust);
    // Zeros after the block keep a stated length that is too long inside the data, so endsShort
    // fails on its records and not on the end of the stream.
    w.zeros(64);
    EXPECT_EQ(CrvMoveReader::block(w.data, 0).has_value(), GetParam().present) << GetParam().label;
}

// A plain record takes 32 bytes, so an opening and a closing one make 64, the smallest length here
// that reads. Adding 16 leaves half a record over. A coordinate of 1e6 is refused while 999999
// passes, and a 40-byte record is stepped over by its own length.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrvMoveBlockRows,
    ::testing::Values(BlockCase{"example", example, 0, true},
                      BlockCase{"length63", {{9, {}, {}}, {10, {}, {}}}, -1, false},
                      BlockCase{"endsShort", {{9, {}, {}}, {10, {}, {}}}, 16, false},
                      BlockCase{"lastNotClose", {{9, {}, {}}, {3, {}, {1, 1, 1}}}, 0, false},
                      BlockCase{"million", {{9, {}, {}}, {3, {}, {1e6, 0, 0}}, {10, {}, {}}}, 0, false},
                      BlockCase{"justUnder", {{9, {}, {}}, {3, {}, {999999, 0, 0}}, {10, {}, {}}}, 0, true},
                      BlockCase{"longRecord", {{9, {}, {}}, {3, {}, {1, 0, 0}, 40}, {10, {}, {}}}, 0, true}),
    [](const auto& info) { return info.param.label; });

TEST(CrvMoveBlocks, FirstBlockSkipsBadCandidates) {
    RecordWriter w;
    w.zeros(4);
    moveBlock(w, {{9, {}, {}}, {3, {}, {1, 1, 1}}});  // ends with a feed: no block
    moveBlock(w, example);
    const auto found = CrvMoveReader::firstBlock(w.data, {0, w.data.size()});
    ASSERT_TRUE(found.records);
    EXPECT_EQ(found.records->front().type, 9u);
    EXPECT_EQ(found.records->size(), 5u);
    // The first 40 bytes cannot hold either block whole.
    EXPECT_FALSE(CrvMoveReader::firstBlock(w.data, {0, 40}).records);
}

TEST(CrvMoveBlocks, ManyLongCandidatesStopAtTheWorkBudget) {
    // Units of an opening record and a 40-byte feed whose last word is the next
    // unit's block length: every candidate's block runs aligned through all the
    // units after it and never closes, so reading each would cost the stream
    // squared.
    const std::size_t count = 40000;
    RecordWriter w;
    w.u32(static_cast<std::uint32_t>(count * 72));
    for (std::size_t i = 0; i < count; ++i) {
        w.u32(9).zeros(24).u32(32);
        // The feed's last word states the bytes left after this unit, 72 for each unit still to
        // come, so it reads as the length of another block.
        w.u32(3).zeros(24).u32(40).zeros(4).u32(static_cast<std::uint32_t>((count - i - 1) * 72));
    }
    w.zeros(64);
    const auto found = CrvMoveReader::firstBlock(w.data, {0, w.data.size()});
    EXPECT_FALSE(found.records);
    // Tells a search that was stopped from one that looked everywhere and found nothing.
    EXPECT_TRUE(found.workBudgetSpent);
}

TEST(CrvMoveBlocks, RaisedCancelFlagEndsWithoutResult) {
    RecordWriter w;
    w.zeros(4);
    moveBlock(w, example);
    std::atomic<bool> cancel{true};
    CrvBudget budget;
    budget.workLimit = CrvBudget::workFor(w.data.size());
    budget.cancel = &cancel;
    EXPECT_THROW(CrvMoveReader::firstBlock(w.data, {0, w.data.size()}, &budget), quarn::CancelledError);
    // The same budget serves again once the flag is lowered; the cancelled call must not have used
    // it up.
    cancel = false;
    EXPECT_TRUE(CrvMoveReader::firstBlock(w.data, {0, w.data.size()}, &budget).records);
}

// One feed of length 10, measured against a scan angle of 0. The three lengths are all of it, the
// part along the angle, and the part of that running backwards.
struct ScanCase {
    const char* label;
    Vec3 from, to;
    bool crossHatch;
    double total, along, reversed;
};

class CrvScanStats : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CrvScanStats, AlongTheAngle) {
    const auto& c = GetParam();
    RecordWriter w;
    w.zeros(8);
    moveBlock(w, {{9, {}, {}}, {3, {c.from.x, c.from.y, c.from.z}, {c.to.x, c.to.y, c.to.z}}, {10, {}, {}}});
    const auto stats = CrvMoveReader::scanStats(w.data, {{0, w.data.size()}}, 0, c.crossHatch, 200000);
    ASSERT_TRUE(stats);
    EXPECT_DOUBLE_EQ(stats->totalLength, c.total) << c.label;
    EXPECT_DOUBLE_EQ(stats->alongLength, c.along) << c.label;
    EXPECT_DOUBLE_EQ(stats->reversedLength, c.reversed) << c.label;
}

// A reversed feed counts both as along and as reversed. A feed at a right angle counts as along
// only when cross-hatching is on.
INSTANTIATE_TEST_SUITE_P(Rows, CrvScanStats,
                         ::testing::Values(ScanCase{"along", {0, 0, 0}, {10, 0, 0}, false, 10, 10, 0},
                                           ScanCase{"reversed", {10, 0, 0}, {0, 0, 0}, false, 10, 10, 10},
                                           ScanCase{"across", {0, 0, 0}, {0, 10, 0}, false, 10, 0, 0},
                                           ScanCase{"crossHatched", {0, 0, 0}, {0, 10, 0}, true, 10, 10, 0}),
                         [](const auto& info) { return info.param.label; });

TEST(CrvScanStats, LimitAndMissingBlocks) {
    RecordWriter w;
    w.zeros(8);
    moveBlock(w, {{9, {}, {}}, {3, {}, {10, 0, 0}}, {3, {}, {10, 0, 0}}, {10, {}, {}}});
    // With no range, or a range too short for the block, there is no result at all, which differs
    // from a total of 0.
    EXPECT_FALSE(CrvMoveReader::scanStats(w.data, {}, 0, false, 10));
    EXPECT_FALSE(CrvMoveReader::scanStats(w.data, {{0, 30}}, 0, false, 10));
    // The limit counts records, the opening one included, so 2 reaches the first feed and stops
    // before the second. A limit of 0 still finds the block and returns a total of 0.
    EXPECT_DOUBLE_EQ(CrvMoveReader::scanStats(w.data, {{0, w.data.size()}}, 0, false, 2)->totalLength, 10);
    EXPECT_DOUBLE_EQ(CrvMoveReader::scanStats(w.data, {{0, w.data.size()}}, 0, false, 0)->totalLength, 0);

    // The budget bounds the records read across every range: two ranges over
    // one block read it once in all with room for two records.
    CrvBudget budget;
    // Two records of 32 bytes: the opening one and the first feed.
    budget.workLimit = 64;
    const auto spent = CrvMoveReader::scanStats(w.data, {{0, w.data.size()}, {0, w.data.size()}}, 0, false, 10, &budget);
    // A budget started afresh for each range would give 20.
    EXPECT_DOUBLE_EQ(spent->totalLength, 10);
    EXPECT_EQ(budget.examinedBytes, budget.workLimit);
}

} // namespace
