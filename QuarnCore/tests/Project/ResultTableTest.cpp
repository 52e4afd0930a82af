/*
 * Checks that ResultTable reads like an id-ordered map while its copies share the stored moves. A
 * copy must keep its results when the original replaces, erases or clears them, both on one thread
 * and with a reader running beside the owner.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/ResultTable.h"

namespace quarn {
namespace {

// x marks which result a move came from, and y counts up from 0, so the moves' y values have a
// known sum.
ToolpathResult movesTo(double x, std::size_t count) {
    ToolpathResult r;
    for (std::size_t i = 0; i < count; ++i) r.moves.emplace_back(MoveKind::feed, Vec3(x, double(i), -1));
    return r;
}

TEST(ResultTable, ACopySharesTheMovesAndKeepsThemWhenTheTableMovesOn) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    ResultTable table;
    table.set(a, movesTo(1, 1000));
    table.set(b, movesTo(2, 3));
    const ResultTable copy = table;
    // Compares the address of the first move, since equal contents alone would not prove sharing.
    EXPECT_EQ(&*copy.at(a).moves.begin(), &*table.at(a).moves.begin()) << "a copy shares the moves";

    table.set(a, movesTo(5, 2));
    table.erase(b);
    EXPECT_EQ(copy.at(a).moves.size(), 1000u);
    EXPECT_EQ(copy.at(b).moves.size(), 3u);
    EXPECT_EQ(table.at(a).moves.size(), 2u);
    EXPECT_FALSE(table.contains(b));
    EXPECT_THROW((void)table.at(b), std::out_of_range);
    EXPECT_EQ(table.find(b), table.end());
    EXPECT_NE(copy, table);
    EXPECT_EQ(ResultTable(std::map<Uuid, ToolpathResult>{{a, movesTo(5, 2)}}), table) << "equal values are equal";
}

TEST(ResultTable, ReadsInIdOrderLikeAMap) {
    std::map<Uuid, ToolpathResult> plain;
    for (int i = 0; i < 5; ++i) plain.emplace(Uuid::random(), movesTo(i, std::size_t(i) + 1));
    const ResultTable table(plain);
    std::vector<Uuid> ids;
    for (const auto& [id, result] : table) {
        ids.push_back(id);
        EXPECT_EQ(result, plain.at(id));
    }
    std::vector<Uuid> expected;
    for (const auto& [id, result] : plain) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(table.find(expected[2])->second.moves.size(), plain.at(expected[2]).moves.size());

    ResultTable pruned = table;
    // The results hold 1 to 5 moves; odd counts are erased, leaving those with 2 and 4. erase
    // returns the next position, so the loop must not advance again after it.
    for (auto it = pruned.begin(); it != pruned.end();) it = it->second.moves.size() % 2 ? pruned.erase(it) : ++it;
    EXPECT_EQ(pruned.size(), 2u);
    EXPECT_EQ(table.size(), 5u);
}

// A reader on another thread holds a copy while the owner replaces and drops
// every result: the sanitizer build sees any read of freed moves.
TEST(ResultTable, ACopyIsReadSafelyWhileTheOwnerReplacesResults) {
    const Uuid id = Uuid::random();
    ResultTable table;
    table.set(id, movesTo(1, 20000));
    const ResultTable snapshot = table;
    double sum = 0;
    // The reader touches only the snapshot and sum, and sum is not read here until after join.
    std::thread reader([&snapshot, &sum, id] {
        for (int pass = 0; pass < 20; ++pass)
            for (const Move& m : snapshot.at(id).moves) sum += m.to.y;
    });
    // The first replacement already drops the table's hold on the 20000 moves, so from then on the
    // snapshot has to keep them alive.
    for (int i = 0; i < 200; ++i) table.set(id, movesTo(double(i), 10));
    table.clear();
    reader.join();
    // One pass adds 0 to 19999, which is 199990000, and 20 passes give 3999800000. Whole numbers
    // of this size are exact in a double.
    EXPECT_DOUBLE_EQ(sum, 20 * (19999.0 * 20000.0 / 2));
}

} // namespace
} // namespace quarn
