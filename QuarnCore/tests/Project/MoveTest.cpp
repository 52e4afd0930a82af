/*
 * Checks how a Move is read from and written to JSON, which rate it takes from a tool, how a
 * toolpath's running time adds up, and when two resume steps are equal. The router helper supplies
 * the tools for the rate and time tests. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/Move.h"
#include "QuarnCore/Project/ResumeStep.h"
#include "QuarnCore/Project/ToolpathResult.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Sets only the two rates; the other fields keep their defaults, so a test that depends on one of
// them has to set it itself.
Tool router(double feed, double plunge) {
    Tool t;
    t.feedRate = feed;
    t.plungeRate = plunge;
    return t;
}

TEST(MoveJson, OptionalKeysAndRoundTrip) {
    const Move plunge = Move::fromJson(json::parse(R"({"kind":1,"to":{"x":0,"y":0,"z":-3}})"));
    EXPECT_EQ(plunge, Move(MoveKind::plunge, {0, 0, -3}));
    EXPECT_EQ(plunge.toJson(), json::parse(R"({"kind":1,"to":{"x":0,"y":0,"z":-3}})"));

    // The arguments after the target are power, feed scale and dwell, so this move carries all
    // three optional keys.
    const Move laser(MoveKind::feed, {1.5, 2, 0}, 0.3f, 0.5f, 250.0);
    const json out = laser.toJson();
    EXPECT_EQ(out["power"].dump(), "0.3"); // shortest form of the float, not its double expansion
    EXPECT_EQ(Move::fromJson(out), laser);
    EXPECT_EQ(std::hash<Move>{}(Move::fromJson(out)), std::hash<Move>{}(laser));

    // A null key reads like a missing one, which gives the same move as leaving the three keys
    // out.
    const Move nulls = Move::fromJson(json::parse(R"({"kind":2,"to":{"x":1,"y":2,"z":3},
                                                      "power":null,"feedScale":null,"dwell":null})"));
    EXPECT_EQ(nulls, Move(MoveKind::feed, {1, 2, 3}));
}

// Kinds run from 0 to 2. The 256 row guards the order of checks: cut to eight bits before the
// range check, it would become 0 and pass as a rapid.
TEST(MoveJson, Failures) {
    for (const char* text : {
             R"({"kind":3,"to":{"x":0,"y":0,"z":0}})",
             R"({"kind":-1,"to":{"x":0,"y":0,"z":0}})",
             R"({"kind":256,"to":{"x":0,"y":0,"z":0}})",
             R"({"kind":"feed","to":{"x":0,"y":0,"z":0}})",
             R"({"kind":1.5,"to":{"x":0,"y":0,"z":0}})",
             R"({"to":{"x":0,"y":0,"z":0}})",
             R"({"kind":0})",
             R"({"kind":0,"to":{"x":0,"y":0}})",
             R"({"kind":0,"to":{"x":0,"y":0,"z":0},"power":"full"})",
             R"({"kind":0,"to":{"x":0,"y":0,"z":0},"feedScale":1e300})", // beyond single precision
             R"({"kind":0,"to":{"x":0,"y":0,"z":0},"dwell":true})",
         })
        EXPECT_THROW(Move::fromJson(json::parse(text)), DecodingError) << text;

    // JSON has no NaN or infinity, and nlohmann would print null, which reads back as no power at
    // all; throwing keeps that loss from going unnoticed.
    Move m(MoveKind::feed, {0, 0, 0});
    m.power = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(m.toJson(), EncodingError);
    // Power is cleared first so that the second throw can come only from the target.
    m.power.reset();
    m.to.z = std::numeric_limits<double>::infinity();
    EXPECT_THROW(m.toJson(), EncodingError);
}

TEST(MoveKind, FromNumber) {
    EXPECT_EQ(moveKindFromRawValue(0), MoveKind::rapid);
    EXPECT_EQ(moveKindFromRawValue(2), MoveKind::feed);
    EXPECT_EQ(moveKindFromRawValue(3), std::nullopt);
    EXPECT_EQ(moveKindFromRawValue(255), std::nullopt);
}

TEST(Move, RateFollowsTheKind) {
    const Tool t = router(1000, 300);
    EXPECT_EQ(Move(MoveKind::rapid, {}).rate(t, 5000), 5000); // the machine's rapid rate, not the feed
    EXPECT_EQ(Move(MoveKind::plunge, {}).rate(t, 5000), 300);
    EXPECT_EQ(Move(MoveKind::feed, {}).rate(t, 5000), 1000);
    EXPECT_EQ(Move(MoveKind::feed, {}, std::nullopt, 0.5f).rate(t, 5000), 500);
    EXPECT_EQ(Move(MoveKind::feed, {}, std::nullopt, 0.0f).rate(t, 5000), 0); // no limit here
}

TEST(ToolpathResult, EstimatedSeconds) {
    // Rates are in mm per minute and dwell in milliseconds. The 3-4-5 row travels 50 mm at 600
    // mm/min, which is 5 s; the plunge row travels 2 mm at the floor of 1 mm/min, which is 120 s.
    // A first move has no starting point, so it adds no travel.
    struct Row { const char* what; std::vector<Move> moves; Tool tool; double rapid; double seconds; };
    const Row rows[] = {
        {"no moves", {}, router(600, 100), 3000, 0},
        {"single move, no dwell", {Move(MoveKind::feed, {10, 10, -1})}, router(600, 100), 3000, 0},
        {"first move adds only its dwell", {Move(MoveKind::rapid, {10, 10, 5}, {}, {}, 1500.0)}, router(600, 100),
         3000, 1.5},
        {"3-4-5 feed at 600", {Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::feed, {30, 40, 5})},
         router(600, 100), 3000, 5},
        {"same for another rapid rate", {Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::feed, {30, 40, 5})},
         router(600, 100), 17, 5},
        {"rapid at the rapid rate", {Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::rapid, {60, 0, 5})},
         router(600, 100), 1200, 3},
        {"feed scale 0 counts as 1 mm/min",
         {Move(MoveKind::rapid, {0, 0, 0}), Move(MoveKind::feed, {1, 0, 0}, {}, 0.0f)}, router(600, 100), 3000,
         60},
        {"plunge rate 0 counts as 1 mm/min", {Move(MoveKind::rapid, {0, 0, 0}), Move(MoveKind::plunge, {0, 0, -2})},
         router(600, 0), 3000, 120},
        {"feed scale 2 halves the time",
         {Move(MoveKind::rapid, {0, 0, 0}), Move(MoveKind::feed, {600, 0, 0}, {}, 2.0f)}, router(600, 100), 3000,
         30},
    };
    for (const Row& r : rows) {
        const ToolpathResult result{Uuid::random(), r.tool, r.moves, {}};
        EXPECT_NEAR(result.estimatedSeconds(5, r.rapid), r.seconds, 1e-9) << r.what;
    }
}

TEST(ResumeStep, EqualityByCaseAndPayload) {
    using S = ResumeStep;
    const std::vector<S> a{S{S::Raise{5}}, S{S::Spindle{std::nullopt, 3}}, S{S::Coolant{true, false}},
                           S{S::MoveTo{10, std::nullopt}}, S{S::Lower{-1, 300}}, S{S::Feed{800}}, S{S::LaserOff{}}};
    std::vector<S> b = a;
    EXPECT_EQ(a, b);
    b[1] = S{S::Spindle{12000, 3}};
    EXPECT_NE(a, b);
    // Starting from a again leaves one difference at a time, here a missing value against 0, which
    // must not count as equal.
    b = a;
    b[3] = S{S::MoveTo{10, 0}};
    EXPECT_NE(a, b);
    // Both hold 5, so only the case tells them apart.
    EXPECT_NE(S{S::Raise{5}}, S{S::Feed{5}});
}

} // namespace
