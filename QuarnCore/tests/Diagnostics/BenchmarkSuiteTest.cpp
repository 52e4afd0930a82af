#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Diagnostics/BenchmarkSuite.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

using namespace quarn;
namespace BS = quarn::BenchmarkSuite;

namespace {

ComputeBudget budgetWith(int workers) {
    ComputeBudget budget = ComputeBudget::defaultBudget();
    budget.parallelWorkers = workers;
    return budget;
}

// Every case, small, twice and at two worker counts: the outputs must not
// depend on the run or on how the work was split.
TEST(BenchmarkSuite, EveryCaseRepeatsItsOutputAtAnyWorkerCount) {
    const ToolpathRegistry registry(true);
    const auto first = BS::run(BS::allCases(), 0.05, 1, budgetWith(1), registry);
    const auto second = BS::run(BS::allCases(), 0.05, 1, budgetWith(3), registry);
    ASSERT_EQ(first.size(), BS::allCases().size());
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i].name);
        EXPECT_EQ(first[i].name, BS::rawValue(BS::allCases()[i]));
        EXPECT_EQ(first[i].moves, second[i].moves);
        EXPECT_EQ(first[i].hash, second[i].hash);
        EXPECT_EQ(first[i].note.rfind("error:", 0), std::string::npos) << first[i].note;
        EXPECT_GT(first[i].seconds, 0);
        EXPECT_GT(first[i].footprintBytes, 0);
        // At this scale the 6 mm bit fits nowhere between the islands.
        if (first[i].name != "distanceField" && first[i].name != "pocketWithIslands") {
            EXPECT_GT(first[i].moves, 0);
        }
    }
    EXPECT_TRUE(first[1].note.starts_with("axis only: ")) << first[1].note;
    EXPECT_TRUE(first[9].note.starts_with("simulation only: ")) << first[9].note;
    EXPECT_FALSE(first[5].note.empty());
}

TEST(BenchmarkSuite, AFailingSpecKeepsTheMovesOfTheOthers) {
    ToolpathRegistry registry(true);
    registry.unregisterStrategy("vcarve");
    const auto results = BS::run({BS::Case::signVCarve, BS::Case::stockSimulation}, 0.05, 0, budgetWith(1), registry);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].note.starts_with("error: ")) << results[0].note;
    EXPECT_EQ(results[0].moves, 0);
    // The simulation ignores the failure and cuts the profile alone.
    EXPECT_GT(results[1].moves, 0);
    EXPECT_TRUE(BS::run({}, 1, 3, budgetWith(1), registry).empty());
}

TEST(BenchmarkSuite, FingerprintsRoundHalfAwayFromZeroInLowerCaseHex) {
    // FNV-1a of the single integers 1 and -1, worked out by hand.
    const std::uint64_t basis = 0xcbf29ce484222325ull, prime = 0x100000001b3ull;
    const auto one = [&](std::int64_t v) {
        char text[32];
        std::snprintf(text, sizeof text, "%llx",
                      static_cast<unsigned long long>((basis ^ static_cast<std::uint64_t>(v)) * prime));
        return std::string(text);
    };
    const auto two = [&](std::int64_t a, std::int64_t b, std::int64_t c) {
        std::uint64_t h = basis;
        for (const std::int64_t v : {a, b, c})
            h = (h ^ static_cast<std::uint64_t>(v)) * prime;
        char text[32];
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(h));
        return std::string(text);
    };
    EXPECT_EQ(BS::pointHash({{{0.00005, -0.00005}}}), two(1, 1, -1));
    EXPECT_EQ(BS::floatHash({0.25f}), one(2500));
    EXPECT_EQ(BS::floatHash({}), "cbf29ce484222325");
    EXPECT_EQ(BS::pointHash({}), BS::moveHash({}));
    EXPECT_NE(BS::pointHash({{{0, 0}}}), BS::pointHash({{}, {{0, 0}}}));
    // Power and dwell do not count; the kind does.
    EXPECT_EQ(BS::moveHash({Move(MoveKind::feed, {1, 2, 3}, 0.5f)}), BS::moveHash({Move(MoveKind::feed, {1, 2, 3})}));
    EXPECT_NE(BS::moveHash({Move(MoveKind::feed, {1, 2, 3})}), BS::moveHash({Move(MoveKind::rapid, {1, 2, 3})}));
    const std::string h = BS::moveHash({Move(MoveKind::plunge, {0, 0, -1})});
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(h.front(), '0');
}

TEST(BenchmarkSuite, ResultsWriteSixKeysAndReadBackOnlyWhole) {
    const BS::Result r{"relief3DFinish", 1.25, 123456789, 42, "abc", "note"};
    const auto j = r.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "seconds", "footprintBytes", "moves", "hash", "note"}));
    const auto plain = nlohmann::json::parse(j.dump());
    EXPECT_EQ(BS::Result::fromJson(plain), r);
    for (const auto& key : keys) {
        auto missing = plain;
        missing.erase(key);
        EXPECT_THROW(BS::Result::fromJson(missing), nlohmann::json::exception) << key;
    }
    auto extra = plain;
    extra["other"] = 1;
    EXPECT_EQ(BS::Result::fromJson(extra), r);
}

TEST(BenchmarkSuite, TheTablePadsByCharacters) {
    const std::vector<BS::Result> results{{"relief3DFinish", 1.2345, 2'500'000, 7, "ff", ""},
                                          {"distanceField", 0.5, 0, 0, "1.000", "12×8 cells, h 0.050"}};
    const std::string text = BS::table(results);
    EXPECT_EQ(text,
              "case                  seconds       MB    moves  hash / note\n"
              "relief3DFinish          1.234      2.5        7  ff\n"
              "distanceField           0.500      0.0        0  1.000  (12×8 cells, h 0.050)");
    EXPECT_EQ(BS::caseNamed("laserPhoto"), BS::Case::laserPhoto);
    EXPECT_EQ(BS::caseNamed("LaserPhoto"), std::nullopt);
    EXPECT_EQ(BS::caseNamed("laserPhoto "), std::nullopt);
}

} // namespace
