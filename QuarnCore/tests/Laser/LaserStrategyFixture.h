#pragma once

#include <cmath>
#include <vector>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::lasertest {

using Points = std::vector<Vec2>;

inline Points rect(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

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
    Vec2 at;
    for (const Move& m : moves) {
        const double p = m.power ? *m.power : passPower;
        if (m.kind == MoveKind::feed && !m.dwell && p > 0 && at.distance(m.to.xy()) > 0)
            out.push_back({at, m.to.xy(), p});
        at = m.to.xy();
    }
    return out;
}

} // namespace quarn::lasertest
