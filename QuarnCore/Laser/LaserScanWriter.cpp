/*
 * Turns the burning runs of one scan line into moves: a run-up at power 0, the burns with their
 * gaps, and a run-out at power 0. All points are shifted by one lag correction taken from the
 * line's overall direction. The same template feeds a real builder or a LaserLineMoves, so counted
 * and written moves come from one path.
 */
#include "QuarnCore/Laser/LaserScanWriter.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Toolpaths/MoveBuilder.h"

namespace quarn {

// The floor limits only travel toward lower x or y. With overscan 5, a point at x = 3 and a floor
// at x = 0, going left leaves 3. A point already below the floor gives a negative length, which
// callers treat as no lead.
double LaserScanWriter::leadOf(Vec2 p, Vec2 dir) const {
    double len = overscan;
    if (!floor) return len;
    if (dir.x < -1e-12) len = std::min(len, (p.x - floor->x) / -dir.x);
    if (dir.y < -1e-12) len = std::min(len, (p.y - floor->y) / -dir.y);
    return len;
}

double LaserScanWriter::leadLength(Vec2 p, Vec2 dir) {
    const double len = leadOf(p, dir);
    if (floor && len < overscan - 1e-9) shortened = true;
    return len;
}

LaserScanWriter::Travel LaserScanWriter::travel(const std::vector<LaserScanRun>& runs) const {
    const Vec2 S = runs.front().from;
    const Vec2 E = runs.back().to;
    Vec2 u = E - S;
    // A line that ends where it began has no overall direction, so the first run supplies it.
    if (u.length() <= 0) u = runs.front().to - S;
    const double ul = u.length();
    u = ul > 0 ? u / ul : Vec2();
    // With an offset of 0.1, a line going right shifts 0.1 left and the line coming back shifts
    // 0.1 right.
    return {u, u * -scanOffset};
}

Vec2 LaserScanWriter::snapped(Vec2 p) const {
    if (!floor) return p;
    // Removes the rounding error of at + u * len, which could otherwise land a hair below the
    // floor.
    if (std::fabs(p.x - floor->x) <= 1e-9) p.x = floor->x;
    if (std::fabs(p.y - floor->y) <= 1e-9) p.y = floor->y;
    return p;
}

LaserLineMoves LaserLineMoves::like(const MoveBuilder& builder, std::vector<Move>* list) {
    return {builder.passPower, builder.feedScale, list};
}

void LaserLineMoves::emit(MoveKind kind, Vec3 to, std::optional<float> power) {
    // A dropped move changes neither count nor pos, so the next one is compared with the last kept
    // point.
    if (MoveBuilder::goesNowhere(pos, to)) return;
    if (count == 0) first = to;
    if (list) list->push_back(MoveBuilder::make(kind, to, power, std::nullopt, passPower, feedScale));
    ++count;
    pos = to;
}

template <class Out> void LaserScanWriter::runUp(Out& out, Vec2 at, Vec2 u, double z) {
    const double len = overscan > 0 ? leadLength(at, -u) : 0;
    if (overscan > 0 && len > 0) {
        out.emit(MoveKind::rapid, Vec3(snapped(at - u * len), z));
        out.emit(MoveKind::feed, Vec3(at, z), 0.0f);
    } else {
        out.emit(MoveKind::rapid, Vec3(at, z));
    }
}

template <class Out> void LaserScanWriter::runOut(Out& out, Vec2 at, Vec2 u, double z) {
    if (!(overscan > 0)) return;
    const double len = leadLength(at, u);
    if (len > 0) out.emit(MoveKind::feed, Vec3(snapped(at + u * len), z), 0.0f);
}

template <class Out> void LaserScanWriter::writeTo(Out& out, const std::vector<LaserScanRun>& runs, double z) {
    if (runs.empty()) return;
    const Vec2 S = runs.front().from;
    const Vec2 E = runs.back().to;
    const auto [u, o] = travel(runs);
    const double bridge = gapLimit();
    runUp(out, S + o, u, z);
    out.emit(MoveKind::feed, Vec3(runs.front().to + o, z), runs.front().power);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        // Overscan 5 bridges gaps up to 20 mm; overscan 0 still bridges up to 10 mm.
        const double g = runs[i - 1].to.distance(runs[i].from);
        if (g <= bridge) {
            out.emit(MoveKind::feed, Vec3(runs[i].from + o, z), 0.0f);
        } else if (overscan > 0) {
            runOut(out, runs[i - 1].to + o, u, z);
            runUp(out, runs[i].from + o, u, z);
        } else {
            out.emit(MoveKind::rapid, Vec3(runs[i].from + o, z));
        }
        out.emit(MoveKind::feed, Vec3(runs[i].to + o, z), runs[i].power);
    }
    runOut(out, E + o, u, z);
}

// The template bodies live in this file, so another output type needs its own line here to link.
template void LaserScanWriter::writeTo(MoveBuilder&, const std::vector<LaserScanRun>&, double);
template void LaserScanWriter::writeTo(LaserLineMoves&, const std::vector<LaserScanRun>&, double);

} // namespace quarn
