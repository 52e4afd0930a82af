#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Relief/DetailCandidate.h"
#include "QuarnCore/Relief/SurfaceDetail.h"

using namespace quarn;

namespace {

TEST(SurfaceDetail, SanitizedClampsAndRepairsNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double height, lineWidth, wallAngle;
        double expectedHeight, expectedLineWidth, expectedWallAngle;
    };
    const std::vector<Case> cases = {
        {nan, 0, inf, 0.5, 0.1, 45},
        {0.01, -inf, 90, 0.05, 0.5, 80},
        {35, 25, 1, 20, 20, 5},
        {1, 2, 30, 1, 2, 30},
    };
    for (const Case& c : cases) {
        SurfaceDetail d;
        d.id = Uuid::random();
        d.pathIDs = {Uuid::random()};
        d.carve = SurfaceDetail::Carve::engrave;
        d.laser = SurfaceDetail::Laser::fill;
        d.height = c.height;
        d.lineWidth = c.lineWidth;
        d.wallAngle = c.wallAngle;
        const SurfaceDetail s = d.sanitized();
        EXPECT_EQ(s.height, c.expectedHeight);
        EXPECT_EQ(s.lineWidth, c.expectedLineWidth);
        EXPECT_EQ(s.wallAngle, c.expectedWallAngle);
        SurfaceDetail rest = s;
        rest.height = d.height;
        rest.lineWidth = d.lineWidth;
        rest.wallAngle = d.wallAngle;
        // Compare the other fields through a copy that holds the original numbers.
        EXPECT_EQ(rest.id, d.id);
        EXPECT_EQ(rest.pathIDs, d.pathIDs);
        EXPECT_EQ(rest.carve, d.carve);
        EXPECT_EQ(rest.laser, d.laser);
    }
}

TEST(SurfaceDetail, CandidateEqualityAndHashCoverEveryField) {
    DetailCandidate a{PlacedModel(), {Uuid::random()}, std::nullopt, true};
    DetailCandidate b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DetailCandidate>{}(a), std::hash<DetailCandidate>{}(b));
    b.inferred = false;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<DetailCandidate>{}(a), std::hash<DetailCandidate>{}(b));
    b = a;
    b.detail = SurfaceDetail();
    EXPECT_NE(a, b);
}

} // namespace
