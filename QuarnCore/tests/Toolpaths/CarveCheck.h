#pragma once

// Geometry of its own for checking carved moves against their outlines: it
// shares nothing with the strategies it checks.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Move.h"

namespace quarn::testing {

using Outline = std::vector<std::vector<Vec2>>;

inline double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const double ux = b.x - a.x, uy = b.y - a.y;
    const double len2 = ux * ux + uy * uy;
    double t = len2 > 0 ? ((p.x - a.x) * ux + (p.y - a.y) * uy) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    const double dx = p.x - (a.x + t * ux), dy = p.y - (a.y + t * uy);
    return std::sqrt(dx * dx + dy * dy);
}

inline double outlineDistance(Vec2 p, const Outline& loops) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& l : loops)
        for (std::size_t i = 0; i < l.size(); ++i) best = std::min(best, segmentDistance(p, l[i], l[(i + 1) % l.size()]));
    return best;
}

// Even-odd over every loop.
inline bool insideOutline(Vec2 p, const Outline& loops) {
    bool in = false;
    for (const auto& l : loops)
        for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++)
            if ((l[i].y > p.y) != (l[j].y > p.y) &&
                p.x < (l[j].x - l[i].x) * (p.y - l[i].y) / (l[j].y - l[i].y) + l[i].x)
                in = !in;
    return in;
}

// Every feed move below the top, sampled every `step` mm (ends included), with
// the Z of the move interpolated. `visit` gets the point.
inline void forEachFeedSample(const std::vector<Move>& moves, double step, const std::function<void(Vec3)>& visit) {
    Vec3 at{0, 0, 1e9};
    bool known = false;
    for (const Move& m : moves) {
        if (m.kind == MoveKind::feed && known && (m.to.z < 0 || at.z < 0)) {
            const double len = at.distance(m.to);
            const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
            for (int k = 0; k <= n; ++k) {
                const double t = static_cast<double>(k) / n;
                const Vec3 q{at.x + (m.to.x - at.x) * t, at.y + (m.to.y - at.y) * t, at.z + (m.to.z - at.z) * t};
                if (q.z < 0) visit(q);
            }
        }
        at = m.to;
        known = true;
    }
}

// A V-bit whose tip is `lift` below the carved surface of the outline: the
// cone at a sample reaches (-z - lift) * tanHalf from its axis and may not pass
// the outline by more than 0.02 mm, nor go below `floor`. Returns the number
// of failing samples (and keeps the first).
struct GougeReport {
    int failures = 0;
    Vec3 first;
    double worst = 0;
};

inline GougeReport vBitGouges(const std::vector<Move>& moves, const Outline& outline, double tanHalf, double floor,
                              double lift = 0) {
    GougeReport r;
    forEachFeedSample(moves, 0.05, [&](Vec3 q) {
        const double reach = (-q.z - lift) * tanHalf;
        double over = 0;
        if (-q.z > floor + 1e-6) over = -q.z - floor;
        if (reach > 0.02) {
            const double d = outlineDistance(q.xy(), outline);
            if (!insideOutline(q.xy(), outline)) over = std::max(over, reach + d);
            else over = std::max(over, reach - d - 0.02);
        }
        if (over > 1e-9) {
            if (r.failures++ == 0) r.first = q;
            r.worst = std::max(r.worst, over);
        }
    });
    return r;
}

// A flat end mill at depth d keeps max(d - g, 0) * t + r + 0.1 - 0.02 from the outline.
inline GougeReport endMillGouges(const std::vector<Move>& moves, const Outline& outline, double t, double g,
                                 double r) {
    GougeReport rep;
    forEachFeedSample(moves, 0.05, [&](Vec3 q) {
        const double need = std::max(-q.z - g, 0.0) * t + r + 0.1 - 0.02;
        const double d = insideOutline(q.xy(), outline) ? outlineDistance(q.xy(), outline) : -1;
        if (d < need) {
            if (rep.failures++ == 0) rep.first = q;
            rep.worst = std::max(rep.worst, need - d);
        }
    });
    return rep;
}

} // namespace quarn::testing
