// The tracer (STEPTrace.h), in the order of its steps: the cut pieces' ends
// grouped into vertices and the edges between them (the graph), the repairs
// made to the graph (pieces passing through an end or crossing beside their
// vertex cut there, loose ends joined), the pieces ordered at each vertex,
// the walk round each group, the nesting of the rings walked, their order,
// and the joining of a ring's pieces.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPTrace.h"

namespace quarn::STEPSilhouette {

namespace {

using ArcOffset::Piece;

std::int64_t roundAway(double v) { return std::int64_t(std::llround(v)); }

bool stopped(const Work& w, const std::atomic<bool>* cancelled) {
    return w.exhausted || (cancelled && cancelled->load(std::memory_order_relaxed));
}

struct BoundaryEdge {
    Piece piece;
    std::size_t u, v;
};

// A run of a list sorted by grid cell.
struct CellRange {
    std::uint32_t first = 0, last = 0;
};

// An edge as its two vertices, either way round, and the key of its middle.
struct EdgeId {
    std::size_t u = 0, v = 0;
    std::int64_t kx = 0, ky = 0;
    bool operator==(const EdgeId&) const = default;
    // Of a piece between vertices u and v: pieces of one identity are one edge.
    static EdgeId of(const Piece& p, std::size_t u, std::size_t v) { return ofMiddle(p.pointAt(0.5), u, v); }
    static EdgeId ofMiddle(Vec2 middle, std::size_t u, std::size_t v) {
        const ArcOffset::Key key(middle);
        return {std::min(u, v), std::max(u, v), key.x / 10, key.y / 10};
    }
    std::uint64_t mixed() const {
        return mixBits(std::uint64_t(u) * 0x9e3779b97f4a7c15ULL ^ mixBits(std::uint64_t(v) ^ mixBits(std::uint64_t(kx) ^
                                                                                             mixBits(std::uint64_t(ky)))));
    }
};

// An edge's identity with its hash, found once: its four mixings, one
// waiting for the next, were found again for each lookup of the table.
struct HashedEdgeId {
    EdgeId id;
    std::uint64_t hash = 0;
    explicit HashedEdgeId(const EdgeId& e = {}) : id(e), hash(e.mixed()) {}
    bool operator==(const HashedEdgeId& o) const { return id == o.id; }
    std::uint64_t mixed() const { return hash; }
};

// The graph walked: its vertices, the edges between them and, for each edge,
// whether it stands for two pieces or more (the pieces bound a face of no
// width, which the outline goes round, not a spur it drops). The edges'
// identities, as found in making them, are kept until an edge is changed.
struct Graph {
    std::vector<Vec2> verts;
    std::vector<BoundaryEdge> edges;
    std::vector<bool> doubled;
    std::vector<EdgeId> ids;
};

// The identity EdgeId::of gives the arc Piece::from draws from a to b of
// bulge between vertices u and v, found without drawing it, or none where
// that could differ. The arc's middle lies off the chord's by the bulge
// times half the chord, turned a quarter; drawn through its centre and
// angles it lies within some hundred roundings of its ends' and centre's
// size from there, and a margin a million times that in every direction
// rounds to one key.
std::optional<EdgeId> arcIdOf(Vec2 a, Vec2 b, double bulge, std::size_t u, std::size_t v) {
    const double chord = (b - a).length();
    // Well clear of the bulges and chords Piece::from draws as lines.
    if (!(chord > 1e-9) || !(std::fabs(bulge) > 1e-9) || !(std::fabs(bulge) < 1e9)) return std::nullopt;
    const Vec2 middle = (a + b) / 2 + Vec2(b.y - a.y, a.x - b.x) * (bulge / 2);
    const double radius = (1 + bulge * bulge) * chord / (4 * std::fabs(bulge));
    const double margin = 1e-10 * (std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y) + radius + 1);
    if (!std::isfinite(middle.x) || !std::isfinite(middle.y) || !std::isfinite(margin)) return std::nullopt;
    const EdgeId low = EdgeId::ofMiddle(middle - Vec2(margin, margin), u, v), high = EdgeId::ofMiddle(middle + Vec2(margin, margin), u, v);
    if (!(low == high)) return std::nullopt;
    return low;
}

// An object, not a function: sorting a million ends called it through a pointer.
constexpr auto lowerLeft = [](Vec2 a, Vec2 b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); };

// The order std::sort gives by less, where key, with lo and hi about its
// least and greatest, is never greater for one less than another: counted
// into buckets by key first, a few to each, and each bucket sorted. Sorting
// a million ends compared each with twenty others.
template <class T, class Key, class Less> void sortedByKey(std::vector<T>& v, double lo, double hi, Key key, Less less) {
    const std::size_t buckets = std::max<std::size_t>(1, v.size() / 4);
    const double scale = hi > lo ? double(buckets) / (hi - lo) : 0;
    std::vector<std::uint32_t> bucketOf(v.size()), first(buckets + 1, 0);
    for (std::size_t k = 0; k < v.size(); ++k) {
        // Rounded towards zero, clamped, and NaN to the first: never out of order.
        const double f = (key(v[k]) - lo) * scale;
        bucketOf[k] = f > 0 ? std::uint32_t(std::min(f, double(buckets - 1))) : 0;
        ++first[bucketOf[k] + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) first[b + 1] += first[b];
    std::vector<T> out(v.size());
    {
        std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
        for (std::size_t k = 0; k < v.size(); ++k) out[filled[bucketOf[k]]++] = v[k];
    }
    for (std::size_t b = 0; b < buckets; ++b)
        if (first[b + 1] - first[b] > 1) std::sort(out.begin() + std::ptrdiff_t(first[b]), out.begin() + std::ptrdiff_t(first[b + 1]), less);
    v = std::move(out);
}

double tangentAngle(const Piece& p) {
    Vec2 t = p.startTangent();
    double a = std::atan2(t.y, t.x);
    if (a < 0) a += bndTwoPi;
    if (a >= bndTwoPi - 1e-12) a = 0;
    return a;
}

// Joining: neighbouring pieces of one line or one circle made one.
ArcOffset::Chain merged(const ArcOffset::Chain& chain) {
    ArcOffset::Chain out;
    for (const auto& p : chain) {
        if (!out.empty()) {
            Piece& last = out.back();
            if (p.isArc() && last.isArc()) {
                double rho = p.r;
                double limit = rho < 1 ? 1e-7 : rho * 1e-7;
                bool sameSign = (p.sweep > 0) == (last.sweep > 0);
                double sum = last.sweep + p.sweep;
                if ((p.c - last.c).length() < limit && std::fabs(p.r - last.r) < limit && sameSign &&
                    std::fabs(sum) <= bndPi + 1e-9) {
                    last.b = p.b;
                    last.sweep = sum;
                    continue;
                }
            } else if (!p.isArc() && !last.isArc()) {
                Vec2 u = (last.b - last.a).normalized(), v = (p.b - p.a).normalized();
                if (std::fabs(u.cross(v)) < 1e-9 && u.dot(v) > 0) {
                    last.b = p.b;
                    continue;
                }
            }
        }
        out.push_back(p);
    }
    return out;
}

// For each of tests, whether it crosses a piece of edges that shares no
// vertex with it. None where the budget ran out.
std::optional<std::vector<bool>> crossingsOf(const std::vector<BoundaryEdge>& tests, const std::vector<BoundaryEdge>& edges, Work& w) {
    // Tests by the left of their boxes; each piece meets those its box may reach.
    std::vector<Rect2> testBoxes(tests.size());
    std::vector<std::uint32_t> byLeft(tests.size());
    double widest = 0;
    for (std::uint32_t i = 0; i < tests.size(); ++i) {
        testBoxes[i] = tests[i].piece.bounds(), byLeft[i] = i;
        widest = std::max(widest, testBoxes[i].width());
    }
    std::sort(byLeft.begin(), byLeft.end(), [&](std::uint32_t p, std::uint32_t q) { return std::tie(testBoxes[p].minX, p) < std::tie(testBoxes[q].minX, q); });
    std::vector<bool> crosses(tests.size(), false);
    PaidAhead paid(w);
    for (const auto& e : edges) {
        const Rect2 box = e.piece.bounds();
        auto it = std::lower_bound(byLeft.begin(), byLeft.end(), box.minX - widest,
                                   [&](std::uint32_t j, double x) { return testBoxes[j].minX < x; });
        if (!paid.pay(4)) return std::nullopt;
        for (; it != byLeft.end() && testBoxes[*it].minX <= box.maxX; ++it) {
            const BoundaryEdge& test = tests[*it];
            const Rect2& tb = testBoxes[*it];
            if (!paid.pay(1)) return std::nullopt;
            if (crosses[*it] || tb.maxX < box.minX || tb.minY > box.maxY || box.minY > tb.maxY || e.u == test.u || e.u == test.v ||
                e.v == test.u || e.v == test.v)
                continue;
            if (!paid.pay(e.piece.isArc() ? arcPairCost : linePairCost)) return std::nullopt;
            crosses[*it] = !ArcOffset::intersections(test.piece, e.piece).empty();
        }
    }
    return crosses;
}

// Two vertices as one key, either way round.
std::uint64_t vertexPair(std::uint32_t a, std::uint32_t b) { return std::uint64_t(std::min(a, b)) << 32 | std::max(a, b); }

// A loose end left without a loose end to join, within the alike distance
// of a piece, is joined to it: the piece is cut at its point nearest the end,
// or, where that point is within the grid of the piece's own end, the end is
// joined to that one. A cone's silhouette ending on a screw thread's helix,
// drawn in chords, lay 0.12 um off the chord, past the vertex grid: it met
// nothing, and the band between the head and the thread was left out of the
// outline. The piece is not moved, so the outline keeps to it; the join, no
// longer than the alike distance, is checked for crossings with the others.
bool joinedOnPieces(std::vector<Vec2>& verts, std::vector<BoundaryEdge>& edges, std::vector<bool>& doubled,
                    const std::vector<std::uint32_t>& ends, const std::vector<std::uint32_t>& other, const std::vector<std::uint32_t>& knots,
                    const std::unordered_set<std::uint64_t>& refused, double alike, double eps, Work& w, std::vector<BoundaryEdge>& joins) {
    if (ends.empty()) return true;
    std::vector<std::uint32_t> byX(ends);
    std::sort(byX.begin(), byX.end(), [&](std::uint32_t a, std::uint32_t b) { return std::tie(verts[a].x, a) < std::tie(verts[b].x, b); });
    std::vector<double> xs(byX.size());
    for (std::size_t n = 0; n < byX.size(); ++n) xs[n] = verts[byX[n]].x;
    constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> bestEdge(byX.size(), none);
    std::vector<double> bestD(byX.size(), INFINITY);
    // A piece is passed over by an end whose join to the point it would meet
    // there, its end or a cut made for the end before, was refused.
    std::vector<bool> refusedEnd(refused.empty() ? 0 : verts.size(), false);
    for (const std::uint64_t key : refused) refusedEnd[key >> 32] = refusedEnd[key & UINT32_MAX] = true;
    const auto refusedAt = [&](std::uint32_t l) { return !refused.empty() && refusedEnd[l]; };
    // Vertices made by a call before are of no knot.
    const auto knotOf = [&](std::size_t v) { return v < knots.size() ? knots[v] : UINT32_MAX; };
    const auto nearestOn = [](const Piece& piece, Vec2 p) {
        double t = piece.parameter(p);
        // Past the piece's ends (for an arc, anywhere off its sweep) the nearest point is an end.
        if (!(t > 0 && t < 1)) t = p.distance(piece.a) <= p.distance(piece.b) ? 0 : 1;
        return std::pair{t, t == 0 ? piece.a : t == 1 ? piece.b : piece.pointAt(t)};
    };
    const auto refusedFor = [&](std::uint32_t l, const BoundaryEdge& e, Vec2 p) {
        const Vec2 q = nearestOn(e.piece, p).second;
        return (q.distance(verts[e.u]) <= eps && refused.contains(vertexPair(l, std::uint32_t(e.u)))) ||
               (q.distance(verts[e.v]) <= eps && refused.contains(vertexPair(l, std::uint32_t(e.v))));
    };
    PaidAhead paid(w);
    for (std::uint32_t k = 0; k < edges.size(); ++k) {
        const BoundaryEdge& e = edges[k];
        const Rect2 box = e.piece.bounds();
        if (!paid.pay(4)) return false;
        for (auto it = std::lower_bound(xs.begin(), xs.end(), box.minX - alike); it != xs.end() && *it <= box.maxX + alike; ++it) {
            if (!paid.pay(1)) return false;
            const std::size_t n = std::size_t(it - xs.begin());
            const std::uint32_t l = byX[n];
            const Vec2 p = verts[l];
            // Not its own piece, nor one leaving the vertex its piece runs to.
            if (p.y < box.minY - alike || p.y > box.maxY + alike || e.u == l || e.v == l || e.u == other[l] || e.v == other[l]) continue;
            // Nor a piece of its own knot.
            if (knotOf(l) != UINT32_MAX && knotOf(e.u) == knotOf(l) && knotOf(e.v) == knotOf(l)) continue;
            if (!paid.pay(e.piece.isArc() ? arcPairCost / 4 : linePairCost / 4)) return false;
            if (const double d = e.piece.distance(p); d <= alike && d < bestD[n] && !(refusedAt(l) && refusedFor(l, e, p))) bestD[n] = d, bestEdge[n] = k;
        }
    }
    paid.settle();
    if (!w.spend(8 * std::int64_t(byX.size()))) return false;
    // Each pair of vertices joined once: two ends may each find the other's piece.
    std::unordered_set<std::uint64_t> made;
    const auto join = [&](std::uint32_t l, std::uint32_t x) {
        if (other[l] == x || refused.contains(vertexPair(l, x)) || !made.insert(vertexPair(l, x)).second) return;
        joins.push_back({Piece::line(verts[l], verts[x]), l, x});
    };
    struct OnPiece {
        std::uint32_t edge;
        double t;
        std::uint32_t end;
        Vec2 at;
    };
    std::vector<OnPiece> cuts;
    for (std::size_t n = 0; n < byX.size(); ++n) {
        if (bestEdge[n] == none) continue;
        const BoundaryEdge& e = edges[bestEdge[n]];
        const std::uint32_t l = byX[n];
        const Vec2 p = verts[l];
        const auto [t, q] = nearestOn(e.piece, p);
        if (q.distance(verts[e.u]) <= eps) join(l, std::uint32_t(e.u));
        else if (q.distance(verts[e.v]) <= eps) join(l, std::uint32_t(e.v));
        else cuts.push_back({bestEdge[n], t, l, q});
    }
    if (cuts.empty()) return true;
    if (!w.spend(subCost * std::int64_t(cuts.size()))) return false;
    std::sort(cuts.begin(), cuts.end(), [](const OnPiece& a, const OnPiece& b) { return std::tie(a.edge, a.t, a.end) < std::tie(b.edge, b.t, b.end); });
    std::vector<BoundaryEdge> split;
    std::vector<bool> splitDoubled;
    split.reserve(edges.size() + cuts.size());
    std::size_t next = 0;
    for (std::uint32_t k = 0; k < edges.size(); ++k) {
        const BoundaryEdge& e = edges[k];
        if (next == cuts.size() || cuts[next].edge != k) {
            split.push_back(e);
            splitDoubled.push_back(doubled[k]);
            continue;
        }
        auto part = [&](std::size_t a, std::size_t b, double fromT, double t) {
            return e.piece.isArc() ? Piece::from(verts[a], verts[b], std::tan((t - fromT) * e.piece.sweep / 4)) : Piece::line(verts[a], verts[b]);
        };
        std::size_t from = e.u;
        double fromT = 0;
        for (; next < cuts.size() && cuts[next].edge == k; ++next) {
            const OnPiece& c = cuts[next];
            // Ends meeting the piece within the grid of one another meet it at one vertex.
            if (from != e.u && c.at.distance(verts[from]) <= eps) {
                join(c.end, std::uint32_t(from));
                continue;
            }
            // An end within a fraction of the grid of the piece is the cut itself.
            std::size_t x = c.end;
            if (c.at.distance(verts[c.end]) > eps / 8) {
                x = verts.size();
                verts.push_back(c.at);
            }
            split.push_back({part(from, x, fromT, c.t), from, x});
            splitDoubled.push_back(doubled[k]);
            if (x != c.end) join(c.end, std::uint32_t(x));
            from = x, fromT = c.t;
        }
        split.push_back({part(from, e.v, fromT, 1), from, e.v});
        splitDoubled.push_back(doubled[k]);
    }
    edges = std::move(split);
    doubled = std::move(splitDoubled);
    return true;
}

// The cut's ends and the pairs of them within the grid of one another, into
// shared. False where the budget ran out.
bool endsNearOneAnother(const CutPieces& cut, Work& w, CutEnds& shared) {
    const ArcOffset::Chain& subs = cut.subs;
    const Rect2& all = cut.grid.all;
    const double eps = cut.grid.eps;
    std::vector<Vec2>& ends = shared.ends;
    std::vector<std::uint32_t>& endOfSub = shared.endOfSub;
    endOfSub.resize(2 * subs.size());
    {
        // A piece's sub-pieces follow one another: one mostly starts where
        // the one before ends, and that start is not sorted again. Each end
        // is sorted with its place in endOfSub, not looked up after.
        struct EndAt {
            Vec2 p;
            std::uint32_t at;
        };
        const auto follows = [&](std::size_t k) { return k > 0 && subs[k].a == subs[k - 1].b; };
        std::vector<EndAt> sorted;
        sorted.reserve(2 * subs.size());
        for (std::size_t k = 0; k < subs.size(); ++k) {
            if (!follows(k)) sorted.push_back({subs[k].a, std::uint32_t(2 * k)});
            sorted.push_back({subs[k].b, std::uint32_t(2 * k + 1)});
        }
        sortedByKey(sorted, all.minX, all.maxX, [](const EndAt& e) { return e.p.x; }, [](const EndAt& a, const EndAt& b) { return lowerLeft(a.p, b.p); });
        ends.reserve(sorted.size());
        for (const EndAt& e : sorted) {
            if (ends.empty() || !(ends.back() == e.p)) ends.push_back(e.p);
            endOfSub[e.at] = std::uint32_t(ends.size() - 1);
        }
        for (std::size_t k = 0; k < subs.size(); ++k)
            if (follows(k)) endOfSub[2 * k] = endOfSub[2 * k - 1];
    }
    auto cellOf = [&](Vec2 p) {
        return GridCell{std::int64_t(std::floor((p.x - all.minX) / eps)), std::int64_t(std::floor((p.y - all.minY) / eps))};
    };
    std::vector<std::uint32_t> byCell(ends.size());
    std::vector<GridCell> cellOfEnd(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) byCell[i] = std::uint32_t(i), cellOfEnd[i] = cellOf(ends[i]);
    // The ends come by x, so their columns of cells come in order: only the
    // ends of one column are sorted, by row, as sorting them all would.
    const bool columnsInOrder = std::is_sorted(cellOfEnd.begin(), cellOfEnd.end(), [](const GridCell& a, const GridCell& b) { return a.x < b.x; });
    if (!columnsInOrder) {
        std::stable_sort(byCell.begin(), byCell.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::tie(cellOfEnd[a].x, cellOfEnd[a].y) < std::tie(cellOfEnd[b].x, cellOfEnd[b].y);
        });
    } else {
        for (std::size_t k = 0; k < byCell.size();) {
            std::size_t e = k + 1;
            while (e < byCell.size() && cellOfEnd[e].x == cellOfEnd[k].x) ++e;
            const auto byRow = [&](std::uint32_t a, std::uint32_t b) { return cellOfEnd[a].y < cellOfEnd[b].y; };
            // Most columns hold an end or two: moved in one by one, stably.
            if (e - k > 32) std::stable_sort(byCell.begin() + std::ptrdiff_t(k), byCell.begin() + std::ptrdiff_t(e), byRow);
            else
                for (std::size_t m = k + 1; m < e; ++m)
                    for (std::size_t n = m; n > k && byRow(byCell[n], byCell[n - 1]); --n) std::swap(byCell[n], byCell[n - 1]);
            k = e;
        }
    }
    // The cells held, in order: the cells of a column beside a cell's,
    // from the one below it to the one above, are a run of them, found by
    // walking on from those of the cell before.
    struct Held {
        GridCell cell;
        CellRange range;
    };
    std::vector<Held> held;
    for (std::size_t k = 0; k < byCell.size();) {
        std::size_t e = k + 1;
        while (e < byCell.size() && cellOfEnd[byCell[e]] == cellOfEnd[byCell[k]]) ++e;
        held.push_back({cellOfEnd[byCell[k]], {std::uint32_t(k), std::uint32_t(e)}});
        k = e;
    }
    const auto before = [](const GridCell& a, const GridCell& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); };
    // Each cell's neighbours (itself among them) as runs of held, and the
    // ends they hold, charged for each end of the cell.
    std::vector<std::array<std::pair<std::uint32_t, std::uint32_t>, 3>> beside(held.size());
    std::vector<std::int64_t> besideEnds(held.size(), 0);
    std::vector<std::uint32_t> cellOfHeld(ends.size());
    std::array<std::size_t, 3> walked{0, 0, 0};
    for (std::size_t h = 0; h < held.size(); ++h) {
        const GridCell c = held[h].cell;
        for (std::uint32_t k = held[h].range.first; k < held[h].range.last; ++k) cellOfHeld[byCell[k]] = std::uint32_t(h);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            std::size_t& at = walked[std::size_t(dx + 1)];
            const GridCell low{c.x + dx, c.y - 1}, high{c.x + dx, c.y + 1};
            while (at < held.size() && before(held[at].cell, low)) ++at;
            std::size_t end = at;
            while (end < held.size() && !before(high, held[end].cell)) besideEnds[h] += held[end].range.last - held[end].range.first, ++end;
            beside[h][std::size_t(dx + 1)] = {std::uint32_t(at), std::uint32_t(end)};
        }
    }
    // Charged end by end, as the ends are compared, before any is: a cell
    // of thousands of ends runs out of budget without comparing them all.
    std::int64_t compared = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        compared += besideEnds[cellOfHeld[i]];
        if (compared > 4096) {
            shared.charged.push_back(compared);
            if (!w.spend(compared)) return {};
            compared = 0;
        }
    }
    shared.charged.push_back(compared);
    if (!w.spend(compared)) return {};
    // And each pair found, as it is found.
    std::vector<CutEnds::Near>& near = shared.near;
    PaidAhead paid(w);
    for (std::size_t i = 0; i < ends.size(); ++i)
        for (const auto& [from, to] : beside[cellOfHeld[i]])
            for (std::uint32_t n = from; n < to; ++n)
                for (std::uint32_t k = held[n].range.first; k < held[n].range.last; ++k)
                    if (const std::uint32_t j = byCell[k]; j > i)
                        if (const double d = ends[i].distance(ends[j]); d <= eps) {
                            if (!paid.pay(4)) return {};
                            near.push_back({d, std::uint32_t(i), j});
                        }
    shared.charged.push_back(4 * std::int64_t(near.size()));
    shared.found = true;
    return true;
}

// Graph, the vertices: the cut pieces' ends grouped as grouping says, each
// group one vertex at its lowest-left end. False where the budget ran out.
bool groupedEnds(const CutPieces& cut, CutEnds& shared, Grouping grouping, Work& w, std::vector<std::uint32_t>& vertexOfEnd,
                 std::vector<Vec2>& verts) {
    // The graph's vertices: end points within eps of one another are one,
    // whatever order they came in. Snapped one at a time to the nearest vertex
    // made so far, a line's end at a thin tip went to a cut a cell away that
    // came first while the curve's own end 6 um off got a vertex of its own,
    // and the two lines from there, leaving at one angle, walked as a face of
    // no area. Ends are joined closest pair first while a group stays within
    // a cell, and a group is one vertex at its lowest-left end: a group two
    // cells wide moved a loop's end past the pieces beside it.
    if (!shared.found) {
        shared = {};
        if (!endsNearOneAnother(cut, w, shared)) return {};
    } else {
        for (const std::int64_t steps : shared.charged)
            if (!w.spend(steps)) return {};
    }
    const double eps = cut.grid.eps;
    const std::vector<Vec2>& ends = shared.ends;
    std::vector<std::uint32_t> group(ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i) group[i] = std::uint32_t(i);
    auto groupOf = [&](std::uint32_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    if (grouping != Grouping::nearestEarlier) {
        const double most = (grouping == Grouping::twoCells ? 2 : 1) * eps;
        // Where all the ends a chain of pairs reaches lie within a group's
        // size, no pair of them is refused, whatever the order: they are one
        // group, at their lowest end. Only the pairs of the other chains
        // are sorted, closest first, and joined while a group stays small;
        // sorting them all was most of the grouping's time.
        std::vector<std::uint32_t> chain(ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) chain[i] = std::uint32_t(i);
        auto chainOf = [&](std::uint32_t i) {
            while (chain[i] != i) i = chain[i] = chain[chain[i]];
            return i;
        };
        for (const auto& n : shared.near)
            if (const std::uint32_t a = chainOf(n.i), b = chainOf(n.j); a != b) chain[std::max(a, b)] = std::min(a, b);
        // Each chain's box at its lowest end, then each group's of the
        // chains not small, in the same place.
        std::vector<Rect2> groupBox(ends.size(), Rect2::empty);
        std::vector<bool> finite(ends.size(), true), small(ends.size(), false);
        for (std::uint32_t i = 0; i < ends.size(); ++i) {
            const std::uint32_t c = chainOf(i);
            groupBox[c] = groupBox[c].including(ends[i]);
            if (!std::isfinite(ends[i].x) || !std::isfinite(ends[i].y)) finite[c] = false;
        }
        for (std::uint32_t i = 0; i < ends.size(); ++i)
            if (chain[i] == i) small[i] = finite[i] && std::max(groupBox[i].width(), groupBox[i].height()) <= most;
        for (std::uint32_t i = 0; i < ends.size(); ++i) {
            if (const std::uint32_t c = chainOf(i); small[c]) group[i] = c;
            else groupBox[i] = Rect2::empty.including(ends[i]);
        }
        std::vector<CutEnds::Near> sorted;
        for (const auto& n : shared.near)
            if (!small[chainOf(n.i)]) sorted.push_back(n);
        std::sort(sorted.begin(), sorted.end(), [](const CutEnds::Near& a, const CutEnds::Near& b) { return std::tie(a.d, a.i, a.j) < std::tie(b.d, b.i, b.j); });
        for (const auto& n : sorted) {
            const std::uint32_t a = groupOf(n.i), b = groupOf(n.j);
            if (a == b) continue;
            const Rect2 box = groupBox[a].unionWith(groupBox[b]);
            if (std::max(box.width(), box.height()) > most) continue;
            // The lower index is the lower-left end: it stays the group's own.
            group[std::max(a, b)] = std::min(a, b);
            groupBox[std::min(a, b)] = box;
        }
    } else {
        // Each end, lower-left first, joins the nearest group begun before it
        // within a cell of that group's first end.
        std::vector<CutEnds::Near> near = shared.near;
        std::sort(near.begin(), near.end(), [](const CutEnds::Near& a, const CutEnds::Near& b) { return std::tie(a.j, a.d, a.i) < std::tie(b.j, b.d, b.i); });
        for (const auto& n : near)
            if (group[n.j] == n.j && group[n.i] == n.i) group[n.j] = n.i;
    }
    vertexOfEnd.assign(ends.size(), 0);
    for (std::uint32_t i = 0; i < ends.size(); ++i) {
        if (groupOf(i) == i) {
            vertexOfEnd[i] = std::uint32_t(verts.size());
            verts.push_back(ends[i]);
        } else {
            vertexOfEnd[i] = vertexOfEnd[groupOf(i)];
        }
    }
    return true;
}

// The edges made, by identity: the slots point at the graph's own
// identities, not at copies of them, which were a third of the pages
// making the edges touched.
struct EdgesMade {
    const std::vector<EdgeId>& ids;
    std::size_t first; // the first edge made here
    std::vector<std::uint64_t> slots; // 0 for none, else the hash's high half and the edge's index + 1
    static constexpr std::uint64_t placeBits = 0xffffffffULL, hashBits = ~placeBits;
    // Room for about `expected` edges, at most half the slots full.
    EdgesMade(const std::vector<EdgeId>& ids, std::size_t expected) : ids(ids), first(ids.size()) {
        std::size_t size = 64;
        while (size < 2 * (expected + 1)) size *= 2;
        slots.assign(size, 0);
    }
    std::size_t slotOf(const HashedEdgeId& key) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = std::size_t(key.hash) & mask;
        while (slots[i] != 0 && !((slots[i] & hashBits) == (key.hash & hashBits) && ids[(slots[i] & placeBits) - 1] == key.id))
            i = (i + 1) & mask;
        return i;
    }
    // The index + 1 of the edge of key's identity, or 0.
    std::uint32_t find(const HashedEdgeId& key) const { return std::uint32_t(slots[slotOf(key)] & placeBits); }
    // Edge edge (its index + 1), whose identity is the last of ids.
    void add(const HashedEdgeId& key, std::uint32_t edge) {
        if (2 * (ids.size() - first) > slots.size()) {
            slots.assign(slots.size() * 2, 0);
            const std::size_t mask = slots.size() - 1;
            for (std::size_t k = first; k < ids.size(); ++k) {
                if (k + 1 == edge) continue;
                const std::uint64_t h = ids[k].mixed();
                std::size_t i = std::size_t(h) & mask;
                while (slots[i] != 0) i = (i + 1) & mask;
                slots[i] = (h & hashBits) | std::uint64_t(k + 1);
            }
        }
        slots[slotOf(key)] = (key.hash & hashBits) | std::uint64_t(edge);
    }
    void prefetch(const HashedEdgeId& key) const { __builtin_prefetch(&slots[std::size_t(key.hash) & (slots.size() - 1)]); }
};

// Graph, the edges: each cut piece between the vertices of its ends, drawn
// again through them. False where the budget ran out.
bool edgesOf(const CutPieces& cut, const CutEnds& shared, const std::vector<std::uint32_t>& vertexOfEnd, Graph& g, Work& w) {
    const ArcOffset::Chain& subs = cut.subs;
    const std::size_t cuts = cut.cuts;
    const std::vector<Vec2>& verts = g.verts;
    std::vector<BoundaryEdge>& edges = g.edges;
    std::vector<bool>& doubled = g.doubled;
    // Vertices are numbered in 32 bits; the budget runs out long before.
    if (subs.size() >= std::size_t(UINT32_MAX / 2)) w.exhausted = true;
    if (!w.spend(std::max<std::int64_t>(0, subCost * std::int64_t(subs.size()) - subCost / 2 * std::int64_t(cuts)))) return {};
    EdgesMade seen(g.ids, std::min(subs.size(), 2 * verts.size()));
    // Made a few at a time, their slots in the table fetched before any is
    // looked up: one lookup at a time, each waited for its cache miss.
    // An arc's piece, drawn through its ends of bulge, is made only where
    // its identity may be new: most arcs of a picture of many copies are
    // alike to one before them.
    struct Made {
        Piece moved;
        std::size_t u, v, k;
        HashedEdgeId id;
        bool drawn;
        double bulge;
    };
    std::array<Made, 16> made;
    std::size_t count = 0;
    // Each end's vertex beside its place, fetched a few sub-pieces ahead:
    // the vertex and then its place, looked up through a sub-piece's end,
    // were two cache misses, each waited for.
    struct VertexOfEnd {
        Vec2 at;
        std::uint32_t vertex;
    };
    std::vector<VertexOfEnd> vertexAt(vertexOfEnd.size());
    for (std::size_t i = 0; i < vertexOfEnd.size(); ++i) vertexAt[i] = {verts[vertexOfEnd[i]], vertexOfEnd[i]};
    constexpr std::size_t ahead = 8;
    const auto kept = [&] {
        for (std::size_t n = 0; n < count; ++n) {
            Made& m = made[n];
            if (!m.drawn) {
                if (const std::uint32_t met = seen.find(m.id)) {
                    doubled[met - 1] = true;
                    continue;
                }
                m.moved = Piece::from(verts[m.u], verts[m.v], m.bulge);
                m.id = HashedEdgeId(EdgeId::of(m.moved, m.u, m.v));
            }
            // Pieces alike between the same vertices are one edge.
            if (const std::uint32_t met = seen.find(m.id)) {
                doubled[met - 1] = true;
                continue;
            }
            edges.push_back({m.moved, m.u, m.v});
            doubled.push_back(cut.twice[m.k]);
            g.ids.push_back(m.id.id);
            seen.add(m.id, std::uint32_t(edges.size()));
        }
        count = 0;
    };
    for (std::size_t k = 0; k < subs.size(); ++k) {
        if (k + ahead < subs.size()) {
            __builtin_prefetch(&vertexAt[shared.endOfSub[2 * (k + ahead)]]);
            __builtin_prefetch(&vertexAt[shared.endOfSub[2 * (k + ahead) + 1]]);
        }
        const Piece& s = subs[k];
        const VertexOfEnd& from = vertexAt[shared.endOfSub[2 * k]];
        const VertexOfEnd& to = vertexAt[shared.endOfSub[2 * k + 1]];
        const std::size_t u = from.vertex, v = to.vertex;
        if (u == v) continue;
        // An arc is drawn again through its snapped ends: with the ends moved
        // and its centre kept, its tangents disagreed with the lines' there
        // (a line meeting it tangentially sorted to its wrong side, or a
        // short arc to both sides of a line between the same vertices) and
        // the walk went round both sides of each. A cut within the grid of a
        // micrometre arc may lie far off it, past its own ends: drawn again
        // between them it would swell across its neighbours, so where the
        // ends moved by half the arc's own chord it becomes a line.
        const auto keepsItsChord = [&] {
            const double chord = from.at.distance(to.at);
            // The arc's own chord, 2 r sin(|sweep| / 2), lies between bounds
            // of the sine: where they, widened past the rounding of its ends
            // drawn, answer alike, the ends are not drawn.
            const double x = std::fabs(s.sweep) / 2, most = 2 * s.r * std::min(x, 1.0), least = 2 * s.r * std::max(0.0, x - x * x * x / 6);
            const double margin = 1e-9 * (std::fabs(s.c.x) + std::fabs(s.c.y) + s.r * (1 + std::fabs(s.a0) + std::fabs(s.sweep)) + 1);
            if (std::isfinite(most) && std::isfinite(margin)) {
                if (chord >= most / 2 + margin && chord <= 1.5 * least - margin) return true;
                if (chord < least / 2 - margin || chord > 1.5 * most + margin) return false;
            }
            const double own = s.pointAt(0).distance(s.pointAt(1));
            return std::fabs(chord - own) <= own / 2;
        };
        if (s.isArc() && keepsItsChord()) {
            const double bulge = std::tan(s.sweep / 4);
            if (const auto id = arcIdOf(from.at, to.at, bulge, u, v)) made[count] = {Piece{}, u, v, k, HashedEdgeId(*id), false, bulge};
            else {
                const Piece moved = Piece::from(from.at, to.at, bulge);
                made[count] = {moved, u, v, k, HashedEdgeId(EdgeId::of(moved, u, v)), true, 0};
            }
        } else {
            const Piece moved = Piece::line(from.at, to.at);
            made[count] = {moved, u, v, k, HashedEdgeId(EdgeId::of(moved, u, v)), true, 0};
        }
        seen.prefetch(made[count++].id);
        if (count == made.size()) kept();
    }
    kept();
    return true;
}

// A place where an edge is to be cut: its parameter there and the vertex.
struct Through {
    std::size_t edge;
    double t;
    std::size_t vertex;
};

// The room a round of cuts makes its edges in, kept for the next.
struct SplitRoom {
    std::vector<BoundaryEdge> split;
    std::vector<bool> splitDoubled, splitFresh;
    std::vector<EdgeId> splitIds;
};

// Repair, the cut: each edge of through cut into its parts there, in its
// place, and an edge alike to a part kept once, standing for both; fresh
// marks the parts, ids are the edges' identities. Through is in the order
// of the edges and of the places along each.
void cutThrough(const std::vector<Through>& through, Graph& g, std::vector<bool>& fresh, std::vector<EdgeId>& ids, SplitRoom& room) {
    const std::vector<Vec2>& verts = g.verts;
    std::vector<BoundaryEdge>& edges = g.edges;
    std::vector<bool>& doubled = g.doubled;
    std::vector<BoundaryEdge>& split = room.split;
    std::vector<bool>& splitDoubled = room.splitDoubled;
    std::vector<bool>& splitFresh = room.splitFresh;
    std::vector<EdgeId>& splitIds = room.splitIds;
    // Edges are each of an identity of their own (made so by edgesOf and
    // by this split), so an edge not cut can only be alike to a part of
    // one cut: only the parts, and the edges alike to one, go through the
    // table of those kept.
    if (ids.empty()) {
        ids.resize(edges.size());
        for (std::size_t k = 0; k < edges.size(); ++k) ids[k] = EdgeId::of(edges[k].piece, edges[k].u, edges[k].v);
    }
    struct Part {
        Piece piece;
        std::size_t u, v;
        EdgeId id;
    };
    std::vector<Part> parts;
    FlatTable<EdgeId, std::uint8_t> partIds;
    // The vertices parts run between: an edge alike to a part runs between two.
    std::vector<bool> partEnd(verts.size(), false);
    partIds.reserve(2 * through.size());
    for (std::size_t next = 0; next < through.size();) {
        const std::size_t k = through[next].edge;
        const BoundaryEdge& e = edges[k];
        // The part of e from its vertex a at fromT to b at t.
        auto part = [&](std::size_t a, std::size_t b, double fromT, double t) {
            const Piece piece = fromT == 0 && t == 1 ? e.piece
                                : e.piece.isArc()    ? Piece::from(verts[a], verts[b], std::tan((t - fromT) * e.piece.sweep / 4))
                                                     : Piece::line(verts[a], verts[b]);
            parts.push_back({piece, a, b, EdgeId::of(piece, a, b)});
            partIds.at(parts.back().id) = 1;
            partEnd[a] = partEnd[b] = true;
        };
        std::size_t from = e.u;
        double fromT = 0;
        for (; next < through.size() && through[next].edge == k; ++next) {
            const Through& x = through[next];
            part(from, x.vertex, fromT, x.t);
            from = x.vertex, fromT = x.t;
        }
        part(from, e.v, fromT, 1);
    }
    split.clear(), splitDoubled.clear(), splitFresh.clear(), splitIds.clear();
    split.reserve(edges.size() + through.size()), splitIds.reserve(edges.size() + through.size());
    FlatTable<EdgeId, std::uint32_t> splitSeen;
    splitSeen.reserve(2 * parts.size());
    auto add = [&](const Piece& piece, std::size_t u, std::size_t v, const EdgeId& id, bool twice, bool cut) {
        std::uint32_t& met = splitSeen.at(id);
        if (met != 0) {
            splitDoubled[met - 1] = true;
            return;
        }
        split.push_back({piece, u, v});
        splitDoubled.push_back(twice);
        splitFresh.push_back(cut);
        splitIds.push_back(id);
        met = std::uint32_t(split.size());
    };
    std::size_t next = 0, nextPart = 0;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const BoundaryEdge& e = edges[k];
        if (next < through.size() && through[next].edge == k) {
            // One part more than its cuts, as made above.
            std::size_t count = 1;
            for (; next < through.size() && through[next].edge == k; ++next) ++count;
            for (; count > 0; --count, ++nextPart) add(parts[nextPart].piece, parts[nextPart].u, parts[nextPart].v, parts[nextPart].id, doubled[k], true);
            continue;
        }
        if (partEnd[e.u] && partEnd[e.v] && partIds.find(ids[k])) {
            add(e.piece, e.u, e.v, ids[k], doubled[k], false);
            continue;
        }
        split.push_back(e);
        splitDoubled.push_back(doubled[k]);
        splitFresh.push_back(false);
        splitIds.push_back(ids[k]);
    }
    std::swap(edges, split), std::swap(doubled, splitDoubled), std::swap(fresh, splitFresh), std::swap(ids, splitIds);
}

// Repair: edges passing through a vertex, or crossing beside their own, cut
// there. False where the budget ran out.
bool cutWherePassing(Graph& g, const Grid& grid, Work& w) {
    std::vector<Vec2>& verts = g.verts;
    std::vector<BoundaryEdge>& edges = g.edges;
    const Rect2& all = grid.all;
    const double eps = grid.eps;
    // Distances to a point told from their squares, to the bit.
    const WithinEps withinHalfACell(eps / 2), withinAVertex(eps / 8);
    // A piece turned by its snapped ends onto the far end of a piece leaving
    // the same vertex passes through that end: left apart, the two were
    // ordered at their vertex as their ends no longer lay, and the walk
    // crossed from one to the other and lost the region beyond (a line moved
    // a cell at its end ran 1e-6 mm past a cut 16 cells along a line beside
    // it, another 2e-5 mm past the corner of a loop 8 um across). The
    // pieces split may pass or cross others in turn, so it is done again,
    // a few times at most.
    // Only pieces split in a round are looked at in the next.
    std::vector<bool> fresh(edges.size(), true);
    std::vector<EdgeId> ids = std::move(g.ids);
    g.ids.clear();
    if (ids.size() != edges.size()) ids.clear();
    std::vector<std::pair<GridCell, std::uint32_t>> byNearCell;
    // The tables of each round are made in those of the round before, and
    // the edges split into the room of those they came from: made new each
    // round, every page of them was fetched from the system again.
    std::vector<std::uint32_t> atFrom, at, boxAt;
    std::vector<std::size_t> across;
    std::vector<bool> arcEdge;
    SplitRoom room;
    for (int round = 0; round < 3; ++round) {
        // The edges at each vertex and the vertex across each, beside it:
        // looked up through the edge, it was a cache miss for each.
        atFrom.assign(verts.size() + 1, 0), at.resize(2 * edges.size()), across.resize(2 * edges.size());
        arcEdge.resize(edges.size());
        for (const auto& e : edges) ++atFrom[e.u + 1], ++atFrom[e.v + 1];
        for (std::size_t i = 0; i < verts.size(); ++i) atFrom[i + 1] += atFrom[i];
        std::vector<std::uint32_t> filled(atFrom.begin(), atFrom.end() - 1);
        for (std::uint32_t k = 0; k < edges.size(); ++k) {
            const BoundaryEdge& e = edges[k];
            arcEdge[k] = e.piece.isArc();
            // A piece from a vertex to itself is across from it there.
            across[filled[e.u]] = e.v, at[filled[e.u]++] = k;
            across[filled[e.v]] = e.u == e.v ? e.v : e.u, at[filled[e.v]++] = k;
        }
        std::vector<Through> through, crossed;
        // A piece tested at a vertex costs a quarter of a straight pair.
        PaidAhead paid(w);
        const auto tested = [&](std::int64_t n) { return paid.pay(n * (linePairCost / 4)); };
        // Vertices by cells of a few grid cells, from the second round.
        const double nearVertex = 4 * eps;
        const auto nearCellOf = [&](Vec2 p) {
            return GridCell{std::int64_t(std::floor((p.x - all.minX) / nearVertex)), std::int64_t(std::floor((p.y - all.minY) / nearVertex))};
        };
        if (round > 0 && !tested(4 * std::int64_t(verts.size()))) return {};
        if (round > 0) {
            // Vertices are only added: those of the round before are in
            // order, and the new ones are merged in.
            const auto byCell = [](const auto& a, const auto& b) {
                return std::tie(a.first.x, a.first.y, a.second) < std::tie(b.first.x, b.first.y, b.second);
            };
            std::vector<std::pair<GridCell, std::uint32_t>> added;
            added.reserve(verts.size() - byNearCell.size());
            for (std::size_t i = byNearCell.size(); i < verts.size(); ++i) added.push_back({nearCellOf(verts[i]), std::uint32_t(i)});
            // The grouped ends' vertices come lower-left first, so their
            // columns of cells come in order: only the vertices of a column
            // are sorted, by row, in the order they came, and those after
            // them are sorted and merged in. Sorting them all was a sixth of
            // this repair's time on an assembly of 78,000 vertices.
            std::size_t inOrder = std::min<std::size_t>(1, added.size());
            while (inOrder < added.size() && added[inOrder - 1].first.x <= added[inOrder].first.x) ++inOrder;
            const auto byRow = [](const auto& a, const auto& b) { return a.first.y < b.first.y; };
            for (std::size_t k = 0; k < inOrder;) {
                std::size_t e = k + 1;
                while (e < inOrder && added[e].first.x == added[k].first.x) ++e;
                if (e - k > 32) std::stable_sort(added.begin() + std::ptrdiff_t(k), added.begin() + std::ptrdiff_t(e), byRow);
                else
                    for (std::size_t m = k + 1; m < e; ++m)
                        for (std::size_t n = m; n > k && byRow(added[n], added[n - 1]); --n) std::swap(added[n], added[n - 1]);
                k = e;
            }
            std::sort(added.begin() + std::ptrdiff_t(inOrder), added.end(), byCell);
            std::inplace_merge(added.begin(), added.begin() + std::ptrdiff_t(inOrder), added.end(), byCell);
            const std::size_t old = byNearCell.size();
            byNearCell.insert(byNearCell.end(), added.begin(), added.end());
            std::inplace_merge(byNearCell.begin(), byNearCell.begin() + std::ptrdiff_t(old), byNearCell.end(), byCell);
        }
        // The vertices of a cell, looked up in those ordered by cell: the
        // few fresh pieces of the later rounds look in a few cells, and a
        // table of every cell cost more to make than all their lookups.
        const auto verticesIn = [&](GridCell c) {
            const auto cellBefore = [](const std::pair<GridCell, std::uint32_t>& a, const std::pair<GridCell, std::uint32_t>& b) {
                return std::tie(a.first.x, a.first.y) < std::tie(b.first.x, b.first.y);
            };
            return std::equal_range(byNearCell.begin(), byNearCell.end(), std::pair{c, std::uint32_t(0)}, cellBefore);
        };
        std::vector<std::size_t> others;
        // The boxes of the pieces paired, each found once: an arc's box asks
        // for its angle at every quarter turn.
        std::vector<Rect2> boxes;
        boxAt.assign(edges.size(), 0); // index in boxes + 1
        const auto boxOf = [&](std::size_t k) {
            if (boxAt[k] == 0) boxes.push_back(edges[k].piece.bounds()), boxAt[k] = std::uint32_t(boxes.size());
            return boxes[boxAt[k] - 1];
        };
        for (std::size_t k = 0; k < edges.size(); ++k) {
            if (!fresh[k]) continue;
            const BoundaryEdge& e = edges[k];
            const std::size_t before = through.size();
            // An arc's distance is its circle's within its sweep and its
            // nearer end's past it: a point far from both is far from the
            // arc, without its angle found.
            const auto pastHalfACell = [&](Vec2 p) {
                // A line's distance is the root of its square, and greater than
                // half a cell where its square is greater than that one's.
                if (!e.piece.isArc()) return distanceSquared(p, e.piece.a, e.piece.b) > withinHalfACell.squared;
                return clearOfArc(e.piece, p, eps / 2) || e.piece.distance(p) > eps / 2;
            };
            for (const std::size_t end : {e.u, e.v}) {
                if (!tested(atFrom[end + 1] - atFrom[end])) return {};
                for (std::uint32_t j = atFrom[end]; j < atFrom[end + 1]; ++j) {
                    const std::size_t x = across[j];
                    if (x == e.u || x == e.v || pastHalfACell(verts[x])) continue;
                    if (const double t = e.piece.parameter(verts[x]); t > 0 && t < 1) through.push_back({k, t, x});
                }
            }
            // Arcs drawn again through snapped ends may cross a piece leaving
            // their vertex past it: tiny loops a cell or two across, each
            // passing the other halfway, were ordered at their vertex as they
            // left it, and the walk went back along the arc it came by. They
            // are cut where they cross; straight pieces from one point meet
            // nowhere else.
            // A piece cut in a round is also met with the pieces of the
            // vertices near its ends: cut where it crossed one of a chain of
            // tiny arcs, a long line went on to cross the next.
            // Beside a straight piece only the arcs are met.
            others.clear();
            const bool eArc = e.piece.isArc();
            const auto addOthers = [&](std::size_t end) {
                if (atFrom[end + 1] - atFrom[end] > 16) return;
                for (std::uint32_t j = atFrom[end]; j < atFrom[end + 1]; ++j)
                    if (eArc || arcEdge[at[j]]) others.push_back(at[j]);
            };
            for (const std::size_t end : {e.u, e.v}) {
                addOthers(end);
                if (round == 0) continue;
                const GridCell c = nearCellOf(verts[end]);
                for (std::int64_t dx = -1; dx <= 1; ++dx)
                    for (std::int64_t dy = -1; dy <= 1; ++dy)
                        for (auto [r, last] = verticesIn({c.x + dx, c.y + dy}); r != last; ++r)
                            if (const std::size_t x = r->second; x != end && verts[x].distance(verts[end]) <= nearVertex) addOthers(x);
            }
            std::sort(others.begin(), others.end());
            others.erase(std::unique(others.begin(), others.end()), others.end());
            for (const std::size_t m : others) {
                // Each pair once.
                if ((m <= k && fresh[m]) || m == k || (!eArc && !arcEdge[m])) continue;
                const BoundaryEdge& o = edges[m];
                if (!paid.pay(arcPairCost)) return {};
                // The crossings of the pair within both, as ArcOffset::crossings
                // finds them, but for those at a vertex: most pairs cross only
                // at the vertex they share, and there neither the places along
                // the pieces, an angle each, nor the boxes, an angle for each
                // quarter turn, are found. Inside both, the places need no clamp.
                const auto inside = [](double t) { return t > 1e-6 && t < 1 - 1e-6; };
                const auto atVertex = [&](Vec2 p) {
                    return withinAVertex.near(p, verts[e.u]) || withinAVertex.near(p, verts[e.v]) || withinAVertex.near(p, verts[o.u]) ||
                           withinAVertex.near(p, verts[o.v]);
                };
                const auto boxesMeet = [&] {
                    const Rect2 &bp = boxOf(k), &bq = boxOf(m);
                    return !(bp.minX > bq.maxX + 1e-9 || bq.minX > bp.maxX + 1e-9 || bp.minY > bq.maxY + 1e-9 || bq.minY > bp.maxY + 1e-9);
                };
                for (const Vec2& x : ArcOffset::carrierCrossings(e.piece, o.piece)) {
                    if (atVertex(x)) continue;
                    const double t1 = e.piece.parameter(x);
                    if (!inside(t1)) continue;
                    const double t2 = o.piece.parameter(x);
                    if (!inside(t2) || !boxesMeet()) continue;
                    verts.push_back(x);
                    through.push_back({k, t1, verts.size() - 1});
                    crossed.push_back({m, t2, verts.size() - 1});
                }
            }
            const auto from = through.begin() + std::ptrdiff_t(before);
            std::sort(from, through.end(), [](const Through& p, const Through& q) { return std::tie(p.t, p.vertex) < std::tie(q.t, q.vertex); });
            through.erase(std::unique(from, through.end(), [](const Through& p, const Through& q) { return p.vertex == q.vertex; }), through.end());
        }
        paid.settle();
        through.insert(through.end(), crossed.begin(), crossed.end());
        std::sort(through.begin(), through.end(), [](const Through& p, const Through& q) { return std::tie(p.edge, p.t, p.vertex) < std::tie(q.edge, q.t, q.vertex); });
        if (through.empty()) break;
        // Charged before the cut, for the parts it makes.
        if (!w.spend(subCost * std::int64_t(through.size()))) return {};
        cutThrough(through, g, fresh, ids, room);
    }
    return true;
}

// Each vertex's degree, the vertex across its last edge, and whether two
// pieces leave it the same way. Two pieces leaving a vertex the same way (a
// line drawn again a hair aside from one end) end there as one piece does:
// the tip of two lines 2.6 um apart 40 mm on, 0.13 um from the line it ended
// on, was no loose end and met nothing, and a region was open.
struct Ends {
    std::vector<std::uint32_t> degree, other;
    std::vector<bool> tip;
    // The knot each vertex is of (UINT32_MAX for none) and whether a knot
    // hangs by its edge from there; see knotsOf.
    std::vector<std::uint32_t> knotOf;
    std::vector<bool> knotTip;
};

// A loop of two pieces shorter than the join distance between the same two
// vertices ends nothing: a curve starting in a loop 0.09 um across, 0.18 um
// from the end of the region's edge before it, was no loose end, and that
// end joined another hanging beside it instead, leaving the region open.
Ends endsOf(const Graph& g, double alike) {
    const std::vector<Vec2>& verts = g.verts;
    std::unordered_map<std::uint64_t, std::uint32_t> shortBetween;
    const auto isShort = [&](const BoundaryEdge& e) { return e.piece.length() <= alike; };
    for (const auto& e : g.edges)
        if (isShort(e)) ++shortBetween[vertexPair(std::uint32_t(e.u), std::uint32_t(e.v))];
    const auto inLoop = [&](const BoundaryEdge& e) {
        if (!isShort(e)) return false;
        const auto it = shortBetween.find(vertexPair(std::uint32_t(e.u), std::uint32_t(e.v)));
        return it != shortBetween.end() && it->second >= 2;
    };
    Ends ends;
    ends.degree.assign(verts.size(), 0), ends.other.assign(verts.size(), 0), ends.tip.assign(verts.size(), false);
    auto& degree = ends.degree;
    auto& other = ends.other;
    auto& tip = ends.tip;
    std::vector<Vec2> away(verts.size());
    for (const auto& e : g.edges) {
        if (!shortBetween.empty() && inLoop(e)) continue;
        ++degree[e.u], ++degree[e.v];
        other[e.u] = std::uint32_t(e.v), other[e.v] = std::uint32_t(e.u);
        for (const auto& [x, d] : {std::pair{e.u, e.piece.startTangent()}, std::pair{e.v, e.piece.endTangent() * -1.0}}) {
            const Vec2 unit = d.normalized();
            if (degree[x] == 1) away[x] = unit;
            else tip[x] = degree[x] == 2 && unit.dot(away[x]) > 1 - 1e-6;
        }
    }
    return ends;
}

// Knots: vertices joined by pieces shorter than the join distance, all
// within it of one another. A knot that only one longer piece leaves hangs
// from it as a loose end does: a region's edge ending in a zigzag 0.6 um
// across, 0.27 um short of the corner it should meet, was cut where it
// passed its own zigzag's tip, so no end of it was loose; it met nothing,
// and the region's side beyond the spur from that corner was lost. The
// vertex the longer piece leaves from is the knot's tip, to be joined as a
// loose end is, to anything but its own knot: a loose end of the knot's
// own may join only the knot, which still hangs.
void knotsOf(const Graph& g, double alike, Ends& ends) {
    const std::size_t n = g.verts.size();
    constexpr std::uint32_t none = UINT32_MAX;
    std::vector<std::uint32_t> root(n);
    for (std::uint32_t i = 0; i < n; ++i) root[i] = i;
    const auto rootOf = [&](std::uint32_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    const auto isShort = [&](const BoundaryEdge& e) { return e.piece.length() <= alike; };
    for (const auto& e : g.edges)
        if (isShort(e)) {
            const std::uint32_t a = rootOf(std::uint32_t(e.u)), c = rootOf(std::uint32_t(e.v));
            if (a != c) root[std::max(a, c)] = std::min(a, c);
        }
    // Each knot's box and the longer pieces leaving it, at its root.
    std::vector<Rect2> box(n, Rect2::empty);
    std::vector<std::uint32_t> leaving(n, 0), from(n, none), members(n, 0);
    for (std::uint32_t i = 0; i < n; ++i) box[rootOf(i)] = box[rootOf(i)].including(g.verts[i]), ++members[rootOf(i)];
    for (const auto& e : g.edges) {
        if (isShort(e)) continue;
        for (const std::size_t x : {e.u, e.v}) {
            const std::uint32_t r = rootOf(std::uint32_t(x));
            if (members[r] > 1) ++leaving[r], from[r] = std::uint32_t(x);
        }
    }
    ends.knotOf.assign(n, none);
    ends.knotTip.assign(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t r = rootOf(i);
        if (members[r] < 2 || !(std::max(box[r].width(), box[r].height()) <= alike)) continue;
        ends.knotOf[i] = r;
        if (leaving[r] == 1 && from[r] == i) ends.knotTip[i] = true;
    }
}

// Repair, loose ends joined to one another: each to its nearest loose end
// within the join distance where that one's nearest is it, but for the pairs
// refused; the loose ends left, the tips and the knots' tips are unjoined.
// None where the budget ran out.
struct LooseJoins {
    std::vector<BoundaryEdge> joins;
    std::vector<std::uint32_t> unjoined;
};
std::optional<LooseJoins> joinsBetweenLooseEnds(const Graph& g, const Ends& ends, const std::unordered_set<std::uint64_t>& refused,
                                                const Rect2& all, Work& w) {
    const std::vector<Vec2>& verts = g.verts;
    const auto& degree = ends.degree;
    const auto& other = ends.other;
    struct Loose {
        std::int64_t x, y;
        std::uint32_t vertex;
    };
    std::vector<Loose> loose;
    for (std::size_t i = 0; i < verts.size(); ++i)
        if (degree[i] == 1)
            loose.push_back({std::int64_t(std::floor((verts[i].x - all.minX) / w.alike)),
                             std::int64_t(std::floor((verts[i].y - all.minY) / w.alike)), std::uint32_t(i)});
    const auto byCell = [](const Loose& a, const Loose& b) { return std::tie(a.x, a.y, a.vertex) < std::tie(b.x, b.y, b.vertex); };
    std::sort(loose.begin(), loose.end(), byCell);
    std::vector<std::uint32_t> nearest(verts.size(), UINT32_MAX);
    if (!w.spend(4 * std::int64_t(loose.size()))) return std::nullopt;
    PaidAhead paid(w);
    for (const auto& l : loose) {
        double best = w.alike;
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                auto it = std::lower_bound(loose.begin(), loose.end(), Loose{l.x + dx, l.y + dy, 0}, byCell);
                for (; it != loose.end() && it->x == l.x + dx && it->y == l.y + dy; ++it) {
                    if (!paid.pay(4)) return std::nullopt;
                    if (it->vertex == l.vertex || other[l.vertex] == it->vertex || refused.contains(vertexPair(l.vertex, it->vertex)))
                        continue;
                    const double d = verts[l.vertex].distance(verts[it->vertex]);
                    if (d < best || (d == best && it->vertex < nearest[l.vertex])) best = d, nearest[l.vertex] = it->vertex;
                }
            }
    }
    paid.settle();
    LooseJoins out;
    std::vector<BoundaryEdge>& joins = out.joins;
    std::vector<std::uint32_t>& unjoined = out.unjoined;
    for (const auto& l : loose)
        if (const std::uint32_t j = nearest[l.vertex]; j != UINT32_MAX && l.vertex < j && nearest[j] == l.vertex)
            joins.push_back({Piece::line(verts[l.vertex], verts[j]), l.vertex, j});
    for (const auto& l : loose)
        if (const std::uint32_t j = nearest[l.vertex]; j == UINT32_MAX || nearest[j] != l.vertex) unjoined.push_back(l.vertex);
    for (std::uint32_t i = 0; i < verts.size(); ++i)
        if (ends.tip[i] || (ends.knotTip[i] && degree[i] > 1)) unjoined.push_back(i);
    return out;
}

// The chain of pieces back from each loose end of unjoined, through vertices
// of two, the way a hair runs to where it hangs: a line ending where a
// region's own curve ends, 0.16 um short of the curve it should meet, made
// that end a vertex of two pieces, no loose end, and the region was open.
// Each as (loose end, a vertex of its chain), paid for as it is found; none
// where the budget ran out.
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> hairsOf(const Graph& g, const Ends& ends,
                                                                            const std::vector<std::uint32_t>& unjoined, PaidAhead& paid) {
    const std::vector<BoundaryEdge>& edges = g.edges;
    const auto& degree = ends.degree;
    std::vector<std::uint32_t> atFrom(g.verts.size() + 1, 0), at(2 * edges.size());
    for (const auto& e : edges) ++atFrom[e.u + 1], ++atFrom[e.v + 1];
    for (std::size_t i = 0; i < g.verts.size(); ++i) atFrom[i + 1] += atFrom[i];
    {
        std::vector<std::uint32_t> filled(atFrom.begin(), atFrom.end() - 1);
        for (std::uint32_t k = 0; k < edges.size(); ++k) at[filled[edges[k].u]++] = k, at[filled[edges[k].v]++] = k;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hairs;
    for (const std::uint32_t l : unjoined) {
        if (degree[l] != 1) continue;
        std::uint32_t cur = l, by = at[atFrom[l]];
        for (std::size_t steps = 0; steps < 1024; ++steps) {
            const BoundaryEdge& e = edges[by];
            cur = std::uint32_t(e.u == cur ? e.v : e.u);
            if (cur == l || degree[cur] != 2 || ends.tip[cur]) break;
            if (!paid.pay(4)) return std::nullopt;
            hairs.push_back({l, cur});
            by = at[atFrom[cur]] == by ? at[atFrom[cur] + 1] : at[atFrom[cur]];
        }
    }
    return hairs;
}

// Repair, joins that cross a piece refused: two loose ends 0.5 um apart
// either side of a region's edge, joined, crossed it without a vertex, and
// the walk went from the region's inside to its outside. The others become
// edges. Whether any was refused; none where the budget ran out.
std::optional<bool> keptJoins(Graph& g, const std::vector<BoundaryEdge>& joins, std::unordered_set<std::uint64_t>& refused, Work& w) {
    const auto crosses = crossingsOf(joins, g.edges, w);
    if (!crosses) return std::nullopt;
    bool anyRefused = false;
    for (std::size_t i = 0; i < joins.size(); ++i) {
        if ((*crosses)[i]) {
            refused.insert(vertexPair(std::uint32_t(joins[i].u), std::uint32_t(joins[i].v)));
            anyRefused = true;
            continue;
        }
        g.edges.push_back(joins[i]);
        g.doubled.push_back(false);
    }
    return anyRefused;
}

// Repair: loose ends within the join distance of one another are joined: a
// file's curves meet only within its own tolerance, and a spline turning
// back 0.56 um short of the line closing a face left the face open. The
// ends of a join refused look again, past it, for the next end or piece
// they may join: a curve's start 0.48 um from the tip of a hair turning
// back, joined to it across the end of a long arc, was refused and left a
// region of 1300 mm2 open, though it lay 0.25 um from the arc's end. A
// hair's end that joins nothing leaves its chain's vertices to look for a
// piece in its place. False where the budget ran out.
bool joinedLooseEnds(Graph& g, const Grid& grid, const std::atomic<bool>* cancelled, Work& w) {
    if (!(w.alike > grid.eps)) return true;
    std::unordered_set<std::uint64_t> refused;
    for (int round = 0; round < 4; ++round) {
        if (!w.spend(4 * std::int64_t(g.edges.size() + g.verts.size()))) return false;
        Ends ends = endsOf(g, w.alike);
        knotsOf(g, w.alike, ends);
        auto loose = joinsBetweenLooseEnds(g, ends, refused, grid.all, w);
        if (!loose) return false;
        std::vector<BoundaryEdge>& joins = loose->joins;
        const std::vector<std::uint32_t>& unjoined = loose->unjoined;
        if (!w.spend(4 * std::int64_t(unjoined.size()))) return false;
        PaidAhead paid(w);
        const auto found = hairsOf(g, ends, unjoined, paid);
        paid.settle();
        if (!found) return false;
        const auto& hairs = *found;
        if (!joinedOnPieces(g.verts, g.edges, g.doubled, unjoined, ends.other, ends.knotOf, refused, w.alike, grid.eps, w, joins)) return false;
        if (!hairs.empty()) {
            std::unordered_set<std::uint32_t> met;
            for (const auto& j : joins) met.insert(std::uint32_t(j.u)), met.insert(std::uint32_t(j.v));
            std::vector<std::uint32_t> chain;
            for (const auto& [l, x] : hairs)
                if (!met.contains(l)) chain.push_back(x);
            std::sort(chain.begin(), chain.end());
            chain.erase(std::unique(chain.begin(), chain.end()), chain.end());
            if (!joinedOnPieces(g.verts, g.edges, g.doubled, chain, ends.other, ends.knotOf, refused, w.alike, grid.eps, w, joins)) return false;
        }
        if (joins.empty()) break;
        const auto anyRefused = keptJoins(g, joins, refused, w);
        if (!anyRefused) return false;
        if (!*anyRefused || stopped(w, cancelled)) break;
    }
    return true;
}

// The half-edges leaving each vertex, counter-clockwise, in one list, and
// where each vertex's begin in it; each half-edge's angle there, the vertex
// it runs to, and the half-edge a walk takes after it: the one after its
// twin at its far vertex. Numbered in 32 bits, as the vertices are: the
// walk goes from one half-edge to the next through them, each step waiting
// for the last, and at twice the size they fell out of the cache.
struct Order {
    std::vector<std::uint32_t> first, leaving;
    std::vector<double> angle; // not a number where the order did not need it
    std::vector<std::uint32_t> to, next;
    std::span<const std::uint32_t> at(std::size_t v) const { return {leaving.data() + first[v], first[v + 1] - first[v]}; }
};

// Pieces leave a vertex in the order of their points a few grid cells
// along, not of their tangents: within the grid, where snapping has turned
// them by noise, an arc leaving along a line dipped to the wrong side of it
// for a cell and was sorted there.
Vec2 aheadOf(const Piece& p, double eps) {
    const double along = p.length() > 0 ? std::min(0.5, 16 * eps / p.length()) : 0;
    return p.pointAt(along) - p.a;
}
// The angle a piece leaves its start at, in [0, 2 pi).
double leavingAngle(const Piece& p, Vec2 ahead) {
    double a = ahead.length() > 0 ? std::atan2(ahead.y, ahead.x) : tangentAngle(p);
    if (a < 0) a += bndTwoPi;
    if (a >= bndTwoPi - 1e-12) a = 0;
    return a;
}
// A number that grows with the angle of d in [0, 2 pi), four to a turn,
// without its arc tangent; it grows no faster than the angle does.
double diamondAngle(Vec2 d) {
    if (d.y >= 0) return d.x >= 0 ? d.y / (d.x + d.y) : 1 - d.x / (d.y - d.x);
    return d.x < 0 ? 2 - d.y / (-d.x - d.y) : 3 + d.x / (d.x - d.y);
}

// Graph, the order of the half-edges at each vertex.
Order orderedAtVertices(const Graph& g, double eps) {
    const std::vector<Vec2>& verts = g.verts;
    const std::vector<BoundaryEdge>& edges = g.edges;
    Order order;
    auto& first = order.first;
    auto& leaving = order.leaving;
    auto& angle = order.angle;
    auto halfPiece = [&](std::size_t h) { return h % 2 == 0 ? edges[h / 2].piece : edges[h / 2].piece.reversed(); };
    auto halfFrom = [&](std::size_t h) { return h % 2 == 0 ? edges[h / 2].u : edges[h / 2].v; };
    first.assign(verts.size() + 1, 0);
    angle.assign(edges.size() * 2, NAN);
    order.to.resize(edges.size() * 2);
    for (std::size_t h = 0; h < edges.size() * 2; ++h) {
        order.to[h] = std::uint32_t(h % 2 == 0 ? edges[h / 2].v : edges[h / 2].u);
        ++first[halfFrom(h) + 1];
    }
    for (std::size_t v = 0; v < verts.size(); ++v) first[v + 1] += first[v];
    leaving.resize(edges.size() * 2);
    {
        std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
        for (std::size_t h = 0; h < edges.size() * 2; ++h) leaving[filled[halfFrom(h)]++] = std::uint32_t(h);
    }
    // Tangents equal but for rounding (an arc leaving along a line) are
    // told apart by their curvature, not by the noise in their angles.
    const std::int64_t fullTurn = std::int64_t(std::llround(bndTwoPi * 1e9));
    const auto angleKey = [&](std::size_t h, Vec2 ahead) {
        angle[h] = leavingAngle(halfPiece(h), ahead);
        const std::int64_t key = roundAway(angle[h] * 1e9);
        return key == fullTurn ? 0 : key;
    };
    const auto curvature = [&](std::size_t h) {
        const Piece p = halfPiece(h);
        return p.isArc() ? (p.sweep > 0 ? 1.0 : -1.0) / p.r : 0.0;
    };
    struct Leaving {
        std::int64_t key;
        double curvature, diamond;
        Vec2 ahead;
        std::uint32_t h;
    };
    std::vector<Leaving> keyed;
    order.next.resize(edges.size() * 2);
    for (std::size_t v = 0; v < verts.size(); ++v) {
        const auto list = leaving.begin() + std::ptrdiff_t(first[v]), end = leaving.begin() + std::ptrdiff_t(first[v + 1]);
        const std::size_t n = std::size_t(end - list);
        // Pieces leaving apart by far more than the angles' grid are in the
        // order of their diamond angles, found without an arc tangent: the
        // angle grows at least as fast, so they are as far apart in angle,
        // and clear of the turn's start, where the angles' order wraps.
        // Most vertices, where two pieces cross or a chain goes on, are so.
        if (n >= 2) {
            keyed.clear();
            bool clear = true;
            for (auto h = list; h != end; ++h) {
                const Vec2 ahead = aheadOf(halfPiece(*h), eps);
                const double d = ahead.length() > 0 ? diamondAngle(ahead) : NAN;
                clear = clear && std::isfinite(d);
                keyed.push_back({0, 0, d, ahead, *h});
            }
            constexpr double apart = 1e-6;
            if (clear) {
                std::sort(keyed.begin(), keyed.end(), [](const Leaving& a, const Leaving& b) { return a.diamond < b.diamond; });
                clear = keyed.front().diamond > apart && keyed.back().diamond < 4 - apart;
                for (std::size_t k = 1; k < n && clear; ++k) clear = keyed[k].diamond - keyed[k - 1].diamond > apart;
            }
            if (!clear) {
                for (Leaving& l : keyed) l.key = angleKey(l.h, l.ahead), l.curvature = curvature(l.h);
                std::sort(keyed.begin(), keyed.end(), [](const Leaving& a, const Leaving& b) {
                    return std::tie(a.key, a.curvature, a.h) < std::tie(b.key, b.curvature, b.h);
                });
            }
            for (std::size_t k = 0; k < n; ++k) list[std::ptrdiff_t(k)] = keyed[k].h;
        }
        for (auto h = list; h != end; ++h) order.next[*h ^ 1] = h + 1 != end ? h[1] : *list;
    }
    return order;
}

constexpr std::uint32_t noGroup = UINT32_MAX;

// The vertices lower-left first. Those of the grouped ends come so already,
// and the few made after them are sorted and merged in: sorting them all
// was most of the walk's time. Where two vertices lie at one place, or a
// place is not a number, the order is the one sorting all of them gives.
std::vector<std::size_t> verticesByPosition(const std::vector<Vec2>& verts) {
    const auto before = [&](std::size_t a, std::size_t b) { return std::tie(verts[a].x, verts[a].y) < std::tie(verts[b].x, verts[b].y); };
    std::vector<std::size_t> order(verts.size());
    for (std::size_t i = 0; i < verts.size(); ++i) order[i] = i;
    std::size_t inOrder = std::min<std::size_t>(1, verts.size());
    while (inOrder < verts.size() && before(inOrder - 1, inOrder)) ++inOrder;
    std::sort(order.begin() + std::ptrdiff_t(inOrder), order.end(), before);
    std::inplace_merge(order.begin(), order.begin() + std::ptrdiff_t(inOrder), order.end(), before);
    const bool finite = std::all_of(verts.begin(), verts.end(), [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    if (!finite || std::adjacent_find(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return !before(a, b); }) != order.end()) {
        for (std::size_t i = 0; i < verts.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), before);
    }
    return order;
}

// The walk: each group's outer boundary, the ring of largest area among the
// faces walked from its vertices; whether each group's faces are a plane's,
// and each vertex's group (none for a vertex no edge leaves). None where the
// budget ran out or the trace was cancelled.
struct Walked {
    std::vector<Ring> rings;
    std::vector<bool> groupWhole;
    bool whole = true;
    std::vector<std::uint32_t> groupOfVertex;
};
std::optional<Walked> walkedGroups(const Graph& g, const Order& order, double tolerance, double eps, const std::atomic<bool>* cancelled,
                                   Work& w) {
    Walked result;
    std::vector<Ring>& candidates = result.rings;
    std::vector<std::uint32_t>& groupOfVertex = result.groupOfVertex;
    auto stop = [&] { return stopped(w, cancelled); };
    const std::vector<Vec2>& verts = g.verts;
    const std::vector<BoundaryEdge>& edges = g.edges;
    const std::vector<bool>& doubled = g.doubled;
    const auto leaving = [&](std::size_t v) { return order.at(v); };
    const auto& angle = order.angle;
    auto halfPiece = [&](std::size_t h) { return h % 2 == 0 ? edges[h / 2].piece : edges[h / 2].piece.reversed(); };
    const auto& halfTo = order.to;
    const std::vector<std::size_t> byPosition = verticesByPosition(verts);
    // The face walk from a half-edge: at every vertex the piece next
    // counter-clockwise from the one arrived by. The rule is a permutation of the half-edges, so
    // every walk closes; the step limit only guards the budget.
    std::vector<std::size_t> walk, stack;
    auto walkFrom = [&](std::size_t start) {
        walk.clear();
        std::size_t h = start;
        for (std::size_t steps = 0; steps < 2 * edges.size() + 5; ++steps) {
            if (!w.spend(stepCost)) return false;
            walk.push_back(h);
            const std::size_t next = order.next[h];
            if (next == start) return true;
            h = next;
        }
        return false;
    };
    // The walk without its spurs (a piece walked there and back), but for
    // the faces of no width of doubled edges: the half-edges of stack from
    // the one returned, none where fewer than two are left.
    auto ringOfWalk = [&] {
        stack.clear();
        for (auto x : walk) {
            if (!stack.empty() && stack.back() == (x ^ 1) && !doubled[x / 2]) stack.pop_back();
            else stack.push_back(x);
        }
        std::size_t first = 0;
        while (stack.size() - first >= 2 && stack.back() == (stack[first] ^ 1) && !doubled[stack.back() / 2]) {
            stack.pop_back();
            ++first;
        }
        return stack.size() - first < 2 ? stack.size() : first;
    };
    // Exact: the polygon of the piece ends and the circular segment of every
    // arc. Found from the half-edges, the pieces made only for the ring kept.
    // A half-edge's ends and sweep are its piece's, the other way round
    // where it runs back: the piece is not made for them.
    auto ringArea = [&](std::size_t first) {
        double sum = 0;
        for (std::size_t k = first; k < stack.size(); ++k) {
            const Piece& p = edges[stack[k] / 2].piece;
            const bool back = stack[k] % 2 != 0;
            sum += back ? p.b.cross(p.a) / 2 : p.a.cross(p.b) / 2;
            if (p.isArc()) {
                const double sweep = back ? -p.sweep : p.sweep;
                sum += p.r * p.r * (sweep - std::sin(sweep)) / 2;
            }
        }
        return sum;
    };
    auto keepRing = [&](const ArcOffset::Chain& chain, Vec2 from, std::uint32_t group, bool plane) {
        PathCurve curve = ArcOffset::curve(merged(chain));
        // Charged for the points before they are made; a closing point
        // dropped is given back.
        const auto made = std::int64_t(curve.flattenedSize(tolerance));
        if (!w.spend(pointCost * made)) return false;
        auto poly = curve.flattened(true, tolerance);
        w.spent -= pointCost * std::max<std::int64_t>(0, made - std::int64_t(poly.size()));
        double area = points::signedArea(poly);
        if (!(area > 100 * eps * eps)) return false;
        // Only a ring round faces not a plane's is looked at again, edge by edge.
        candidates.push_back({std::move(curve), std::move(poly), area, from, group, plane ? ArcOffset::Chain{} : chain});
        return true;
    };
    // Bytes, not bits: each vertex reached and half-edge walked is set, in no order.
    std::vector<std::uint8_t> reached(verts.size(), 0), walked;
    std::vector<std::size_t> component;
    groupOfVertex.assign(verts.size(), noGroup);
    for (auto startVertex : byPosition) {
        if (reached[startVertex] || leaving(startVertex).empty()) continue;
        const auto group = std::uint32_t(result.groupWhole.size());
        component.assign(1, startVertex);
        reached[startVertex] = 1;
        for (std::size_t k = 0; k < component.size(); ++k)
            for (auto h : leaving(component[k]))
                if (!reached[halfTo[h]]) reached[halfTo[h]] = 1, component.push_back(halfTo[h]);
        // From the lowest-left vertex, leaving along the piece first
        // counter-clockwise from straight down, the walk is the group's outer
        // boundary, counter-clockwise.
        std::size_t start = leaving(startVertex).front();
        double bestKey = INFINITY;
        for (auto h : leaving(startVertex)) {
            const Piece p = halfPiece(h);
            const double a = std::isnan(angle[h]) ? leavingAngle(p, aheadOf(p, eps)) : angle[h];
            double k = std::fmod(a - bndPi / 2 - 1e-12, bndTwoPi);
            if (k < 0) k += bndTwoPi;
            if (k < bestKey) bestKey = k, start = h;
        }
        // The group's outline is its walk of largest area. From the start
        // above it is the first; but a start at a thin tip, or pieces within
        // the vertex grid of one another, may order the pieces at a vertex
        // wrongly, and that walk then runs an inner face clockwise or skips
        // part of the group: every face is walked, that one first.
        if (walked.empty()) walked.assign(edges.size() * 2, 0);
        ArcOffset::Chain best;
        double bestArea = 0;
        std::size_t faces = 0;
        const auto walkFace = [&](std::size_t h) {
            if (walked[h]) return true;
            ++faces;
            const bool ok = walkFrom(h);
            if (stop()) return false;
            for (auto x : walk) walked[x] = 1;
            if (!ok) return true;
            const std::size_t first = ringOfWalk();
            if (const double area = ringArea(first); area > bestArea) {
                bestArea = area;
                best.clear();
                for (std::size_t k = first; k < stack.size(); ++k) best.push_back(halfPiece(stack[k]));
            }
            return true;
        };
        if (!walkFace(start)) return {};
        for (auto v : component)
            for (auto h : leaving(v))
                if (!walkFace(h)) return {};
        // Ordered as drawn, a group's faces are a plane's: V - E + F = 2.
        std::size_t halves = 0;
        for (auto v : component) halves += leaving(v).size();
        const bool plane = component.size() + faces == halves / 2 + 2;
        if (!plane) result.whole = false;
        result.groupWhole.push_back(plane);
        for (auto v : component) groupOfVertex[v] = group;
        if (!best.empty()) keepRing(best, verts[startVertex], group, plane);
        if (stop()) return {};
    }

    return result;
}

// Nesting: the rings inside none of greater area, and the area they hold.
// None where the budget ran out.
struct Outermost {
    std::vector<PathCurve> out;
    double area = 0;
};
std::optional<Outermost> withoutNested(const std::vector<Ring>& candidates, const Grid& grid, Work& w) {
    const Rect2& all = grid.all;
    const double eps = grid.eps;
    Outermost kept;
    // Which rings can hold a point: each ring's box is filed in the cells of
    // the one grid level whose cells are at least its size, so a point meets
    // only the rings whose box holds it; comparing every ring with every other
    // cost a sheet of many parts seconds uncharged.
    struct Filed {
        std::int32_t level = 0;
        std::int64_t x = 0, y = 0;
        bool operator==(const Filed&) const = default;
        std::uint64_t mixed() const {
            return mixBits(std::uint64_t(x) * 0x9e3779b97f4a7c15ULL ^ mixBits(std::uint64_t(y) ^ std::uint64_t(level)));
        }
    };
    FlatTable<Filed, std::uint32_t> filed; // list index + 1
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<Rect2> ringBoxes(candidates.size(), Rect2::empty);
    const double cell0 = std::max(eps, std::max(all.width(), all.height()) * 0x1p-24);
    int levels = 0;
    auto levelOf = [&](const Rect2& b) {
        int level = 0;
        for (double size = cell0; size < std::max(b.width(), b.height()) && level < 64; size *= 2) ++level;
        return level;
    };
    auto cellAt = [&](int level, double x, double y) {
        const double size = std::ldexp(cell0, level);
        return Filed{level, std::int64_t(std::floor((x - all.minX) / size)), std::int64_t(std::floor((y - all.minY) / size))};
    };
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        const auto& cj = candidates[j];
        if (cj.poly.size() < 3) continue;
        Rect2 b = Rect2::empty;
        for (Vec2 q : cj.poly) b = b.including(q);
        b = b.expanded(1e-9 * (std::fabs(b.minX) + std::fabs(b.maxX) + std::fabs(b.minY) + std::fabs(b.maxY)) + 1e-12);
        ringBoxes[j] = b;
        levels = std::max(levels, levelOf(b) + 1);
    }
    if (!w.spend(std::int64_t(candidates.size()) * (levels + 1))) return std::nullopt;
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        if (candidates[j].poly.size() < 3) continue;
        const Rect2& b = ringBoxes[j];
        const int level = levelOf(b);
        const Filed low = cellAt(level, b.minX, b.minY), high = cellAt(level, b.maxX, b.maxY);
        for (std::int64_t x = low.x; x <= high.x; ++x)
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                std::uint32_t& list = filed.at({level, x, y});
                if (list == 0) {
                    lists.emplace_back();
                    list = std::uint32_t(lists.size());
                }
                lists[list - 1].push_back(std::uint32_t(j));
            }
    }

    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& ci = candidates[i];
        const Vec2 start = ci.curve.start;
        const Vec2 mid = ci.poly.empty() ? ci.curve.start : ci.poly[ci.poly.size() / 2];
        const double need = ci.poly.size() <= 2 ? 0 : ci.area;
        bool nestedInside = false;
        for (int level = 0; level < levels && !nestedInside; ++level) {
            const std::uint32_t* list = filed.find(cellAt(level, start.x, start.y));
            if (!list) continue;
            for (std::uint32_t j : lists[*list - 1]) {
                const auto& cj = candidates[j];
                if (j == i || !ringBoxes[j].contains(start)) continue;
                if (!(cj.area > need)) continue;
                if (!w.spend(2 * std::int64_t(cj.poly.size()))) return std::nullopt;
                nestedInside = points::contains(cj.poly, start) && points::contains(cj.poly, mid);
                if (nestedInside) break;
            }
        }
        if (!nestedInside) kept.out.push_back(ci.curve), kept.area += ci.area;
    }
    return kept;
}

// Order: lower-left first, to a micrometre.
void sortedByPosition(std::vector<PathCurve>& out) {
    std::stable_sort(out.begin(), out.end(), [](const PathCurve& a, const PathCurve& b) {
        Rect2 ra = a.bounds(), rb = b.bounds();
        auto ka = std::pair{roundAway(ra.minX * 1e6), roundAway(ra.minY * 1e6)};
        auto kb = std::pair{roundAway(rb.minX * 1e6), roundAway(rb.minY * 1e6)};
        return ka < kb;
    });
}

} // namespace

Trace traced(const CutPieces& cut, CutEnds& ends, Grouping grouping, double tolerance, const std::atomic<bool>* cancelled,
             Work& w, KeepDrawn keep) {
    Trace trace;
    Graph g;
    std::vector<std::uint32_t> vertexOfEnd;
    const bool first = !ends.found;
    if (!groupedEnds(cut, ends, grouping, w, vertexOfEnd, g.verts)) return trace;
    // The vertices, their places and the pieces' ends make all that follows.
    if (!first && vertexOfEnd == ends.firstVertexOfEnd) {
        trace.asFirst = true;
        return trace;
    }
    if (first) ends.firstVertexOfEnd = vertexOfEnd;
    if (!edgesOf(cut, ends, vertexOfEnd, g, w) || stopped(w, cancelled) ||
        !cutWherePassing(g, cut.grid, w) || !joinedLooseEnds(g, cut.grid, cancelled, w))
        return trace;
    // Half-edges are numbered in 32 bits; the budget runs out long before.
    if (2 * g.edges.size() >= std::size_t(UINT32_MAX)) {
        w.exhausted = true;
        return trace;
    }
    const Order order = orderedAtVertices(g, cut.grid.eps);
    std::optional<Walked> walked = walkedGroups(g, order, tolerance, cut.grid.eps, cancelled, w);
    if (walked) trace.whole = walked->whole, trace.groupWhole = std::move(walked->groupWhole);
    // Copied for every trace, whole or not, the edges were a tenth of the
    // pages a spring's view touched.
    const bool keepDrawn = keep == KeepDrawn::yes || (keep == KeepDrawn::unlessWhole && !(walked && trace.whole));
    if (keepDrawn) {
        trace.drawn.reserve(g.edges.size() + std::size_t(std::count(g.doubled.begin(), g.doubled.end(), true)));
        for (std::size_t k = 0; k < g.edges.size(); ++k) {
            trace.drawn.push_back(g.edges[k].piece);
            if (g.doubled[k]) trace.drawn.push_back(g.edges[k].piece);
        }
    }
    if (!walked) return trace;
    const std::vector<std::uint32_t>& groupOfVertex = walked->groupOfVertex;
    // A cut piece dropped, its ends one vertex no edge leaves, is a group of
    // its own: another grouping may keep it.
    trace.groupOfSub.resize(cut.subs.size());
    for (std::size_t k = 0; k < cut.subs.size(); ++k) {
        std::uint32_t& group = trace.groupOfSub[k];
        group = groupOfVertex[vertexOfEnd[ends.endOfSub[2 * k]]];
        if (group == noGroup) group = groupOfVertex[vertexOfEnd[ends.endOfSub[2 * k + 1]]];
        if (group == noGroup) {
            group = std::uint32_t(trace.groupWhole.size());
            trace.groupWhole.push_back(true);
        }
    }
    if (keepDrawn)
        for (std::size_t k = 0; k < g.edges.size(); ++k) {
            trace.groupOfDrawn.push_back(groupOfVertex[g.edges[k].u]);
            if (g.doubled[k]) trace.groupOfDrawn.push_back(groupOfVertex[g.edges[k].u]);
        }
    if (!outlinesOf(walked->rings, cut.grid, w, trace)) return trace;
    trace.rings = std::move(walked->rings);
    return trace;
}

bool outlinesOf(const std::vector<Ring>& rings, const Grid& grid, Work& w, Trace& trace) {
    trace.outlines.clear();
    trace.area = 0;
    auto kept = withoutNested(rings, grid, w);
    if (!kept) return false;
    trace.outlines = std::move(kept->out);
    trace.area = kept->area;
    sortedByPosition(trace.outlines);
    return true;
}

} // namespace quarn::STEPSilhouette
