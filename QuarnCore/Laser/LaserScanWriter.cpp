#include "QuarnCore/Laser/LaserScanWriter.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Toolpaths/MoveBuilder.h"

namespace quarn {

double LaserScanWriter::leadLength(Vec2 p, Vec2 dir) {
    double len = overscan;
    if (!floor) return len;
    if (dir.x < -1e-12) len = std::min(len, (p.x - floor->x) / -dir.x);
    if (dir.y < -1e-12) len = std::min(len, (p.y - floor->y) / -dir.y);
    if (len < overscan - 1e-9) shortened = true;
    return len;
}

Vec2 LaserScanWriter::snapped(Vec2 p) const {
    if (!floor) return p;
    if (std::fabs(p.x - floor->x) <= 1e-9) p.x = floor->x;
    if (std::fabs(p.y - floor->y) <= 1e-9) p.y = floor->y;
    return p;
}

void LaserScanWriter::runUp(Vec2 at, Vec2 u, double z) {
    const double len = overscan > 0 ? leadLength(at, -u) : 0;
    if (overscan > 0 && len > 0) {
        builder.emit(MoveKind::rapid, Vec3(snapped(at - u * len), z));
        builder.emit(MoveKind::feed, Vec3(at, z), 0.0f);
    } else {
        builder.emit(MoveKind::rapid, Vec3(at, z));
    }
}

void LaserScanWriter::runOut(Vec2 at, Vec2 u, double z) {
    if (!(overscan > 0)) return;
    const double len = leadLength(at, u);
    if (len > 0) builder.emit(MoveKind::feed, Vec3(snapped(at + u * len), z), 0.0f);
}

std::size_t LaserScanWriter::moveBound(const std::vector<LaserScanRun>& runs) const {
    if (runs.empty()) return 0;
    const double bridge = gapLimit();
    // A run-up and the first burn, then per run a bridge or a run-out, rapid and
    // run-up, then the last run-out.
    std::size_t n = 3;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const double g = runs[i - 1].to.distance(runs[i].from);
        n += g <= 0 ? 1 : g <= bridge ? 2 : 4;
    }
    return n + 1;
}

void LaserScanWriter::write(const std::vector<LaserScanRun>& runs, double z) {
    if (runs.empty()) return;
    const Vec2 S = runs.front().from;
    const Vec2 E = runs.back().to;
    Vec2 u = E - S;
    if (u.length() <= 0) u = runs.front().to - S;
    const double ul = u.length();
    u = ul > 0 ? u / ul : Vec2();
    const Vec2 o = u * -scanOffset;
    const double bridge = gapLimit();
    runUp(S + o, u, z);
    builder.emit(MoveKind::feed, Vec3(runs.front().to + o, z), runs.front().power);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const double g = runs[i - 1].to.distance(runs[i].from);
        if (g <= bridge) {
            builder.emit(MoveKind::feed, Vec3(runs[i].from + o, z), 0.0f);
        } else if (overscan > 0) {
            runOut(runs[i - 1].to + o, u, z);
            runUp(runs[i].from + o, u, z);
        } else {
            builder.emit(MoveKind::rapid, Vec3(runs[i].from + o, z));
        }
        builder.emit(MoveKind::feed, Vec3(runs[i].to + o, z), runs[i].power);
    }
    runOut(E + o, u, z);
}

} // namespace quarn
