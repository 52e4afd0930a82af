/*
 * Checks where a laser job lands for each combination of start point and anchor. An anchor picks
 * one of nine points on the job's bounds, and the start mode decides whether that point goes to
 * the origin, goes under the head, or stays where it is. The result is a shift to add to the job,
 * or none when the head's position is needed but unknown. The stored JSON names, the defaults and
 * the hash are covered too.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Laser/LaserPlacement.h"

using namespace quarn;

namespace {

using Anchor = LaserPlacement::Anchor;
using StartFrom = LaserPlacement::StartFrom;

TEST(LaserPlacement, AnchorsPickTheirPointWithYUp) {
    // The sides differ in length, so swapped axes would show. Y grows upwards, which puts the top
    // anchors at y = 50 and the bottom ones at 0.
    const Rect2 r(0, 0, 100, 50);
    struct Case {
        Anchor anchor;
        Vec2 point;
    };
    for (const Case& c : {Case{Anchor::topLeft, {0, 50}}, Case{Anchor::top, {50, 50}},
                          Case{Anchor::topRight, {100, 50}},
                          Case{Anchor::left, {0, 25}}, Case{Anchor::center, {50, 25}}, Case{Anchor::right, {100, 25}},
                          Case{Anchor::bottomLeft, {0, 0}}, Case{Anchor::bottom, {50, 0}},
                          Case{Anchor::bottomRight, {100, 0}}}) {
        EXPECT_EQ(LaserPlacement::point(c.anchor, r), c.point) << LaserPlacement::rawValue(c.anchor);
    }
}

TEST(LaserPlacement, ShiftPutsTheAnchorOnTheOriginOrUnderTheHead) {
    const Rect2 bounds(10, 20, 30, 60);
    struct Case {
        StartFrom from;
        Anchor anchor;
        std::optional<Vec2> head;
        std::optional<Vec2> shift;
    };
    // The shift is the target minus the anchor point. The centre of these bounds is (20, 40), so
    // moving it to the origin takes (-20, -40). The top right corner is (30, 60), so with the head
    // at (100, 100) the shift is (70, 40). The job origin mode ignores both anchor and head, and
    // the user origin mode ignores the head.
    for (const Case& c : {Case{StartFrom::jobOrigin, Anchor::center, Vec2{5, 5}, Vec2{0, 0}},
                          Case{StartFrom::jobOrigin, Anchor::topRight, std::nullopt, Vec2{0, 0}},
                          Case{StartFrom::userOrigin, Anchor::center, std::nullopt, Vec2{-20, -40}},
                          Case{StartFrom::userOrigin, Anchor::bottomLeft, Vec2{99, 99}, Vec2{-10, -20}},
                          Case{StartFrom::currentPosition, Anchor::topRight, Vec2{100, 100}, Vec2{70, 40}},
                          Case{StartFrom::currentPosition, Anchor::bottom, Vec2{0, 0}, Vec2{-20, -20}},
                          Case{StartFrom::currentPosition, Anchor::center, std::nullopt, std::nullopt}}) {
        const LaserPlacement p{c.from, c.anchor};
        EXPECT_EQ(p.shift(bounds, c.head), c.shift)
            << LaserPlacement::rawValue(c.from) << " " << LaserPlacement::rawValue(c.anchor);
    }
}

TEST(LaserPlacement, JsonUsesTheStoredNamesAndRefusesUnknownOnes) {
    for (StartFrom s : LaserPlacement::allStartFroms)
        for (Anchor a : LaserPlacement::allAnchors) {
            const LaserPlacement p{s, a};
            EXPECT_EQ(LaserPlacement::fromJson(p.toJson()), p);
        }
    // The names are compared with literal text because a round trip alone would still pass if a
    // name changed, and saved files would then stop loading.
    EXPECT_EQ(LaserPlacement({StartFrom::currentPosition, Anchor::topRight}).toJson(),
              nlohmann::json::parse(R"({"startFrom":"currentPosition","anchor":"topRight"})"));
    // The texts cover an unknown name in each field, each key missing, a number in place of a
    // name, and an array in place of the object. All must give the project's own DecodingError,
    // not an exception of the JSON library.
    for (const char* text : {R"({"startFrom":"jobOrigin","anchor":"middle"})",
                             R"({"startFrom":"origin","anchor":"center"})", R"({"startFrom":"jobOrigin"})",
                             R"({"anchor":"center"})", R"({"startFrom":"jobOrigin","anchor":3})", "[]"}) {
        EXPECT_THROW(LaserPlacement::fromJson(nlohmann::json::parse(text)), DecodingError) << text;
    }
}

TEST(LaserPlacement, LabelsDefaultsAndHashing) {
    EXPECT_EQ(LaserPlacement::label(StartFrom::jobOrigin), "Job Setup origin");
    EXPECT_EQ(LaserPlacement::label(StartFrom::userOrigin), "User origin");
    EXPECT_EQ(LaserPlacement::label(StartFrom::currentPosition), "Current position");
    // A fresh placement leaves the job unshifted, since the job origin mode gives (0, 0).
    const LaserPlacement fresh;
    EXPECT_EQ(fresh.startFrom, StartFrom::jobOrigin);
    EXPECT_EQ(fresh.anchor, Anchor::bottomLeft);
    const std::hash<LaserPlacement> hash;
    // Equal placements must hash alike. Different ones are compared by value only, because two
    // different values may share a hash.
    EXPECT_EQ(hash({StartFrom::userOrigin, Anchor::top}), hash({StartFrom::userOrigin, Anchor::top}));
    EXPECT_NE(LaserPlacement({StartFrom::userOrigin, Anchor::top}),
              LaserPlacement({StartFrom::userOrigin, Anchor::left}));
}

} // namespace
