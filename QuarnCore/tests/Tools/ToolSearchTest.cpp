/*
 * Checks the ranked tool search: the points a query earns, the size spellings a tool answers to,
 * and the order and limit of the results. Scores are compared exactly, so a change to any weight
 * shows up here. Ranking sorts by score first, then by name with numbers compared as numbers, then
 * by folder.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolSearch.h"

using namespace quarn;

namespace {

Tool searchBit(std::string name, ToolType type, double diameter, double angle = 90,
               std::optional<std::string> group = std::nullopt) {
    Tool t;
    t.id = Uuid::random();
    t.name = std::move(name);
    t.type = type;
    t.diameter = diameter;
    t.angle = angle;
    t.group = std::move(group);
    return t;
}

// Ranks the tool alone, so the result is its bare score. No match is turned into -1000, far below
// the scores expected here, so it cannot be confused with a weak match.
int scoreOf(const Tool& t, const std::string& query) {
    const auto found = ToolSearch::rank({t}, query, 12);
    return found.empty() ? -1000 : found[0].score;
}

TEST(ToolSearch, Scores) {
    const Tool downcut = searchBit("1/4 Downcut Spiral", ToolType::endMill, 6.35);
    const Tool sign = searchBit("Sign Bit", ToolType::vBit, 12.7, 60);
    const Tool folder = searchBit("Flat", ToolType::endMill, 3, 90, "Acme / Metric / Hardwood");
    struct Row { const Tool* tool; std::string query; int score; };
    // A word at the start of a word in the name earns 40, a size term 25 and a folder word 5. A
    // query that opens the name adds 100, one found further inside adds 30. A quarter of the
    // name's length, rounded down, is taken off: 18 characters cost 4. For "v 60" that is 25 for
    // the angle, 10 for "v", less 2. One word without a match, such as "oak", rules the tool out.
    const Row rows[] = {
        {&downcut, "downcut 1/4", 76},   // 40 + 40 - 18 / 4
        {&downcut, "1/4 down", 100 + 80 - 4},
        {&downcut, "cut spiral", 30 + 40 + 30 - 4}, // the whole query is inside the name
        {&downcut, "1/4\"", 25 - 4},     // only the size term carries the inch mark
        {&downcut, "1/4\u201D", 25 - 4},
        {&downcut, "0.25in", 25 - 4},
        {&downcut, "6.35mm", 25 - 4},
        {&sign, "v 60", 33},
        {&sign, "60deg", 25 - 2},
        {&folder, "hardwood", 5 - 1},
        {&folder, "flat oak", -1000},
        {&downcut, "   ", -1000},
    };
    for (const Row& r : rows) EXPECT_EQ(scoreOf(*r.tool, r.query), r.score) << r.tool->name << " / " << r.query;

    // A hundred characters would cost 25, so the expected 20 shows that the length penalty is
    // capped.
    const Tool longName = searchBit(std::string(100, 'x'), ToolType::endMill, 3);
    EXPECT_EQ(scoreOf(longName, "xx"), 40 + 100 - 20);
}

TEST(ToolSearch, SizeTerms) {
    using V = std::vector<std::string>;
    // Inches are rounded to three decimals, so 6 mm gives 0.236 and, being near no fraction, no
    // fraction term. Mixed sizes are listed with a hyphen and with a blank, because people type
    // both. The angle is added for the V-bit but not for the end mills.
    EXPECT_EQ(ToolSearch::sizeTerms(searchBit("a", ToolType::endMill, 6.35)),
              (V{"6.35mm", "6.35", "0.25", "0.25in", "1/4", "1/4\""}));
    EXPECT_EQ(ToolSearch::sizeTerms(searchBit("a", ToolType::endMill, 38.1)),
              (V{"38.1mm", "38.1", "1.5", "1.5in", "1-1/2", "1 1/2"}));
    EXPECT_EQ(ToolSearch::sizeTerms(searchBit("a", ToolType::endMill, 25.4)), (V{"25.4mm", "25.4", "1", "1in", "1\""}));
    EXPECT_EQ(ToolSearch::sizeTerms(searchBit("a", ToolType::vBit, 6, 60)),
              (V{"6mm", "6", "0.236", "0.236in", "60°", "60deg", "60"}));
}

TEST(ToolSearch, OrderAndLimit) {
    std::vector<Tool> tools;
    // Added from 30 down to 1, so the expected order cannot come from the input order. The names
    // have 5 or 6 characters and lose the same point for length, which leaves the scores equal.
    for (int i = 30; i >= 1; --i) tools.push_back(searchBit("Bit " + std::to_string(i), ToolType::endMill, 3));
    tools.push_back(searchBit("bit 2", ToolType::endMill, 3, 90, "B"));
    tools.push_back(searchBit("bit 2", ToolType::endMill, 3, 90, "A"));
    const auto top = ToolSearch::rank(tools, "bit", 12);
    ASSERT_EQ(top.size(), 12u);
    std::vector<std::string> seen;
    for (const auto& m : top) seen.push_back(m.tool.name + "|" + m.tool.group.value_or(""));
    // Equal scores: names with numbers as numbers; equal names then by folder.
    EXPECT_EQ(seen[0], "Bit 1|");
    EXPECT_EQ(seen[1], "Bit 2|");
    EXPECT_EQ(seen[2], "bit 2|A");
    EXPECT_EQ(seen[3], "bit 2|B");
    EXPECT_EQ(seen[4], "Bit 3|");
    // Compared as text, "Bit 10" would come right after "Bit 1". The two extra "bit 2" entries
    // push it to the twelfth and last place.
    EXPECT_EQ(seen[11], "Bit 10|");
    EXPECT_TRUE(ToolSearch::rank(tools, "bit", 0).empty());
    // The same score higher up wins over order.
    tools.push_back(searchBit("Special", ToolType::endMill, 3, 90, "bit box"));
    // The limit of 40 exceeds the 33 tools, so the last entry is the true lowest. "Special"
    // matches through its folder alone and scores below the tools with "bit" in their name.
    EXPECT_EQ(ToolSearch::rank(tools, "bit", 40).back().tool.name, "Special");
}

} // namespace
