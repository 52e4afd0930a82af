/*
 * Pins how raw reply text becomes typed data. A line goes through GrblResponse::parse, which sorts
 * it into one of the reply kinds; a report in angle brackets is handed on as a GrblStatus, which
 * has a parse of its own that also fills the card progress. The later checks work on a status
 * already read: filling in a missing position from an offset, changing units and cutting the state
 * down to its base. No test shares state with another.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/GrblResponse.h"

using namespace quarn;
using R = GrblResponse;

namespace {

GrblStatus status(const std::string& state) {
    GrblStatus s;
    s.state = state;
    return s;
}

TEST(GrblResponse, ClassifiesReplyLines) {
    struct Row {
        std::string line;
        GrblResponse expected;
    };
    GrblStatus idle = status("Idle");
    idle.machinePosition = Vec3(1, 2, 3);
    // Near misses matter as much as matches here: text without angle brackets, or brackets with no
    // state inside, falls through to Other with its line kept. An error without a readable number
    // still counts as an error, with code 0.
    const Row rows[] = {
        {"ok", {R::Ok{}}},
        {" ok\r\n", {R::Ok{}}},
        {"OK", {R::Other{"OK"}}},
        {"error:20", {R::Error{20}}},
        {"error:", {R::Error{0}}},
        {"error:abc", {R::Error{0}}},
        {"error: 9", {R::Error{0}}},
        {"ALARM:1", {R::Alarm{1}}},
        {"Grbl 1.1h ['$' for help]", {R::Welcome{"Grbl 1.1h ['$' for help]"}}},
        {"GrblHAL 1.1f", {R::Welcome{"GrblHAL 1.1f"}}},
        {"grbl", {R::Welcome{"grbl"}}},
        {"$110=500.000", {R::Setting{110, "500.000"}}},
        {"$N0=", {R::Other{"$N0="}}},
        {"$=5", {R::Other{"$=5"}}},
        {"$$", {R::Other{"$$"}}},
        {"[MSG:Anything]", {R::Message{"[MSG:Anything]"}}},
        {"<Idle|MPos:1,2,3>", {R::Status{idle}}},
        {"Idle|MPos:1,2,3", {R::Other{"Idle|MPos:1,2,3"}}},
        {"<>", {R::Other{"<>"}}},
        {"<|>", {R::Other{"<|>"}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GrblResponse::parse(r.line), r.expected) << r.line;
}

TEST(GrblStatus, ReadsBothLayouts) {
    auto a = GrblStatus::parse("<Idle|MPos:1.000,2.000,3.000|FS:0,0|WCO:0.000,0.000,0.000>");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->state, "Idle");
    EXPECT_EQ(a->machinePosition, Vec3(1, 2, 3));
    EXPECT_EQ(a->feed, 0.0);
    EXPECT_EQ(a->spindle, 0.0);
    EXPECT_EQ(a->workOffset, Vec3(0, 0, 0));
    EXPECT_FALSE(a->workPosition);

    // A missing third number reads as 0, so 1,2 becomes (1, 2, 0). F carries feed alone and leaves
    // the spindle empty.
    auto b = GrblStatus::parse("<Run|WPos:1,2|F:500>");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->workPosition, Vec3(1, 2, 0));
    EXPECT_EQ(b->feed, 500.0);
    EXPECT_FALSE(b->spindle);

    EXPECT_FALSE(GrblStatus::parse("<Idle|MPos:1,2,3|Ov:100,100>")->overrides);
    EXPECT_EQ(GrblStatus::parse("<Idle|MPos:1,2,3|Ov:100,50,120>")->overrides,
              (std::array<int, 3>{100, 50, 120}));

    // In the comma layout the same sign parts both fields and numbers, so a number belongs to the
    // last label before it.
    auto old = GrblStatus::parse("<Idle,MPos:5.000,0.000,0.000,WPos:5.000,0.000,0.000,Buf:0,RX:0>");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->state, "Idle");
    EXPECT_EQ(old->machinePosition, Vec3(5, 0, 0));
    EXPECT_EQ(old->workPosition, Vec3(5, 0, 0));
    EXPECT_FALSE(old->feed);

    // A position of one number is no position; an unreadable piece is skipped.
    auto odd = GrblStatus::parse("<Jog|MPos:1|WPos:x,2,3|FS:a,7>");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->machinePosition);
    // The unreadable x is dropped before the axes are assigned, so 2 and 3 move up to X and Y.
    EXPECT_EQ(odd->workPosition, Vec3(2, 3, 0));
    EXPECT_EQ(odd->feed, 7.0);
    EXPECT_FALSE(odd->spindle);
}

TEST(GrblSDProgress, Parse) {
    EXPECT_EQ(GrblSDProgress::parse("45.5,/job.nc"), (GrblSDProgress{45.5, "/job.nc"}));
    // Either half may be absent, but the comma alone is enough to give a result.
    EXPECT_EQ(GrblSDProgress::parse(",x"), (GrblSDProgress{std::nullopt, "x"}));
    EXPECT_EQ(GrblSDProgress::parse(" 12 , "), (GrblSDProgress{12.0, std::nullopt}));
    EXPECT_FALSE(GrblSDProgress::parse("abc"));
    EXPECT_EQ(GrblStatus::parse("<Run|MPos:0,0,0|SD:45.5,/job.nc>")->sd, (GrblSDProgress{45.5, "/job.nc"}));
}

TEST(GrblStatus, ScaledResolvedAndBaseState) {
    GrblStatus s = status("Hold:0");
    s.machinePosition = Vec3(10, 10, 0);
    s.feed = 2;
    s.spindle = 1000;
    // Work position is machine position minus offset: 10-2=8 and 10-3=7.
    auto r = s.resolved(Vec3(2, 3, 0));
    EXPECT_EQ(r.workPosition, Vec3(8, 7, 0));
    EXPECT_EQ(r.workOffset, Vec3(2, 3, 0));
    EXPECT_EQ(s.resolved(std::nullopt), s);

    GrblStatus w = status("Run");
    w.workPosition = Vec3(1, 1, 1);
    w.workOffset = Vec3(1, 2, 3);
    // The status's own offset wins over the argument: (1,1,1)+(1,2,3) gives (2,3,4), not 101 on
    // each axis.
    EXPECT_EQ(w.resolved(Vec3(100, 100, 100)).machinePosition, Vec3(2, 3, 4));

    // Lengths and feed scale, 2*25.4=50.8, while spindle speed has no length in it and stays 1000.
    auto scaled = s.scaled(25.4);
    EXPECT_EQ(scaled.machinePosition, Vec3(254, 254, 0));
    EXPECT_EQ(scaled.feed, 50.8);
    EXPECT_EQ(scaled.spindle, 1000.0);

    EXPECT_EQ(s.baseState(), "Hold");
    EXPECT_EQ(status("Door:1").baseState(), "Door");
    EXPECT_EQ(status("Idle").baseState(), "Idle");
    // Cutting at this colon would leave an empty name, so the text is kept whole.
    EXPECT_EQ(status(":").baseState(), ":");
}

} // namespace
