/*
 * Supplies the shapes, specs and checks that laser strategy tests share. A strategy is run over
 * closed and open point lists, and its moves and warnings come back together as one result. The
 * moves are then reduced to burned stretches, which a test can compare directly or check after a
 * round trip through the laser post and the G-code reader.
 */
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Simulation/GcodeMotion.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::lasertest {

using Points = std::vector<Vec2>;

// The corners run counterclockwise from (x, y) for positive w and h, and the first one is not
// repeated at the end.
inline Points rect(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

// The last point stops one step short of the first, so a caller has to treat the list as closed.
// With 720 points and r = 10 the chords are about 0.087 long.
inline Points circle(Vec2 c, double r, int n = 720) {
    Points out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

inline ToolpathSpec laserSpec(const std::string& kind, ProfileSide side = ProfileSide::on, double beam = 0.15) {
    ToolpathSpec s;
    s.id = Uuid::random();
    s.kind = kind;
    s.side = side;
    s.tool.type = ToolType::laser;
    s.tool.diameter = beam;
    s.tool.laserPower = 1;
    s.tool.feedRate = 1200;
    return s;
}

struct LaserRun {
    std::vector<Move> moves;
    std::vector<std::string> warnings;
};

inline LaserRun generateWith(const ToolpathStrategy& strategy, const ToolpathSpec& spec, std::vector<Points> closed,
                        std::vector<Points> open = {}, JobSetup job = {}) {
    // A thickness of zero or less becomes 6, while a positive one from the caller is kept.
    if (job.thickness <= 0) job.thickness = 6;
    const ToolpathInput input(spec, Project(job), std::move(closed), std::move(open), 0.05);
    MoveBuilder b(5, 1);
    LaserRun r;
    strategy.generate(input, b, r.warnings);
    r.moves = std::move(b.moves);
    return r;
}

// A burned stretch: a feed with the beam on (power unset means the pass power).
struct Burn {
    Vec2 a, b;
    double power;
};

inline std::vector<Burn> burns(const std::vector<Move>& moves, double passPower = 1) {
    std::vector<Burn> out;
    // The position moves on after every move, burned or not, so a stretch starts where the move
    // before it ended.
    Vec2 at;
    for (const Move& m : moves) {
        const double p = m.power ? *m.power : passPower;
        // Dwells, beam-off feeds and feeds that change just the height are left out, since they
        // add no burned length in the plane.
        if (m.kind == MoveKind::feed && !m.dwell && p > 0 && at.distance(m.to.xy()) > 0)
            out.push_back({at, m.to.xy(), p});
        at = m.to.xy();
    }
    return out;
}

inline double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double l2 = ab.dot(ab);
    // Clamping keeps the nearest point on the segment: for p = (12, 0) and a segment from (0, 0)
    // to (10, 0), t is 1.2, becomes 1, and the distance is 2. A zero-length segment measures to a.
    const double t = l2 <= 0 ? 0 : std::clamp((p - a).dot(ab) / l2, 0.0, 1.0);
    return (p - (a + ab * t)).length();
}

// Renders the moves with the GRBL laser post, reads the program back and
// checks that it burns the same stretches at the same powers.
inline void expectSameBurns(const ToolpathSpec& spec, const std::vector<Move>& moves) {
    const LaserMachine machine = LaserMachine::generic();
    JobSetup job;
    job.thickness = 6;
    ToolpathResult result;
    result.tool = spec.tool;
    result.moves = moves;
    const PostProcessor post = PostProcessor::laserPost(machine);
    const std::string text = post.render(job, {PostToolpath{spec, result}});
    // Arcs are fitted within the post's tolerance; printed values round to 0.0005.
    const double near = post.arcTolerance + 1e-3;
    GcodeMotion::Start start;
    start.maxPower = machine.maxPower;
    start.rapidRate = 6000;
    start.laserMode = true;
    const auto segments = GcodeMotion::parse(text, start);

    const auto planned = burns(moves, spec.tool.laserPower);
    double plannedLength = 0;
    for (const Burn& b : planned) plannedLength += b.a.distance(b.b);
    double readLength = 0;
    // One unit of the machine's power scale as a fraction; a maxPower of 1000 would give 0.001.
    const double sStep = 1.0 / static_cast<double>(machine.maxPower);
    for (const MotionSegment& s : segments) {
        if (s.kind != MotionSegment::Kind::cut || s.power <= 0) continue;
        readLength += s.length();
        // The midpoint is compared, not the ends, because one fitted arc can replace several
        // planned stretches.
        const Vec2 mid = s.point(0.5).xy();
        bool matched = false;
        for (const Burn& b : planned)
            if (segmentDistance(mid, b.a, b.b) < near && std::fabs(b.power - s.power) <= sStep) matched = true;
        EXPECT_TRUE(matched) << "burn at " << mid.x << "," << mid.y << " power " << s.power;
    }
    // The loop above shows that what was read had been planned; the total length also catches
    // planned burns that went missing or were burned twice. Four planned burns allow a difference
    // of 0.005.
    EXPECT_NEAR(readLength, plannedLength, 1e-3 * static_cast<double>(planned.size() + 1));
}

// Rings of darkness with a bright spot, so lines break into runs of every length.
inline PlacedImage ringPicture(std::int64_t w, std::int64_t h) {
    std::vector<float> px;
    px.reserve(static_cast<std::size_t>(w * h));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            // The centre uses whole-number division, so a width of 100 puts it at x = 33.
            const double r = std::hypot(static_cast<double>(x - w / 3), static_cast<double>(y - h / 2));
            px.push_back(static_cast<float>(0.5 + 0.5 * std::sin(r / 3.0)) * (r < 6 ? 0.0f : 1.0f));
        }
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = Uuid::random();
    image.name = "Rings";
    image.png = *GrayImage(w, h, std::move(px)).pngData();
    return image;
}

} // namespace quarn::lasertest
