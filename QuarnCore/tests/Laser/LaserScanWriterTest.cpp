/*
 * Checks that one scan line gives the same moves whichever way it is written: straight into a move
 * builder, only counted, or collected into a separate list. The builder's moves are the reference,
 * and the counted and listed forms must agree with them in number, end points and content. Each
 * case runs in both directions, since lead-ins, bridged gaps and the floor act on different ends
 * when a line is run back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Laser/LaserScanWriter.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

using namespace quarn;

namespace {

// Runs along y = at from x0 on, each `length` long, separated by the given gaps.
std::vector<LaserScanRun> runsOf(double x0, double at, double length, const std::vector<double>& gaps) {
    std::vector<LaserScanRun> runs;
    double x = x0;
    // There is one more run than there are gaps, so an empty list gives a single run. Starting at
    // 5 with length 1 and gaps 12 and 0, the runs begin at 5, 18 and 19.
    for (std::size_t i = 0; i <= gaps.size(); ++i) {
        // Odd runs carry a value of their own, 0.25 for run 1 and 0.75 for run 3, and even runs
        // carry none. Neighbours therefore always differ, even where they touch.
        runs.push_back({{x, at}, {x + length, at}, i % 2 ? std::optional<float>(0.25f * static_cast<float>(i)) : std::nullopt});
        x += length + (i < gaps.size() ? gaps[i] : 0);
    }
    return runs;
}

std::vector<LaserScanRun> reversed(std::vector<LaserScanRun> runs) {
    std::reverse(runs.begin(), runs.end());
    // Turning the list round is not enough: each run's ends are swapped too, or the line would
    // jump back at every run and burn it forwards.
    for (auto& r : runs) std::swap(r.from, r.to);
    return runs;
}

// A line's count and its moves taken into a list of their own are what the
// builder itself adds for the line, whichever way it runs.
TEST(LaserScanWriter, LineMovesMatchTheBuilder) {
    struct Case {
        std::string name;
        double overscan, scanOffset;
        std::optional<Vec2> floor;
        std::vector<LaserScanRun> runs;
    };
    // The floor limits how far a lead may reach. The first run starts at x = 5, so a floor at 5
    // leaves no room for the overscan of 3, and a floor at 4 leaves about 1.
    const std::vector<Case> cases{
        {"runs touching", 2, 0, std::nullopt, runsOf(5, 1, 0.1, {0, 0, 0, 0})},
        {"bridged gaps", 2, 0.05, std::nullopt, runsOf(5, 1, 0.3, {3, 0, 9.5, 0.2})},
        {"wide gaps", 2, 0, std::nullopt, runsOf(5, 1, 1, {12, 0, 30, 2})},
        {"wide gaps, no overscan", 0, 0, std::nullopt, runsOf(5, 1, 1, {12, 0, 30, 2})},
        {"leads cut to nothing by the floor", 3, 0, Vec2(5, 0), runsOf(5, 1, 1, {20, 0})},
        {"leads cut short by the floor", 3, 0.07, Vec2(4, 0), runsOf(5, 1, 1, {20, 0, 1})},
        {"lag correction onto the floor", 3, 0.5, Vec2(5.5, 0), runsOf(5, 1, 1, {15})},
        {"a single dot", 1, 0, std::nullopt, runsOf(5, 1, 0.1, {})},
    };
    for (const Case& c : cases)
        for (const bool back : {false, true}) {
            const auto runs = back ? reversed(c.runs) : c.runs;
            const std::string what = c.name + (back ? ", run back" : "");
            MoveBuilder builder(5, 1);
            // Neither value is 1, so a count or list that failed to take them over from the
            // builder would give different moves.
            builder.passPower = 0.7f;
            builder.feedScale = 0.5f;
            LaserScanWriter writer{&builder, c.overscan, c.scanOffset, c.floor};
            writer.write(runs, -0.2);

            LaserScanWriter counter{nullptr, c.overscan, c.scanOffset, c.floor};
            // The builder already holds the finished line at this point, yet the count has to
            // begin at zero for the totals to agree.
            LaserLineMoves count = LaserLineMoves::like(builder);
            counter.writeTo(count, runs, -0.2);
            EXPECT_EQ(count.count, builder.moves.size()) << what;
            // Calling front or back on an empty vector is undefined, so the test stops here before
            // the next checks use them.
            ASSERT_FALSE(builder.moves.empty()) << what;
            EXPECT_EQ(count.first, builder.moves.front().to) << what;
            EXPECT_EQ(count.pos, builder.moves.back().to) << what;
            EXPECT_EQ(counter.shortened, writer.shortened) << what;

            std::vector<Move> list;
            LaserScanWriter listed{nullptr, c.overscan, c.scanOffset, c.floor};
            // With a list given, the same writing code stores each move as well as counting it,
            // which allows a comparison move by move.
            LaserLineMoves into = LaserLineMoves::like(builder, &list);
            listed.writeTo(into, runs, -0.2);
            EXPECT_EQ(list, builder.moves) << what;
        }
}

} // namespace
