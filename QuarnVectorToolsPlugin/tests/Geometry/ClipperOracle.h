#pragma once

// Clipper 6.4.2 as an independent oracle, and checks on loop sets that share
// no code with the clipper under test.

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn::vectortest {

using TestLoop = std::vector<Vec2>;
using TestLoops = std::vector<TestLoop>;

inline constexpr double oracleScale = 1e9; // integer units per mm

inline ClipperLib::Paths toOracle(const TestLoops& loops) {
    ClipperLib::Paths out;
    for (const TestLoop& l : loops) {
        ClipperLib::Path p;
        for (Vec2 v : l)
            p.push_back({static_cast<ClipperLib::cInt>(std::llround(v.x * oracleScale)),
                         static_cast<ClipperLib::cInt>(std::llround(v.y * oracleScale))});
        out.push_back(std::move(p));
    }
    return out;
}

inline TestLoops fromOracle(const ClipperLib::Paths& paths) {
    TestLoops out;
    for (const ClipperLib::Path& p : paths) {
        TestLoop l;
        for (const ClipperLib::IntPoint& q : p) l.push_back({double(q.X) / oracleScale, double(q.Y) / oracleScale});
        out.push_back(std::move(l));
    }
    return out;
}

// Taken about the loop's first point, so that a drawing far from the origin
// keeps its digits.
inline double shoelace(const TestLoop& l) {
    if (l.empty()) return 0;
    double s = 0;
    const Vec2 o = l[0];
    for (std::size_t i = 0; i < l.size(); ++i) {
        const Vec2 a = l[i] - o, b = l[(i + 1) % l.size()] - o;
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2;
}

inline double netArea(const TestLoops& ls) {
    double s = 0;
    for (const TestLoop& l : ls) s += shoelace(l);
    return s;
}

inline double perimeterOf(const TestLoops& ls) {
    double s = 0;
    for (const TestLoop& l : ls)
        for (std::size_t i = 0; i < l.size(); ++i) s += l[i].distance(l[(i + 1) % l.size()]);
    return s;
}

// The oracle's boundary rechained so that loops meeting at a vertex come
// apart: at every vertex the walk takes the sharpest left turn. Clipper may
// instead join such loops (an outer loop and a hole touching it at the
// crossing point of two edges, say); this gives the one decomposition that
// does not depend on that choice. Expects the filled side on the left.
inline TestLoops rechainedAtTouchingVertices(const TestLoops& ls) {
    struct Directed {
        Vec2 from, to;
    };
    // Every edge split at the vertices lying on it, so that stretches two
    // polygons share have the same end points on both.
    std::vector<Vec2> vertices;
    for (const TestLoop& l : ls) vertices.insert(vertices.end(), l.begin(), l.end());
    std::sort(vertices.begin(), vertices.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
    std::vector<Directed> edges;
    const double onLine = 2.0 / oracleScale;
    for (const TestLoop& l : ls)
        for (std::size_t i = 0; i < l.size(); ++i) {
            const Vec2 a = l[i], b = l[(i + 1) % l.size()];
            const Vec2 d = b - a;
            const double len2 = d.lengthSquared();
            std::vector<std::pair<double, Vec2>> inner;
            auto it = std::lower_bound(vertices.begin(), vertices.end(), std::min(a.x, b.x) - onLine,
                                       [](Vec2 v, double x) { return v.x < x; });
            for (; it != vertices.end() && it->x <= std::max(a.x, b.x) + onLine; ++it) {
                const Vec2 v = *it;
                if (v == a || v == b || v.y < std::min(a.y, b.y) - onLine || v.y > std::max(a.y, b.y) + onLine) continue;
                const double t = (v - a).dot(d) / len2;
                if (t <= 0 || t >= 1 || std::abs((v - a).cross(d)) / std::sqrt(len2) > onLine) continue;
                inner.emplace_back(t, v);
            }
            std::sort(inner.begin(), inner.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
            Vec2 from = a;
            for (const auto& [t, v] : inner) {
                if (v == from) continue;
                edges.push_back({from, v});
                from = v;
            }
            edges.push_back({from, b});
        }
    const auto before = [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    // Clipper can leave two polygons that share an edge apart; the shared
    // edge, run both ways, has filled sides on both and is no boundary.
    {
        const auto keyOf = [&](const Directed& e, bool flip) {
            const Vec2 a = flip ? e.to : e.from, b = flip ? e.from : e.to;
            return std::tuple{a.x, a.y, b.x, b.y};
        };
        std::map<std::tuple<double, double, double, double>, std::vector<std::size_t>> open;
        std::vector<bool> gone(edges.size(), false);
        for (std::size_t i = 0; i < edges.size(); ++i) {
            auto it = open.find(keyOf(edges[i], true));
            if (it != open.end() && !it->second.empty()) {
                gone[it->second.back()] = gone[i] = true;
                it->second.pop_back();
            } else {
                open[keyOf(edges[i], false)].push_back(i);
            }
        }
        std::vector<Directed> kept;
        for (std::size_t i = 0; i < edges.size(); ++i)
            if (!gone[i]) kept.push_back(edges[i]);
        edges.swap(kept);
    }
    std::vector<std::size_t> order(edges.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
        return before(edges[l].from, edges[r].from) || (edges[l].from == edges[r].from && l < r);
    });
    std::vector<bool> used(edges.size(), false);
    TestLoops out;
    const double twoPi = 2 * std::acos(-1.0);
    for (std::size_t start = 0; start < edges.size(); ++start) {
        if (used[start]) continue;
        used[start] = true;
        TestLoop loop;
        std::size_t cur = start;
        for (;;) {
            loop.push_back(edges[cur].from);
            const Vec2 at = edges[cur].to;
            const double back = std::atan2(edges[cur].from.y - at.y, edges[cur].from.x - at.x);
            auto it = std::lower_bound(order.begin(), order.end(), at, [&](std::size_t e, Vec2 p) {
                return before(edges[e].from, p);
            });
            std::size_t best = edges.size();
            double bestTurn = 0;
            for (; it != order.end() && edges[*it].from == at; ++it) {
                if (used[*it] && *it != start) continue;
                double turn = back - std::atan2(edges[*it].to.y - at.y, edges[*it].to.x - at.x);
                while (turn <= 1e-12) turn += twoPi;
                while (turn > twoPi + 1e-12) turn -= twoPi;
                if (best == edges.size() || turn < bestTurn) {
                    best = *it;
                    bestTurn = turn;
                }
            }
            if (best == edges.size() || best == start) break;
            used[best] = true;
            cur = best;
        }
        out.push_back(std::move(loop));
    }
    return out;
}

struct LoopCounts {
    int outer = 0;
    int holes = 0;
    bool operator==(const LoopCounts&) const = default;
};

inline LoopCounts countLoops(const TestLoops& ls) {
    LoopCounts c;
    for (const TestLoop& l : ls) (shoelace(l) > 0 ? c.outer : c.holes) += 1;
    return c;
}

inline bool rayInside(const TestLoop& l, Vec2 p) {
    bool in = false;
    for (std::size_t i = 0, j = l.size() - 1; i < l.size(); j = i++) {
        const Vec2 a = l[i], b = l[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Two segments cross at a point inside both, or overlap along a stretch.
inline bool segmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const auto orient = [](Vec2 p, Vec2 q, Vec2 r) { return (q - p).cross(r - p); };
    const double scale = std::max({(b - a).lengthSquared(), (d - c).lengthSquared(), 1e-300});
    const double eps = 1e-12 * scale;
    const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    if (((o1 > eps && o2 < -eps) || (o1 < -eps && o2 > eps)) && ((o3 > eps && o4 < -eps) || (o3 < -eps && o4 > eps)))
        return true;
    if (std::abs(o1) <= eps && std::abs(o2) <= eps) {
        // Collinear: overlapping by more than a point?
        const Vec2 dir = (b - a).normalized();
        double s0 = (c - a).dot(dir), s1 = (d - a).dot(dir);
        if (s0 > s1) std::swap(s0, s1);
        const double len = (b - a).length();
        const double overlap = std::min(s1, len) - std::max(s0, 0.0);
        return overlap > 1e-9 * std::max(len, 1e-12);
    }
    return false;
}

// A sweep over x: the first pair of edges of the loop set that cross, as text,
// or empty when the loops are simple and apart.
inline std::string firstCrossing(const TestLoops& ls) {
    struct Seg {
        Vec2 a, b;
        double lo, hi;
        std::size_t loop, index;
    };
    std::vector<Seg> segs;
    for (std::size_t k = 0; k < ls.size(); ++k)
        for (std::size_t i = 0; i < ls[k].size(); ++i) {
            const Vec2 a = ls[k][i], b = ls[k][(i + 1) % ls[k].size()];
            segs.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), k, i});
        }
    std::sort(segs.begin(), segs.end(), [](const Seg& l, const Seg& r) { return l.lo < r.lo; });
    std::vector<std::size_t> active;
    for (std::size_t s = 0; s < segs.size(); ++s) {
        std::erase_if(active, [&](std::size_t t) { return segs[t].hi < segs[s].lo; });
        for (std::size_t t : active) {
            const Seg &p = segs[s], &q = segs[t];
            if (std::max(std::min(p.a.y, p.b.y), std::min(q.a.y, q.b.y)) > std::min(std::max(p.a.y, p.b.y), std::max(q.a.y, q.b.y)))
                continue;
            if (p.loop == q.loop) {
                const std::size_t n = ls[p.loop].size();
                if ((p.index + 1) % n == q.index || (q.index + 1) % n == p.index) {
                    // Neighbours only meet at their shared point unless they fold back.
                    const Vec2 d1 = p.b - p.a, d2 = q.b - q.a;
                    if (std::abs(d1.cross(d2)) > 1e-12 * d1.length() * d2.length() || d1.dot(d2) > 0) continue;
                }
            }
            if (segmentsCross(p.a, p.b, q.a, q.b))
                return "loop " + std::to_string(p.loop) + " edge " + std::to_string(p.index) + " crosses loop " +
                       std::to_string(q.loop) + " edge " + std::to_string(q.index);
        }
        active.push_back(s);
    }
    return {};
}

// Every hole lies inside an outer loop: its first edge's midpoint inside the
// smallest outer loop holding it, and none of its points outside that loop.
inline std::string holeOutsideItsOuter(const TestLoops& ls) {
    for (std::size_t h = 0; h < ls.size(); ++h) {
        if (shoelace(ls[h]) >= 0) continue;
        const Vec2 probe = (ls[h][0] + ls[h][1]) * 0.5;
        const TestLoop* best = nullptr;
        double bestArea = 0;
        for (const TestLoop& o : ls)
            if (shoelace(o) > 0 && rayInside(o, probe) && (!best || shoelace(o) < bestArea)) {
                best = &o;
                bestArea = shoelace(o);
            }
        if (!best) return "hole " + std::to_string(h) + " lies in no outer loop";
        for (Vec2 p : ls[h]) {
            // On the outline counts as inside: holes may touch their outer loop.
            bool onEdge = false;
            for (std::size_t i = 0; i < best->size() && !onEdge; ++i) {
                const Vec2 a = (*best)[i], b = (*best)[(i + 1) % best->size()];
                const Vec2 ab = b - a;
                const double t = std::clamp((p - a).dot(ab) / std::max(ab.lengthSquared(), 1e-300), 0.0, 1.0);
                onEdge = (a + ab * t - p).length() <= 1e-7 * (1 + std::abs(p.x) + std::abs(p.y));
            }
            if (!onEdge && !rayInside(*best, p)) return "hole " + std::to_string(h) + " leaves its outer loop";
        }
    }
    return {};
}

inline std::string describe(const TestLoops& ls) {
    std::ostringstream s;
    s.precision(17);
    s << "{";
    for (const TestLoop& l : ls) {
        s << "{";
        for (Vec2 p : l) s << "{" << p.x << "," << p.y << "},";
        s << "},";
    }
    s << "}";
    return s.str();
}

} // namespace quarn::vectortest
