#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "QuarnCore/Project/MoveList.h"

using namespace quarn;

namespace {

// Pieces of the given sizes; a piece starts with a rapid when asked, and
// every move carries its piece and place in its target.
class CountedBlock final : public MoveBlock {
public:
    CountedBlock(std::vector<std::size_t> sizes, bool rapids) : rapids_(rapids) {
        starts_.push_back(0);
        for (std::size_t n : sizes) starts_.push_back(starts_.back() + n);
    }
    std::size_t size() const override { return starts_.back(); }
    std::size_t pieces() const override { return starts_.size() - 1; }
    std::size_t pieceStart(std::size_t piece) const override { return starts_[std::min(piece, pieces())]; }
    void decode(std::size_t piece, std::vector<Move>& out) const override {
        ++decoded;
        out.clear();
        for (std::size_t i = 0; i < starts_[piece + 1] - starts_[piece]; ++i)
            out.emplace_back(i == 0 && rapids_ ? MoveKind::rapid : MoveKind::feed,
                             Vec3(static_cast<double>(piece), static_cast<double>(i), 0), 0.5f);
    }
    bool piecesStartWithRapids() const override { return rapids_; }
    std::size_t bytes() const override { return 0; }
    mutable int decoded = 0;

private:
    std::vector<std::size_t> starts_;
    bool rapids_;
};

std::vector<Move> plainOf(const MoveBlock& block) {
    std::vector<Move> out, piece;
    for (std::size_t k = 0; k < block.pieces(); ++k) {
        block.decode(k, piece);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

std::vector<Move> line(double y, int n) {
    std::vector<Move> out;
    for (int i = 0; i < n; ++i) out.emplace_back(i == 0 ? MoveKind::rapid : MoveKind::feed, Vec3(100.0 + i, y, -1));
    return out;
}

// Plain moves, a block with empty pieces, more plain moves: every way of
// reading gives the same moves in the same order.
TEST(MoveList, EveryWayOfReadingGivesTheSameMoves) {
    const auto block = std::make_shared<CountedBlock>(std::vector<std::size_t>{3, 0, 1, 0, 0, 4, 2}, true);
    MoveList list(line(1, 2));
    list.append(block);
    list.append(line(2, 3));
    std::vector<Move> expected = line(1, 2);
    const std::vector<Move> decoded = plainOf(*block);
    expected.insert(expected.end(), decoded.begin(), decoded.end());
    const std::vector<Move> tail = line(2, 3);
    expected.insert(expected.end(), tail.begin(), tail.end());

    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(std::vector<Move>(list.begin(), list.end()), expected);
    EXPECT_EQ(list.toVector(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(list[i], expected[i]) << i;
    EXPECT_EQ(list.front(), expected.front());
    EXPECT_EQ(list.back(), expected.back());
    std::vector<Move> spans;
    std::size_t count = 0;
    list.forEachSpan([&](std::span<const Move> s) {
        EXPECT_FALSE(s.empty());
        spans.insert(spans.end(), s.begin(), s.end());
        ++count;
    });
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(count, 2u + 4u); // the plain stretches and the block's pieces with moves
    EXPECT_TRUE(list.spansBreakAtRapids());
    EXPECT_TRUE(list.hasBlocks());
    EXPECT_EQ(list.records(), nullptr);
}

// A copy taken in the middle of a decoded piece reads on by itself, and
// the original is not disturbed by it.
TEST(MoveList, IteratorsCopiedInsideAPieceReadOnAlone) {
    const auto block = std::make_shared<CountedBlock>(std::vector<std::size_t>{4, 5}, true);
    MoveList list;
    list.append(block);
    const std::vector<Move> expected = list.toVector();
    auto it = list.begin();
    ++it;
    ++it;
    auto copy = it;
    std::vector<Move> fromCopy;
    for (; copy != list.end(); ++copy) fromCopy.push_back(*copy);
    EXPECT_EQ(fromCopy, std::vector<Move>(expected.begin() + 2, expected.end()));
    EXPECT_EQ(*it, expected[2]);
    auto assigned = list.begin();
    assigned = it;
    ++it;
    EXPECT_EQ(*assigned, expected[2]);
    EXPECT_EQ(*it, expected[3]);
}

// Algorithms take iterators by value at every step (std::none_of over a
// picture's 8 M moves made a copy of a scan line for each of them): a copy
// shares its piece, and each piece is decoded once.
TEST(MoveList, CopiedIteratorsShareTheirPiece) {
    const auto block = std::make_shared<CountedBlock>(std::vector<std::size_t>{3000, 2000}, true);
    MoveList list;
    list.append(block);
    auto it = list.begin();
    ++it;
    const auto copy = it;
    EXPECT_EQ(&*copy, &*it) << "the copy holds a piece of its own";
    auto assigned = list.begin();
    assigned = it;
    EXPECT_EQ(&*assigned, &*it);
    block->decoded = 0;
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const Move& m) { return m.to.z < 0; }));
    EXPECT_EQ(block->decoded, 2);
}

TEST(MoveList, TranslatingMovesPlainRecordsAndBlocksAlike) {
    const auto block = std::make_shared<CountedBlock>(std::vector<std::size_t>{2, 3}, true);
    MoveList list(line(1, 2));
    list.append(block);
    const std::vector<Move> before = list.toVector();
    list.translate({0.1, -2});
    list.translate({3, 0.7});
    const std::vector<Move> after = list.toVector();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Added one shift after the other, as a reader moving the records would.
        EXPECT_EQ(after[i].to.x, before[i].to.x + 0.1 + 3) << i;
        EXPECT_EQ(after[i].to.y, before[i].to.y + -2 + 0.7) << i;
        EXPECT_EQ(after[i].to.z, before[i].to.z) << i;
    }
    // The block is shared, not changed.
    MoveList again;
    again.append(block);
    EXPECT_EQ(again.toVector(), plainOf(*block));
}

TEST(MoveList, EqualityComparesTheMovesHoweverTheyAreHeld) {
    const auto block = std::make_shared<CountedBlock>(std::vector<std::size_t>{3, 2}, true);
    MoveList held;
    held.append(block);
    const MoveList plain(plainOf(*block));
    EXPECT_EQ(held, plain);
    MoveList copy = held;
    const int decodedBefore = block->decoded;
    EXPECT_EQ(copy, held);
    EXPECT_EQ(block->decoded, decodedBefore); // the same block is not read to compare
    copy.translate({1, 0});
    EXPECT_FALSE(copy == held);
    std::vector<Move> changed = plainOf(*block);
    changed.back().power = 0.25f;
    EXPECT_FALSE(held == MoveList(changed));
}

// Spans read one by one give the steps of the whole list only where each
// starts with a rapid.
TEST(MoveList, SpansBreakAtRapidsOnlyWhereEveryLaterSpanStartsWithOne) {
    MoveList none;
    EXPECT_TRUE(none.spansBreakAtRapids());
    MoveList feedsFirst;
    feedsFirst.append(std::make_shared<CountedBlock>(std::vector<std::size_t>{2, 2}, false));
    EXPECT_FALSE(feedsFirst.spansBreakAtRapids());
    MoveList feedAfter;
    feedAfter.append(std::make_shared<CountedBlock>(std::vector<std::size_t>{2}, true));
    std::vector<Move> tail = line(3, 2);
    tail.front().kind = MoveKind::feed;
    feedAfter.append(tail);
    EXPECT_FALSE(feedAfter.spansBreakAtRapids());
    // A plain list is one span, whatever it starts with.
    EXPECT_TRUE(MoveList(tail).spansBreakAtRapids());
}

TEST(MoveList, EditingTurnsBlocksIntoRecords) {
    const auto block = std::make_shared<CountedBlock>(std::vector<std::size_t>{2, 1}, true);
    MoveList list(line(1, 1));
    list.append(block);
    const std::vector<Move> before = list.toVector();
    std::vector<Move>& records = list.edit();
    EXPECT_EQ(records, before);
    records.emplace_back(MoveKind::rapid, Vec3(0, 0, 5));
    EXPECT_EQ(list.size(), before.size() + 1);
    EXPECT_FALSE(list.hasBlocks());
    ASSERT_NE(list.records(), nullptr);
    EXPECT_EQ(list.back(), Move(MoveKind::rapid, Vec3(0, 0, 5)));
}

// A copy shares the records until one side changes them; the change is that
// side's alone, whichever side makes it.
TEST(MoveList, CopiesShareRecordsUntilOneChanges) {
    struct Change {
        const char* name;
        void (*apply)(MoveList&);
    };
    const Change changes[] = {
        {"push_back", [](MoveList& l) { l.push_back(Move(MoveKind::feed, Vec3(9, 9, -2))); }},
        {"emplace_back", [](MoveList& l) { l.emplace_back(MoveKind::plunge, Vec3(9, 9, -3)); }},
        {"append", [](MoveList& l) { l.append(line(7, 3)); }},
        {"translate", [](MoveList& l) { l.translate(Vec2(5, -5)); }},
        {"edit", [](MoveList& l) { l.edit()[1].to.z = -8; }},
        {"assign", [](MoveList& l) { l = line(3, 2); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        for (const bool changeTheCopy : {true, false}) {
            MoveList original(line(1, 4));
            MoveList copy = original;
            ASSERT_NE(original.records(), nullptr);
            EXPECT_EQ(copy.records()->data(), original.records()->data());
            const std::vector<Move> before = original.toVector();
            MoveList& changed = changeTheCopy ? copy : original;
            const MoveList& kept = changeTheCopy ? original : copy;
            change.apply(changed);
            EXPECT_EQ(kept.toVector(), before);
            EXPECT_NE(changed.toVector(), before);
            EXPECT_NE(changed, kept);
        }
    }
}

// The same change made to a list no copy shares keeps its records where they are.
TEST(MoveList, AListAloneChangesItsRecordsInPlace) {
    MoveList list(line(1, 4));
    {
        const MoveList dropped = list;
    }
    const Move* at = list.records()->data();
    list.translate(Vec2(1, 1));
    list.edit()[0].to.z = 4;
    EXPECT_EQ(list.records()->data(), at);
    EXPECT_EQ(list[0].to, Vec3(101, 2, 4));
}

} // namespace
