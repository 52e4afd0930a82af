#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPTrace.h"

namespace quarn::STEPSilhouette {

namespace {

using ArcOffset::Piece;
// Far beyond any machine; keeps every grid and rounding key inside 64 bits.
constexpr double bndMaxCoordinate = 1e9;

// ArcOffset::biarcs appended to out. Its first answers, taken here the same
// way, need no list of their own: most cubics a part gives are circles seen
// edge on, whose hulls are that thin.
void appendBiarcs(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3, double tolerance, ArcOffset::Chain& out) {
    if (p3.distance(p0) <= 1e-9 && c1.distance(p0) <= 1e-9 && c2.distance(p0) <= 1e-9) return;
    if (std::sqrt(distanceSquared(c1, p0, p3)) <= tolerance && std::sqrt(distanceSquared(c2, p0, p3)) <= tolerance) {
        if (!(p3.distance(p0) <= 1e-9)) out.push_back(Piece::line(p0, p3));
        return;
    }
    const auto arcs = ArcOffset::biarcs(p0, c1, c2, p3, tolerance, 0);
    out.insert(out.end(), arcs.begin(), arcs.end());
}

// A cubic as biarcs, cut first where it turns along either axis, appended to
// out. A planar edge seen edge on is a cubic on one line that folds back on
// itself: fitted whole, a half holding the fold was thinner than the
// tolerance and became its chord, 1.8 um short of the fold's tip, and the
// wall's extreme ruling ending 0.75 um from the tip met no piece, leaving a
// wedge's side open.
void cubicPieces(Vec2 from, const PathSegment& s, double tolerance, ArcOffset::Chain& out) {
    // Where the derivative's x or y is zero: a t^2 + b t + c for each axis.
    const Vec2 d0 = s.c1 - from, d1 = s.c2 - s.c1, d2 = s.to - s.c2;
    double turns[4];
    std::size_t count = 0;
    const auto keep = [&](double t) {
        if (t > 1e-9 && t < 1 - 1e-9) turns[count++] = t;
    };
    for (const auto& [a, b, c] : {std::tuple{d0.x - 2 * d1.x + d2.x, 2 * (d1.x - d0.x), d0.x},
                                  std::tuple{d0.y - 2 * d1.y + d2.y, 2 * (d1.y - d0.y), d0.y}}) {
        const double scale = std::fabs(a) + std::fabs(b) + std::fabs(c);
        if (!(scale > 0) || !std::isfinite(scale)) continue;
        if (std::fabs(a) <= 1e-12 * scale) {
            if (std::fabs(b) > 1e-12 * scale) keep(-c / b);
            continue;
        }
        const double disc = b * b - 4 * a * c;
        if (disc < 0) continue;
        // The root away from b's sign first, the other from their product: no cancellation.
        const double q = -(b + std::copysign(std::sqrt(disc), b)) / 2;
        keep(q / a);
        if (q != 0) keep(c / q);
    }
    // At most four, sorted in place: GCC 12 reads std::sort's unrolled
    // insertion over so small an array as a read past its end.
    for (std::size_t k = 1; k < count; ++k)
        for (std::size_t j = k; j > 0 && turns[j] < turns[j - 1]; --j) std::swap(turns[j], turns[j - 1]);
    PathSegment rest = s;
    Vec2 at = from;
    double done = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // Roots a hair apart (the fold of a cubic on one line turns along both axes at once) are one cut.
        if (turns[k] - done < 1e-6) continue;
        const auto [first, second] = rest.split(at, (turns[k] - done) / (1 - done));
        appendBiarcs(at, first.c1, first.c2, first.to, tolerance, out);
        at = first.to;
        rest = second;
        done = turns[k];
    }
    appendBiarcs(at, rest.c1, rest.c2, rest.to, tolerance, out);
}

// Appends to out, which keeps its memory from curve to curve.
void curvePieces(const PathCurve& curve, double tolerance, ArcOffset::Chain& out) {
    out.clear();
    Vec2 current = curve.start;
    for (const auto& s : curve.segments) {
        if (s.isLine()) {
            out.push_back(Piece::line(current, s.to));
        } else if (s.isArc()) {
            Vec2 d = s.to - current;
            double chord = d.length();
            double q = s.bulge;
            if (chord > 1e-12 && std::isfinite(q) && std::fabs(q) > 1e-12) {
                Vec2 normal{-d.y / chord, d.x / chord};
                Vec2 c = (current + s.to) * 0.5 + normal * ((1 - q * q) * chord / (4 * q));
                double r = (q * q + 1) * chord / (4 * std::fabs(q));
                out.push_back({current, s.to, c, r, std::atan2(current.y - c.y, current.x - c.x), 4 * std::atan(q)});
            } else {
                out.push_back(Piece::line(current, s.to));
            }
        } else {
            cubicPieces(current, s, tolerance, out);
        }
        current = s.to;
    }
}

// An arc cut where it passes a quarter turn, appended to out.
void extremeSplit(const Piece& p, ArcOffset::Chain& out) {
    if (!p.isArc()) {
        out.push_back(p);
        return;
    }
    double fractions[18];
    std::size_t count = 0;
    for (int i = -8; i <= 8; ++i) {
        double f = (i * bndPi / 2 - p.a0) / p.sweep;
        if (f > 1e-9 && f < 0.999999999) fractions[count++] = f;
    }
    if (count == 0) {
        out.push_back(p);
        return;
    }
    std::sort(fractions, fractions + count);
    fractions[count++] = 1;
    double prevF = 0;
    Vec2 prevPoint = p.a;
    for (std::size_t k = 0; k < count; ++k) {
        const double f = fractions[k];
        double angle = p.a0 + f * p.sweep;
        Vec2 end = f == 1 ? p.b : p.c + Vec2(std::cos(angle), std::sin(angle)) * p.r;
        out.push_back({prevPoint, end, p.c, p.r, p.a0 + prevF * p.sweep, (f - prevF) * p.sweep});
        prevF = f;
        prevPoint = end;
    }
}

// An arc turning less than a thousandth of a radian: its radius, squared in
// the crossings, rounds away the crossing itself (a biarc of 3.5e7 mm radius
// lost a tenth of a millimetre and missed the curve it crossed), and past
// 1e9 mm it was dropped as far away.
bool nearlyStraight(const Piece& p) { return p.isArc() && std::isfinite(p.sweep) && std::fabs(p.sweep) < 1e-3; }

// A nearly straight arc as lines no further than within from it, appended to
// out. Its points come from the chord and the sagitta, not the far centre.
void straightPieces(const Piece& p, double within, ArcOffset::Chain& out) {
    const Vec2 d = p.b - p.a;
    const double chord = d.length();
    const double sagitta = chord * std::fabs(std::tan(p.sweep / 4)) / 2;
    const double lines = std::ceil(std::sqrt(sagitta / within));
    const int count = lines >= 1 ? int(std::min(lines, 256.0)) : 1;
    // A counter-clockwise arc bulges to the right of its chord.
    const Vec2 right = chord > 0 ? Vec2{d.y / chord, -d.x / chord} * (p.sweep > 0 ? 1.0 : -1.0) : Vec2{};
    Vec2 from = p.a;
    for (int k = 1; k <= count; ++k) {
        const double t = double(k) / count;
        const Vec2 to = k == count ? p.b : p.a + d * t + right * (4 * sagitta * t * (1 - t));
        out.push_back(Piece::line(from, to));
        from = to;
    }
}

struct CellKey {
    std::int64_t x, y;
    bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const noexcept {
        return std::size_t(std::uint64_t(k.x) * 2000003u + std::uint64_t(k.y));
    }
};

// Stable, as std::stable_sort, without its buffer for the short lists most pieces have.
template <class T, class Less> void stableSortShort(std::vector<T>& v, Less less) {
    if (v.size() > 16) {
        if (!std::is_sorted(v.begin(), v.end(), less)) std::stable_sort(v.begin(), v.end(), less);
        return;
    }
    for (std::size_t i = 1; i < v.size(); ++i)
        for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
}

// A finite double's bits as a key in the order < puts them in, -0 as 0
// (< has them equal).
std::uint64_t keyOf(double v) {
    const std::uint64_t u = std::bit_cast<std::uint64_t>(v + 0.0);
    return u >> 63 ? ~u : u | (std::uint64_t(1) << 63);
}

// Sorted by key(v), those of equal keys in their order, as std::stable_sort
// by them: counted eleven bits at a time from the lowest, a pass skipped
// where all share its bits. Sorting a round's boxes by comparing was a good
// part of what a round spends before its pairs; a few thousand are sorted
// so, the counts' room costing more than they save.
template <class T, class Key> void sortByKeys(std::vector<T>& v, std::vector<T>& spare, Key&& key) {
    if (v.size() < 4096) {
        std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    constexpr int bits = 11, passes = (64 + bits - 1) / bits;
    constexpr std::size_t size = std::size_t(1) << bits;
    std::vector<std::uint32_t> counts(passes * size, 0);
    for (const T& e : v) {
        const std::uint64_t k = key(e);
        for (int pass = 0; pass < passes; ++pass) ++counts[pass * size + ((k >> (pass * bits)) & (size - 1))];
    }
    spare.resize(v.size());
    for (int pass = 0; pass < passes; ++pass) {
        std::uint32_t* count = counts.data() + pass * size;
        if (std::find(count, count + size, std::uint32_t(v.size())) != count + size) continue;
        std::uint32_t from = 0;
        for (std::size_t d = 0; d < size; ++d) from += std::exchange(count[d], from);
        for (const T& e : v) spare[count[(key(e) >> (pass * bits)) & (size - 1)]++] = e;
        v.swap(spare);
    }
}

// The right sides of the boxes, as keys, in order.
void rightsInOrder(const std::vector<Rect2>& boxes, std::vector<std::uint64_t>& rights, std::vector<std::uint64_t>& spare) {
    rights.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) rights[i] = keyOf(boxes[i].maxX);
    sortByKeys(rights, spare, [](std::uint64_t k) { return k; });
}

bool finitePiece(const Piece& p) {
    auto ok = [](Vec2 q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::fabs(q.x) <= bndMaxCoordinate &&
                                  std::fabs(q.y) <= bndMaxCoordinate; };
    return ok(p.a) && ok(p.b) && (!p.isArc() || (ok(p.c) && std::isfinite(p.r) && p.r <= bndMaxCoordinate));
}


// A line's direction, turned to point right or up, as whole nanoradians.
// Within 1e-10 of an axis the angle is known without atan2: across, it is
// no further from 0 than the tangent, and rounds to 0; up, it lies within
// 1e-11 of the quarter turn, whose nanoradians are 0.29 from a half. The
// lines of a part drawn square to its axes are most of a view's, and
// their directions come off the axes by the rounding of their ends.
std::int64_t directionKey(Vec2 d) {
    static const std::int64_t up = std::int64_t(std::llround(std::atan2(1.0, 0.0) * 1e9));
    if (d.x > 0 && std::fabs(d.y) <= 1e-10 * d.x) return 0;
    if (d.y > 0 && d.x >= 0 && d.x <= 1e-11 * d.y) return up;
    return std::int64_t(std::llround(std::atan2(d.y, d.x) * 1e9));
}

// Arcs of one circle that overlap are kept once where they overlap: each
// stretch between their ends is kept in the first arc that covers it, and an
// arc no other overlaps is kept as it came. A gear seen end on, its tip
// circle drawn by twenty edges that each run most of the way round, had
// every copy cut at the ends of every other and of every piece crossing
// them, twenty times over. Arcs are of one circle where
// their centres and radii agree to a ten-millionth of a millimetre, as
// arcs of one circle drawn at several depths do. Their ends are ordered by
// their angle about one of the centres: of a radius under a micrometre,
// the others' would stray too far round.
void arcsCoveredOnce(ArcOffset::Chain& pieces) {
    constexpr double same = 1e-7, smallest = 1e-3;
    struct Keyed {
        std::array<std::int64_t, 3> key;
        std::uint32_t piece;
    };
    std::vector<Keyed> arcs;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (!p.isArc() || !(p.r >= smallest) || !std::isfinite(p.sweep) || !(std::fabs(p.sweep) < bndTwoPi)) continue;
        arcs.push_back({{std::llround(p.c.x / same), std::llround(p.c.y / same), std::llround(p.r / same)}, std::uint32_t(i)});
    }
    std::sort(arcs.begin(), arcs.end(), [](const Keyed& a, const Keyed& b) { return std::tie(a.key, a.piece) < std::tie(b.key, b.piece); });
    // Of each arc changed, the stretches kept, in its own direction.
    std::unordered_map<std::uint32_t, ArcOffset::Chain> kept;
    struct End {
        double angle;
        Vec2 at;
        std::uint32_t member;
        bool start; // of the arc taken counter-clockwise
    };
    std::vector<End> ends;
    std::vector<std::uint32_t> from, to, nextFree;
    std::vector<std::size_t> runFrom;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::vector<Vec2> point;
    for (std::size_t g = 0; g < arcs.size();) {
        std::size_t h = g + 1;
        while (h < arcs.size() && arcs[h].key == arcs[g].key) ++h;
        const std::size_t n = h - g;
        if (n < 2) {
            g = h;
            continue;
        }
        const Vec2 centre = pieces[arcs[g].piece].c;
        auto angleOf = [&](Vec2 q) {
            double a = std::atan2(q.y - centre.y, q.x - centre.x);
            return a < 0 ? a + bndTwoPi : a;
        };
        ends.clear();
        for (std::size_t k = 0; k < n; ++k) {
            const Piece& p = pieces[arcs[g + k].piece];
            const Vec2 s = p.sweep > 0 ? p.a : p.b, e = p.sweep > 0 ? p.b : p.a;
            ends.push_back({angleOf(s), s, std::uint32_t(k), true});
            ends.push_back({angleOf(e), e, std::uint32_t(k), false});
        }
        std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) {
            return std::tie(a.angle, a.at.x, a.at.y, a.member, a.start) < std::tie(b.angle, b.at.x, b.at.y, b.member, b.start);
        });
        // Ends within a nanometre of the one before are one point; the last
        // ones may be the first, a turn on.
        from.assign(n, 0), to.assign(n, 0);
        point.clear();
        for (std::size_t k = 0; k < ends.size(); ++k) {
            if (point.empty() || ends[k].at.distance(point.back()) > 1e-9) point.push_back(ends[k].at);
            (ends[k].start ? from : to)[ends[k].member] = std::uint32_t(point.size() - 1);
        }
        std::size_t m = point.size();
        if (m > 1 && point.back().distance(point.front()) <= 1e-9) {
            --m;
            point.pop_back();
            for (auto* list : {&from, &to})
                for (auto& i : *list)
                    if (i == m) i = 0;
        }
        // Each arc covers the stretches from its start's point to its end's,
        // counter-clockwise, and each stretch goes to the first arc reaching
        // it: the stretches not yet given are found by jumping past those
        // given. An arc given all of its own is kept as it came.
        auto range = [&](std::size_t k, auto each) {
            if (from[k] == to[k]) return;
            if (from[k] < to[k]) each(from[k], to[k]);
            else each(from[k], std::uint32_t(m)), each(0, to[k]);
        };
        nextFree.resize(m + 1);
        for (std::size_t j = 0; j <= m; ++j) nextFree[j] = std::uint32_t(j);
        auto freeFrom = [&](std::uint32_t j) {
            std::uint32_t r = j;
            while (nextFree[r] != r) r = nextFree[r];
            while (nextFree[j] != r) j = std::exchange(nextFree[j], r);
            return r;
        };
        // Each arc's stretches, as runs of steps from its start counter-
        // clockwise (the stretch of step s begins at point from + s), taken
        // as they are given: reading each arc's whole range, a file of many
        // arcs each most of the way round one circle would cost their square.
        runFrom.assign(1, 0);
        runs.clear();
        for (std::size_t k = 0; k < n; ++k) {
            range(k, [&](std::uint32_t lo, std::uint32_t hi) {
                for (std::uint32_t j = freeFrom(lo); j < hi; j = freeFrom(j)) {
                    nextFree[j] = j + 1;
                    const std::size_t s = (j + m - from[k]) % m;
                    if (runs.size() > runFrom.back() && runs.back().second == s) ++runs.back().second;
                    else runs.push_back({s, s + 1});
                }
            });
            runFrom.push_back(runs.size());
        }
        for (std::size_t k = 0; k < n; ++k) {
            if (from[k] == to[k]) continue;
            const std::size_t steps = (to[k] + m - from[k]) % m;
            const std::size_t first = runFrom[k], last = runFrom[k + 1];
            if (last - first == 1 && runs[first].first == 0 && runs[first].second == steps) continue;
            const std::uint32_t at = arcs[g + k].piece;
            const Piece p = pieces[at];
            auto& out = kept[at];
            // A run's ends: the arc's own at its ends, else the ends of the others.
            const bool ccw = p.sweep > 0;
            auto endAt = [&](std::size_t s) { return s == 0 ? (ccw ? p.a : p.b) : s == steps ? (ccw ? p.b : p.a) : point[(from[k] + s) % m]; };
            auto parameterAt = [&](std::size_t s) {
                if (s == 0) return ccw ? 0.0 : 1.0;
                if (s == steps) return ccw ? 1.0 : 0.0;
                return std::clamp(p.parameter(point[(from[k] + s) % m]), 0.0, 1.0);
            };
            for (std::size_t r = first; r < last; ++r) {
                const auto [lo, hi] = runs[r];
                Piece piece{endAt(lo), endAt(hi), p.c, p.r, 0, 0};
                double ta = parameterAt(lo), tb = parameterAt(hi);
                if (!ccw) std::swap(piece.a, piece.b), std::swap(ta, tb);
                if (!(tb > ta)) continue;
                piece.a0 = p.a0 + ta * p.sweep, piece.sweep = (tb - ta) * p.sweep;
                if (piece.length() >= 1e-9) out.push_back(piece);
            }
            if (!ccw) std::reverse(out.begin(), out.end());
        }
        g = h;
    }
    if (kept.empty()) return;
    ArcOffset::Chain out;
    out.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (const auto it = kept.find(std::uint32_t(i)); it != kept.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        else out.push_back(pieces[i]);
    }
    pieces = std::move(out);
}

// Chords of one circle whose stretches overlap (a spring seen end on: each
// coil sampled at angles of its own, 8.5 turns on one circle, each chord
// 0.2 um inside the others and crossing eight of them at a hair's angle) are
// joined into one run through all their ends in order round the circle:
// cut, they gave 170,000 crossings within the vertex grid of one another
// and a graph whose faces were no plane's, which every round of cutting
// again and every grouping tried to mend in vain. The run lies no further
// from the chords than a chord's sagitta, kept within `within`, and holds
// each of them. Runs of three chords or more tell the circles; a lone chord
// joins a circle its ends lie on. Chords that cross none of their circle's
// others (copies, chords end to end, one under another) are kept as they
// came, and so is every outline that has none.
void chordsOfOneCircleJoined(ArcOffset::Chain& pieces, double within, Work& w) {
    if (!(within > 0) || !w.spend(std::int64_t(pieces.size()))) return;
    struct Circle {
        Vec2 c;
        double r;
    };
    // The circle through three points, where they are well apart.
    const auto through = [](Vec2 p, Vec2 q, Vec2 s) -> std::optional<Circle> {
        const Vec2 u = q - p, v = s - p;
        const double d = 2 * u.cross(v);
        if (!(std::fabs(d) > 1e-12 * u.lengthSquared() * v.length() / std::max(u.length(), 1e-300))) return std::nullopt;
        const Vec2 c = p + Vec2(v.y * u.lengthSquared() - u.y * v.lengthSquared(), u.x * v.lengthSquared() - v.x * u.lengthSquared()) / d;
        const double r = c.distance(p);
        if (!std::isfinite(r) || !std::isfinite(c.x) || !std::isfinite(c.y)) return std::nullopt;
        return Circle{c, r};
    };
    constexpr double smallest = 1e-3;
    // On it to the roundings of the point's own size: lines on one line lie
    // on circles of any size, as far from their own.
    const auto onIt = [](const Circle& k, Vec2 p) { return std::fabs(k.c.distance(p) - k.r) <= 1e-9 * (1 + std::fabs(p.x) + std::fabs(p.y)); };
    // A chord whose middle lies within `within` of its circle, and that
    // turns by a ten-thousandth of a radian at least.
    const auto shallow = [within](const Circle& k, const Piece& p) {
        const double half = p.a.distance(p.b) / 2;
        return half < k.r && k.r <= 5e3 * half && k.r - std::sqrt(k.r * k.r - half * half) <= within;
    };
    std::vector<Circle> circles;
    std::vector<std::uint32_t> circleOf(pieces.size(), UINT32_MAX);
    for (std::size_t i = 0; i < pieces.size();) {
        std::size_t j = i;
        if (!pieces[i].isArc())
            while (j + 1 < pieces.size() && !pieces[j + 1].isArc() && pieces[j + 1].a == pieces[j].b) ++j;
        const std::size_t n = j - i + 1;
        if (n >= 3) {
            const auto k = through(pieces[i].a, pieces[i + n / 3].a, pieces[i + 2 * n / 3].a);
            bool one = k && k->r >= smallest && onIt(*k, pieces[i].a);
            for (std::size_t m = i; m <= j && one; ++m) one = onIt(*k, pieces[m].b) && shallow(*k, pieces[m]);
            if (one) {
                for (std::size_t m = i; m <= j; ++m) circleOf[m] = std::uint32_t(circles.size());
                circles.push_back(*k);
            }
        }
        i = j + 1;
    }
    if (circles.empty()) return;
    // Circles alike to a ten-millionth are one.
    constexpr double same = 1e-7;
    std::vector<std::uint32_t> sameAs(circles.size());
    {
        std::vector<std::uint32_t> byKey(circles.size());
        std::iota(byKey.begin(), byKey.end(), 0u);
        const auto key = [&](std::uint32_t a) {
            const Circle& k = circles[a];
            return std::tuple{std::llround(k.c.x / same), std::llround(k.c.y / same), std::llround(k.r / same), a};
        };
        std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        for (std::size_t m = 0; m < byKey.size(); ++m) {
            const bool sameKey = m > 0 && std::get<0>(key(byKey[m])) == std::get<0>(key(byKey[m - 1])) &&
                                 std::get<1>(key(byKey[m])) == std::get<1>(key(byKey[m - 1])) &&
                                 std::get<2>(key(byKey[m])) == std::get<2>(key(byKey[m - 1]));
            sameAs[byKey[m]] = sameKey ? sameAs[byKey[m - 1]] : byKey[m];
        }
    }
    for (auto& k : circleOf)
        if (k != UINT32_MAX) k = sameAs[k];
    // Lone chords: the circles whose span across holds the chord's start,
    // filed in a few columns, are looked through, by their boxes.
    constexpr std::size_t fewCircles = 256, columns = 64;
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t k = 0; k < circles.size(); ++k)
        if (sameAs[k] == k) distinct.push_back(k);
    if (distinct.size() <= fewCircles) {
        double left = HUGE_VAL, right = -HUGE_VAL;
        for (const std::uint32_t k : distinct) left = std::min(left, circles[k].c.x - circles[k].r * 1.01), right = std::max(right, circles[k].c.x + circles[k].r * 1.01);
        const double width = (right - left) / columns;
        const auto columnOf = [&](double x) { return width > 0 ? std::size_t(std::clamp((x - left) / width, 0.0, double(columns - 1))) : 0; };
        std::vector<std::vector<std::uint32_t>> inColumn(columns);
        for (const std::uint32_t k : distinct)
            for (std::size_t col = columnOf(circles[k].c.x - circles[k].r * 1.01); col <= columnOf(circles[k].c.x + circles[k].r * 1.01); ++col)
                inColumn[col].push_back(k);
        std::int64_t charged = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece& p = pieces[i];
            if (p.isArc() || circleOf[i] != UINT32_MAX || !(p.a.x >= left && p.a.x <= right)) continue;
            const auto& column = inColumn[columnOf(p.a.x)];
            charged += std::int64_t(column.size()) + 1;
            if (charged > 4096) {
                if (!w.spend(charged)) return;
                charged = 0;
            }
            for (const std::uint32_t k : column) {
                const Circle& c = circles[k];
                if (std::fabs(p.a.x - c.c.x) > c.r * 1.01 || std::fabs(p.a.y - c.c.y) > c.r * 1.01) continue;
                if (onIt(c, p.a) && onIt(c, p.b) && shallow(c, p)) {
                    circleOf[i] = k;
                    break;
                }
            }
        }
        if (!w.spend(charged)) return;
    }
    if (w.exhausted) return;
    // Each circle's chords as stretches of angle, counter-clockwise.
    struct Stretch {
        double from, to; // to - from in (0, pi)
        std::uint32_t piece;
    };
    std::vector<std::vector<Stretch>> stretches(circles.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::uint32_t k = circleOf[i];
        if (k == UINT32_MAX) continue;
        const Vec2 c = circles[k].c;
        const auto angleOf = [&](Vec2 q) {
            const double a = std::atan2(q.y - c.y, q.x - c.x);
            return a < 0 ? a + bndTwoPi : a;
        };
        double from = angleOf(pieces[i].a), to = angleOf(pieces[i].b);
        double span = to - from;
        if (span < 0) span += bndTwoPi;
        if (span > bndPi) std::swap(from, to), span = bndTwoPi - span;
        if (!(span > 0)) continue;
        stretches[k].push_back({from, from + span, std::uint32_t(i)});
    }
    // Stretches overlapping by more than a rounding of their shared end.
    constexpr double apart = 1e-9;
    std::vector<bool> dropped(pieces.size(), false);
    std::vector<std::pair<std::uint32_t, ArcOffset::Chain>> joined; // at the first chord's place
    std::vector<std::pair<double, Vec2>> ends;
    for (std::uint32_t k = 0; k < circles.size(); ++k) {
        auto& s = stretches[k];
        if (s.size() < 2) continue;
        std::sort(s.begin(), s.end(), [](const Stretch& a, const Stretch& b) { return std::tie(a.from, a.piece) < std::tie(b.from, b.piece); });
        // Merged spans, in order, the last taking the first where it runs
        // on past a turn into it; those that overlap anywhere are joined.
        struct Span {
            double from, to;
            std::vector<std::uint32_t> members; // places in s
            bool overlaps;
        };
        std::vector<Span> spans;
        // Chords cross where their stretches interleave: copies, chords
        // end to end and a chord under another cross nothing, and are left.
        const auto interleave = [&](const Stretch& i, const Stretch& m) {
            return i.from < m.from - apart && m.from < i.to - apart && i.to < m.to - apart;
        };
        std::uint32_t top = 0; // of the span's stretches, the one reaching furthest
        for (std::uint32_t m = 0; m < s.size(); ++m) {
            if (!spans.empty() && s[m].from <= spans.back().to) {
                Span& cur = spans.back();
                cur.overlaps = cur.overlaps || interleave(s[top], s[m]) || interleave(s[m - 1], s[m]);
                if (s[m].to > cur.to) cur.to = s[m].to, top = m;
                cur.members.push_back(m);
            } else {
                spans.push_back({s[m].from, s[m].to, {m}, false});
                top = m;
            }
        }
        if (spans.size() > 1 && spans.back().to >= spans.front().from + bndTwoPi) {
            Span& last = spans.back();
            last.overlaps = last.overlaps || spans.front().overlaps;
            last.to = std::max(last.to, spans.front().to + bndTwoPi);
            last.members.insert(last.members.end(), spans.front().members.begin(), spans.front().members.end());
            spans.erase(spans.begin());
        }
        const Vec2 c = circles[k].c;
        for (const Span& span : spans) {
            if (!span.overlaps) continue;
            const bool round = span.to - span.from >= bndTwoPi - apart;
            ends.clear();
            std::uint32_t at = UINT32_MAX;
            for (const std::uint32_t m : span.members) {
                const Piece& p = pieces[s[m].piece];
                at = std::min(at, s[m].piece);
                dropped[s[m].piece] = true;
                for (const Vec2 q : {p.a, p.b}) {
                    double a = std::atan2(q.y - c.y, q.x - c.x);
                    if (a < 0) a += bndTwoPi;
                    a -= span.from;
                    if (a < 0) a += bndTwoPi;
                    ends.push_back({a, q});
                }
            }
            std::sort(ends.begin(), ends.end(), [](const auto& a, const auto& b) {
                return std::tie(a.first, a.second.x, a.second.y) < std::tie(b.first, b.second.x, b.second.y);
            });
            ArcOffset::Chain run;
            Vec2 from = ends.front().second;
            for (std::size_t e = 1; e < ends.size(); ++e) {
                if (ends[e].second.distance(from) <= 1e-9) continue;
                run.push_back(Piece::line(from, ends[e].second));
                from = ends[e].second;
            }
            if (round && ends.front().second.distance(from) > 1e-9) run.push_back(Piece::line(from, ends.front().second));
            joined.push_back({at, std::move(run)});
        }
    }
    if (joined.empty()) return;
    std::sort(joined.begin(), joined.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ArcOffset::Chain out;
    out.reserve(pieces.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (; next < joined.size() && joined[next].first == i; ++next) out.insert(out.end(), joined[next].second.begin(), joined[next].second.end());
        if (!dropped[i]) out.push_back(pieces[i]);
    }
    pieces = std::move(out);
}

// Pieces drawn more than once (stacked plates, a loop listed again, copies
// placed at one spot) are kept once, and straight pieces on one line that
// overlap or touch become one, before any pairing: left in, every copy would
// be paired with every other; arcs of one circle that overlap are kept once
// where they do. Alike means within q at the middle and within q, and within
// ends, at the ends.
ArcOffset::Chain withoutRepeats(const ArcOffset::Chain& in, double q, double ends) {
    if (!(q > 0) || in.empty()) return in;
    auto k = [q](double v) { return std::int64_t(std::floor(v / q)); };
    // Kept arcs by the cells of both their ends: a copy has an end in a cell
    // next to the start of the arc looked up. A crowded cell (many arcs from
    // one point) is not searched through, which only keeps a copy.
    std::unordered_map<CellKey, std::vector<std::size_t>, CellKeyHash> arcsAt;
    constexpr std::size_t crowded = 64;
    // Arcs shorter than q are alike only when nearly one: a 0.0006 mm arc
    // closing a square was alike, end to end, to a 0.0000001 mm one at its
    // corner, and dropped it left the square open. The ends of a copy kept in
    // place of another are one vertex with its ends: two arcs of 3 um, alike
    // but for ends 0.7 um apart, left a region's chain of them open.
    auto sameArc = [q, ends](const Piece& a, const Piece& b) {
        const double near = std::min({q, ends, std::min(a.a.distance(a.b), b.a.distance(b.b)) / 4});
        const bool endsMeet = (a.a.distance(b.a) <= near && a.b.distance(b.b) <= near) ||
                              (a.a.distance(b.b) <= near && a.b.distance(b.a) <= near);
        return endsMeet && a.pointAt(0.5).distance(b.pointAt(0.5)) <= q;
    };
    struct Run {
        double s0, s1;
        Vec2 p0, p1;
        std::size_t seq; // its place on the line before sorting
    };
    // Straight pieces by the line they lie on (direction, then offset, both
    // rounded), grouped by sorting rather than hashing: a hostile file's
    // hundreds of thousands of lines made long hash chains.
    // The keys alone are sorted, the lines' points kept aside in the order
    // they came: sorting the points with the keys was most of the work. A
    // key stands for a batch of pieces one after another on one line (a
    // circle seen edge on gives dozens), whose order within it is theirs.
    struct LineKey {
        std::int64_t direction, offset;
        std::size_t at, count; // the batch's first in lined, whose order is the pieces', and how many
    };
    struct Lined {
        std::size_t piece;
        Vec2 d;
    };
    std::vector<LineKey> keys;
    std::vector<Lined> lined;
    ArcOffset::Chain out;
    // Most pieces are lines. The pieces kept are not room made ahead: they
    // are held through the trace, and most are dropped.
    lined.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Piece& p = in[i];
        if (p.isArc()) {
            const CellKey cell{k(p.a.x), k(p.a.y)};
            bool copy = false;
            for (std::int64_t dx = -1; dx <= 1 && !copy; ++dx)
                for (std::int64_t dy = -1; dy <= 1 && !copy; ++dy)
                    if (auto it = arcsAt.find({cell.x + dx, cell.y + dy}); it != arcsAt.end() && it->second.size() <= crowded)
                        copy = std::any_of(it->second.begin(), it->second.end(), [&](std::size_t j) { return sameArc(out[j], p); });
            if (copy) continue;
            const CellKey other{k(p.b.x), k(p.b.y)};
            arcsAt[cell].push_back(out.size());
            if (!(other == cell)) arcsAt[other].push_back(out.size());
            out.push_back(p);
            continue;
        }
        Vec2 d = (p.b - p.a).normalized();
        if (d.x < 0 || (d.x == 0 && d.y < 0)) d = d * -1.0;
        const std::int64_t direction = directionKey(d), offset = std::int64_t(std::llround(d.cross(p.a) / q));
        if (!keys.empty() && keys.back().direction == direction && keys.back().offset == offset) ++keys.back().count;
        else keys.push_back({direction, offset, lined.size(), 1});
        lined.push_back({i, d});
    }
    std::sort(keys.begin(), keys.end(), [](const LineKey& a, const LineKey& b) {
        return std::tie(a.direction, a.offset, a.at) < std::tie(b.direction, b.offset, b.at);
    });
    // Runs in the order their pieces came.
    std::vector<std::pair<std::size_t, std::size_t>> lines; // first piece, first key
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (i == 0 || keys[i].direction != keys[i - 1].direction || keys[i].offset != keys[i - 1].offset)
            lines.push_back({lined[keys[i].at].piece, i});
    // Lines in the order of their first pieces, found by a mark at each.
    std::vector<std::uint32_t> lineStarting(in.size(), 0);
    for (std::size_t l = 0; l < lines.size(); ++l) lineStarting[lines[l].first] = std::uint32_t(l + 1);
    std::vector<Run> runs;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (lineStarting[i] == 0) continue;
        const std::size_t l = lineStarting[i] - 1;
        const std::size_t from = lines[l].second, to = l + 1 < lines.size() ? lines[l + 1].second : keys.size();
        const Vec2 d = lined[keys[from].at].d;
        runs.clear();
        for (std::size_t j = from; j < to; ++j)
            for (std::size_t at = keys[j].at; at < keys[j].at + keys[j].count; ++at) {
                const Piece& p = in[lined[at].piece];
                double sa = d.dot(p.a), sb = d.dot(p.b);
                const std::size_t seq = runs.size();
                if (sa <= sb) runs.push_back({sa, sb, p.a, p.b, seq});
                else runs.push_back({sb, sa, p.b, p.a, seq});
            }
        // As a stable sort by start: a circle seen edge on gives dozens on
        // one line, out and back, and the stable sort's buffer cost more
        // than the sort. Starts are finite, and equal ones keep their order.
        const auto byStart = [](const Run& a, const Run& b) { return a.s0 < b.s0; };
        if (runs.size() <= 16) stableSortShort(runs, byStart);
        else if (!std::is_sorted(runs.begin(), runs.end(), byStart))
            std::sort(runs.begin(), runs.end(),
                      [](const Run& a, const Run& b) { return a.s0 < b.s0 || (!(b.s0 < a.s0) && a.seq < b.seq); });
        // A piece joins a run only on its line within ends: lines 0.24 um
        // apart, offset alike, made one and the end of a region's piece
        // between them was no longer on it, and the region was open.
        const auto onRun = [&](const Run& cur, const Run& next) {
            return std::fabs(d.cross(next.p0 - cur.p0)) <= ends && std::fabs(d.cross(next.p1 - cur.p0)) <= ends;
        };
        Run cur = runs.front();
        for (std::size_t r = 1; r <= runs.size(); ++r) {
            if (r < runs.size() && runs[r].s0 <= cur.s1 + q && onRun(cur, runs[r])) {
                if (runs[r].s1 > cur.s1) cur.s1 = runs[r].s1, cur.p1 = runs[r].p1;
                continue;
            }
            out.push_back(Piece::line(cur.p0, cur.p1));
            if (r < runs.size()) cur = runs[r];
        }
    }
    arcsCoveredOnce(out);
    return out;
}

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
// For each piece, where it is to be cut: (parameter along it, point).
using Splits = std::vector<std::vector<std::pair<double, Vec2>>>;

// The cuts each pair of a cut gave, kept for the next cut: a pair of the
// same two pieces, bit for bit and in the same order, on the same grid
// cuts alike. The rounds of cuts draw most edges again as they were.
struct PairCuts {
    struct Cut {
        double t;
        Vec2 point;
        bool ofHigher;
    };
    ArcOffset::Chain pieces; // the caller's to put in, in the order of cutOrder below
    double eps = 0;
    std::vector<std::uint32_t> lowerFrom, higher; // the pairs, by their lower piece
    std::vector<std::size_t> cutFrom;             // of each pair, in the pairs' order
    std::vector<Cut> cuts;
};

// What one cut of a trace holds while it cuts, kept for the next: the
// rounds of cuts cut about as many pieces as the one before, and the pages
// of their pairs and boxes, fresh at every cut, were a good part of its time.
struct CutRoom {
    Pairs pairs;
    std::vector<std::size_t> order;
    std::vector<Rect2> boxes, grown;
    std::vector<std::uint32_t> wasOf, lowerCount, higherFrom, lowerOf, filled;
    // Of each pair, its place among the pairs before, where it was one.
    std::vector<std::uint32_t> pairWas;
    Splits splits;
    std::vector<std::uint64_t> slots;
};

bool samePiece(const Piece& p, const Piece& q) { return std::memcmp(&p, &q, sizeof p) == 0; }

// Whether p comes before q in the order the rounds cut their edges in.
bool cutOrder(const Piece& p, const Piece& q) {
    return std::tie(p.a.x, p.a.y, p.b.x, p.b.y, p.r, p.c.x, p.c.y, p.a0, p.sweep) <
           std::tie(q.a.x, q.a.y, q.b.x, q.b.y, q.r, q.c.x, q.c.y, q.a0, q.sweep);
}

// The pieces put in cutOrder as std::sort puts them: counted by their
// start's x, then each run of one x sorted alone. Two pieces neither before
// the other are then the same bit for bit, or sorted as std::sort sorts
// them, as are pieces not finite (the sorts of the rounds' edges by
// comparing were a good part of what a round spends apart from its cut).
void sortInCutOrder(ArcOffset::Chain& pieces) {
    const auto finite = [](const Piece& p) {
        return std::isfinite(p.a.x) && std::isfinite(p.a.y) && std::isfinite(p.b.x) && std::isfinite(p.b.y) && std::isfinite(p.r) &&
               std::isfinite(p.c.x) && std::isfinite(p.c.y) && std::isfinite(p.a0) && std::isfinite(p.sweep);
    };
    const auto bySort = [&] { std::sort(pieces.begin(), pieces.end(), cutOrder); };
    if (pieces.size() >= std::size_t(UINT32_MAX) || !std::all_of(pieces.begin(), pieces.end(), finite)) return bySort();
    struct Start {
        std::uint64_t x;
        std::uint32_t at;
    };
    std::vector<Start> starts(pieces.size()), spareStarts;
    for (std::size_t k = 0; k < pieces.size(); ++k) starts[k] = {keyOf(pieces[k].a.x), std::uint32_t(k)};
    sortByKeys(starts, spareStarts, [](const Start& s) { return s.x; });
    // Not kept for the next: the trace after holds the most.
    ArcOffset::Chain spare;
    spare.reserve(pieces.size());
    for (const Start& s : starts) spare.push_back(pieces[s.at]);
    for (std::size_t from = 0; from < starts.size();) {
        std::size_t to = from + 1;
        while (to < starts.size() && starts[to].x == starts[from].x) ++to;
        // Most runs are the few pieces from one vertex.
        if (to - from > 16) std::sort(spare.begin() + std::ptrdiff_t(from), spare.begin() + std::ptrdiff_t(to), cutOrder);
        else
            for (std::size_t k = from + 1; k < to; ++k)
                for (std::size_t j = k; j > from && cutOrder(spare[j], spare[j - 1]); --j) std::swap(spare[j], spare[j - 1]);
        for (std::size_t k = from + 1; k < to; ++k)
            if (!cutOrder(spare[k - 1], spare[k]) && !samePiece(spare[k - 1], spare[k])) return bySort();
        from = to;
    }
    pieces.swap(spare);
}

// A box of a sweep from the left, kept while it reaches the boxes met:
// its sides and kind beside it, as read through its piece's number the
// sweep missed the cache at every one.
struct ActiveBox {
    double maxX, minY, maxY;
    std::uint32_t piece;
    bool arc;
};

// A sweep's step to box: the active boxes that still reach its left side
// kept, in their order, and met called for each of those that meets it.
// Each is written back in place and kept or not by the count, not by a
// branch: whether a box is left behind is as likely as not.
template <class Box, class Met> void sweptTo(std::vector<Box>& active, const Rect2& box, Met&& met) {
    std::size_t kept = 0;
    for (std::size_t n = 0; n < active.size(); ++n) {
        const Box a = active[n];
        const bool reaches = !(a.maxX < box.minX);
        active[kept] = a;
        kept += reaches;
        if (reaches & (box.maxY >= a.minY) & (a.maxY >= box.minY)) met(a);
    }
    active.resize(kept);
}

bool finiteBoxes(const std::vector<Rect2>& boxes) {
    for (const Rect2& b : boxes)
        if (!(std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY))) return false;
    return true;
}

// The sweep's pairs, by bands across the picture: each box is swept in the
// bands its height spans, and a pair, met in every band its two share, is
// found in the lowest of them only, that of the higher of their bottoms.
// A band's boxes are a part of all: most of a sweep of all of them was of
// boxes above or below the one met. Charged as the sweep of all of them
// charges: each piece the pairs it finds and the pieces before it reaching
// its left side. The boxes are finite, in order from the left. Not swept
// where the bands would not pay.
enum class Banded { found, stopped, unfit };

struct BandBox {
    double maxX, minY, maxY;
    std::uint32_t piece;
    std::uint16_t lowest; // its lowest band
    bool arc;
};

template <class Stop>
Banded bandedPairs(const ArcOffset::Chain& pieces, const std::vector<Rect2>& grown, const std::vector<std::size_t>& order, Work& w,
                   Stop&& stop, Pairs& pairs, std::vector<std::uint32_t>& lowerCount) {
    const std::size_t n = order.size();
    double bottom = HUGE_VAL, top = -HUGE_VAL, heights = 0;
    for (const Rect2& b : grown) bottom = std::min(bottom, b.minY), top = std::max(top, b.maxY), heights += b.maxY - b.minY;
    // Bands about as tall as a box on average, a few thousand at most.
    constexpr std::size_t most = 4096;
    const double tall = std::max(heights / double(n), (top - bottom) / double(most));
    const std::size_t count = tall > 0 && std::isfinite(tall) ? std::min(most, std::size_t((top - bottom) / tall) + 1) : 1;
    // Never lower for a higher y, whatever the rounding.
    const auto bandOf = [&](double y) { return count == 1 ? 0 : std::min(count - 1, std::size_t((y - bottom) / tall)); };
    // A box is kept in each band it spans: where a few tall ones span
    // thousands, or every box spans most of a few bands, the sweep of all
    // of them holds less and meets no more.
    std::size_t spans = 0;
    for (const Rect2& b : grown) spans += bandOf(b.maxY) - bandOf(b.minY) + 1;
    if (spans > 4 * n || 4 * double(spans) * double(spans) >= double(count) * double(n) * double(n)) return Banded::unfit;
    std::vector<std::vector<BandBox>> bands(count);
    std::vector<std::uint64_t> rights, spare;
    rightsInOrder(grown, rights, spare);
    // Those before a piece reaching its left side: all before it but those
    // ending left of it, which all come before it.
    std::size_t endedLeft = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        const Rect2& box = grown[i];
        const bool arc = pieces[i].isArc();
        const std::size_t low = bandOf(box.minY), high = bandOf(box.maxY);
        std::int64_t cost = 1;
        for (std::size_t band = low; band <= high; ++band) {
            sweptTo(bands[band], box, [&](const BandBox& a) {
                if (std::max<std::size_t>(a.lowest, low) != band) return;
                const std::size_t j = a.piece;
                pairs.push_back({std::uint32_t(std::min(i, j)), std::uint32_t(std::max(i, j))});
                ++lowerCount[std::min(i, j) + 1];
                cost += arc || a.arc ? arcPairCost : linePairCost;
            });
            bands[band].push_back({box.maxX, box.minY, box.maxY, std::uint32_t(i), std::uint16_t(low), arc});
        }
        const std::uint64_t left = keyOf(box.minX);
        while (endedLeft < n && rights[endedLeft] < left) ++endedLeft;
        cost += std::int64_t(k - endedLeft);
        if (!w.spend(cost)) return Banded::stopped;
        if (stop()) return Banded::stopped;
    }
    return Banded::found;
}

// The pairs of a cut whose pieces were mostly cut before: those of two
// pieces cut before (wasOf) are the pairs they made then, as their boxes
// meet again, and only the others are swept against all. In their order, by
// the lower piece and then the higher: a piece's place now grows with its
// place before, so the pairs from before come so, each of its two in the
// order they were cut in, and the few others, put in order alone, are
// merged into them: sorted with them, all of them were put in order again.
// Each pair's place before goes into pairWas. Charged what the sweep of all
// of them charges, in one sum (cost): each piece one, each pair its own, and
// each piece the pieces before it reaching its left side. False where a box
// is not finite, to be swept then.
bool pairsFromBefore(const ArcOffset::Chain& pieces, const std::vector<Rect2>& grown, const std::vector<std::size_t>& order,
                     const PairCuts& was, const std::vector<std::uint32_t>& wasOf, Pairs& pairs, std::vector<std::uint32_t>& pairWas,
                     std::int64_t& cost) {
    const std::size_t n = pieces.size();
    if (!finiteBoxes(grown)) return false;
    cost = std::int64_t(n);
    // Each piece's kind in a byte: read from the pieces, a pair's two missed the cache.
    std::vector<std::uint8_t> arc(n);
    for (std::size_t k = 0; k < n; ++k) arc[k] = pieces[k].isArc();
    const auto charge = [&](std::uint32_t a, std::uint32_t b) { cost += arc[a] || arc[b] ? arcPairCost : linePairCost; };
    std::vector<std::uint32_t> nowOf(was.lowerFrom.size() - 1, UINT32_MAX);
    for (std::size_t k = 0; k < n; ++k)
        if (wasOf[k] != UINT32_MAX) nowOf[wasOf[k]] = std::uint32_t(k);
    // A piece cut before meets only the new ones before it, a new one all.
    // Left behind where it ends left of a piece swept against it: as the
    // boxes come from the left, it is past every piece after it too. Each
    // pair a key, its lower piece high.
    const auto keyOfPair = [](std::uint32_t a, std::uint32_t b) { return std::uint64_t(std::min(a, b)) << 32 | std::max(a, b); };
    std::vector<std::uint64_t> fresh, spare;
    std::vector<ActiveBox> all, newOnes;
    for (const std::size_t i : order) {
        const Rect2& box = grown[i];
        const bool isNew = wasOf[i] == UINT32_MAX;
        sweptTo(isNew ? all : newOnes, box, [&](const ActiveBox& a) {
            fresh.push_back(keyOfPair(std::uint32_t(i), a.piece));
            charge(std::uint32_t(i), a.piece);
        });
        all.push_back({box.maxX, box.minY, box.maxY, std::uint32_t(i), bool(arc[i])});
        if (isNew) newOnes.push_back(all.back());
    }
    sortByKeys(fresh, spare, [](std::uint64_t k) { return k; });
    // At most all the pairs before and the new ones.
    pairs.reserve(was.higher.size() + fresh.size());
    pairWas.clear();
    pairWas.reserve(was.higher.size() + fresh.size());
    std::size_t f = 0;
    const auto freshUpTo = [&](std::uint64_t key) {
        for (; f < fresh.size() && fresh[f] < key; ++f)
            pairs.push_back({std::uint32_t(fresh[f] >> 32), std::uint32_t(fresh[f])}), pairWas.push_back(UINT32_MAX);
    };
    for (std::uint32_t k = 0; k < n; ++k) {
        if (wasOf[k] != UINT32_MAX)
            for (std::uint32_t m = was.lowerFrom[wasOf[k]]; m < was.lowerFrom[wasOf[k] + 1]; ++m) {
                const std::uint32_t hi = nowOf[was.higher[m]];
                if (hi == UINT32_MAX) continue;
                freshUpTo(keyOfPair(k, hi));
                pairs.push_back({k, hi});
                pairWas.push_back(m);
                charge(k, hi);
            }
        freshUpTo(std::uint64_t(k + 1) << 32);
    }
    std::vector<std::uint64_t> rights;
    rightsInOrder(grown, rights, spare);
    // Those before a piece reaching its left side: all before it but those
    // ending left of it, which all come before it.
    std::size_t endedLeft = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t left = keyOf(grown[order[k]].minX);
        while (endedLeft < n && rights[endedLeft] < left) ++endedLeft;
        cost += std::int64_t(k - endedLeft);
    }
    return true;
}

// Candidate pairs: the pieces whose boxes, grown by the grid, overlap, by a
// sweep over the boxes from the left, or from the pairs of a cut before
// where one is given. False where the budget ran out or the trace was
// cancelled.
// Whether the pairs a sweep would make fit the budget, told before any is
// made: the pairs each piece may meet are at most the pieces before it that
// reach its left side, and only where those could pass the budget are the
// pairs counted, each at what testing it costs, up to the budget. A
// thousand overlapping circles stored three million pairs, 25 MB of pages,
// before the sweep that made them ran out.
bool pairsFit(const ArcOffset::Chain& pieces, const std::vector<Rect2>& grown, const std::vector<std::size_t>& order, const Work& w) {
    const std::int64_t room = w.budget - w.spent;
    std::vector<std::uint64_t> rights, spare;
    rightsInOrder(grown, rights, spare);
    std::int64_t most = 0;
    for (std::size_t k = 0, endedLeft = 0; k < order.size(); ++k) {
        const std::uint64_t left = keyOf(grown[order[k]].minX);
        while (endedLeft < order.size() && rights[endedLeft] < left) ++endedLeft;
        most += std::int64_t(k - endedLeft) * arcPairCost;
    }
    if (most <= room) return true;
    std::vector<ActiveBox> active;
    std::int64_t cost = 0;
    for (const std::size_t i : order) {
        const bool arc = pieces[i].isArc();
        sweptTo(active, grown[i], [&](const ActiveBox& a) { cost += arc || a.arc ? arcPairCost : linePairCost; });
        if (cost > room) return false;
        active.push_back({grown[i].maxX, grown[i].minY, grown[i].maxY, std::uint32_t(i), arc});
    }
    return true;
}

bool candidatePairs(const ArcOffset::Chain& pieces, const std::vector<Rect2>& grown, const std::atomic<bool>* cancelled,
                    Work& w, CutRoom& room, const PairCuts* was = nullptr, const std::vector<std::uint32_t>& wasOf = {}) {
    auto stop = [&] { return w.exhausted || (cancelled && cancelled->load(std::memory_order_relaxed)); };
    Pairs& pairs = room.pairs;
    pairs.clear();
    std::vector<std::size_t>& order = room.order;
    order.resize(pieces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool finite = finiteBoxes(grown);
    if (finite) {
        struct Keyed {
            std::uint64_t key;
            std::size_t piece;
        };
        std::vector<Keyed> keyed(order.size()), spare;
        for (std::size_t i = 0; i < order.size(); ++i) keyed[i] = {keyOf(grown[i].minX), i};
        sortByKeys(keyed, spare, [](const Keyed& k) { return k.key; });
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].piece;
    } else {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return grown[a].minX < grown[b].minX; });
    }
    // Pieces are numbered in 32 bits: the budget runs out long before.
    if (pieces.size() >= std::size_t(UINT32_MAX)) return {};
    // The pairs found, by their lower piece: each pair is found once, so
    // ordered by their lower piece and then by the higher one they are in
    // the order of their keys, without sorting them all.
    std::int64_t cost = 0;
    room.pairWas.clear();
    if (was && !wasOf.empty() && pairsFromBefore(pieces, grown, order, *was, wasOf, pairs, room.pairWas, cost)) {
        // Spent in one: where the sum is over the budget, some step of the
        // sweep's was, and the cut stops alike.
        return w.spend(cost) && !stop();
    }
    if (finite && !pairsFit(pieces, grown, order, w)) {
        w.exhausted = true;
        return false;
    }
    std::vector<std::uint32_t>& lowerCount = room.lowerCount;
    lowerCount.assign(pieces.size() + 1, 0);
    if (!order.empty() && finite) {
        const Banded banded = bandedPairs(pieces, grown, order, w, stop, pairs, lowerCount);
        if (banded == Banded::stopped) return {};
        if (banded == Banded::found) order.clear();
    }
    std::vector<ActiveBox> active;
    for (auto i : order) {
        const Rect2& box = grown[i];
        const bool arc = pieces[i].isArc();
        // The pieces left behind dropped as the others are met: the order of
        // the pairs found is not kept, they are put in order below.
        std::int64_t cost = 1;
        sweptTo(active, box, [&](const ActiveBox& a) {
            const std::size_t k = a.piece;
            pairs.push_back({std::uint32_t(std::min(i, k)), std::uint32_t(std::max(i, k))});
            ++lowerCount[std::min(i, k) + 1];
            cost += arc || a.arc ? arcPairCost : linePairCost;
        });
        cost += std::int64_t(active.size());
        if (!w.spend(cost)) return {};
        active.push_back({box.maxX, box.minY, box.maxY, std::uint32_t(i), arc});
        if (stop()) return {};
    }
    // In order: counted by the higher piece and put in its order, then
    // taken from there by the lower one, so that each lower piece's higher
    // ones come in order without a sort (a sort of each piece's few was
    // most of the pairs' time: the sweep finds them nearly in order, not quite).
    const std::size_t n = pieces.size();
    for (std::size_t i = 0; i < n; ++i) lowerCount[i + 1] += lowerCount[i];
    std::vector<std::uint32_t>& higherFrom = room.higherFrom;
    higherFrom.assign(n + 1, 0);
    for (const auto& pair : pairs) ++higherFrom[pair.second + 1];
    for (std::size_t i = 0; i < n; ++i) higherFrom[i + 1] += higherFrom[i];
    std::vector<std::uint32_t>& lowerOf = room.lowerOf;
    std::vector<std::uint32_t>& filled = room.filled;
    lowerOf.resize(pairs.size());
    filled.assign(higherFrom.begin(), higherFrom.end() - 1);
    for (const auto& [lo, hi] : pairs) lowerOf[filled[hi]++] = lo;
    filled.assign(lowerCount.begin(), lowerCount.end() - 1);
    for (std::size_t hi = 0; hi < n; ++hi)
        for (std::uint32_t k = higherFrom[hi]; k < higherFrom[hi + 1]; ++k) pairs[filled[lowerOf[k]]++] = {lowerOf[k], std::uint32_t(hi)};
    return true;
}

// Piece::distance of q, and its parameter into t, an arc's angle to q found once.
double distanceAndParameter(const Piece& p, Vec2 q, double& t) {
    if (!p.isArc()) {
        // The line's projection once for both, as they find it.
        const Vec2 ab = p.b - p.a;
        const double len2 = ab.lengthSquared();
        if (!(len2 > 0)) {
            t = 0;
            return std::sqrt((q - p.a).lengthSquared());
        }
        t = (q - p.a).dot(ab) / len2;
        const double on = t < 0 ? 0 : (t > 1 ? 1 : t);
        return std::sqrt((q - (p.a + ab * on)).lengthSquared());
    }
    t = p.parameter(q);
    return t >= 0 && t <= 1 ? std::abs((q - p.c).length() - p.r) : std::min((q - p.a).length(), (q - p.b).length());
}

// Whether distanceAndParameter finds q within eps of p, and its parameter
// into t: a line's distance is told from its square.
bool nearAndParameter(const Piece& p, Vec2 q, const WithinEps& eps, double& t) {
    if (p.isArc()) return distanceAndParameter(p, q, t) <= eps.eps;
    const Vec2 ab = p.b - p.a;
    const double len2 = ab.lengthSquared();
    if (!(len2 > 0)) {
        t = 0;
        return eps((q - p.a).lengthSquared());
    }
    t = (q - p.a).dot(ab) / len2;
    const double on = t < 0 ? 0 : (t > 1 ? 1 : t);
    return eps((q - (p.a + ab * on)).lengthSquared());
}

// Whether q is an end of the line p: its parameter there, as
// nearAndParameter finds it, is 0 or 1 to the bit (the end less the start is
// the line's own difference, its square the line's squared length), so
// nothing is cut there.
bool endOfLine(const Piece& p, Vec2 q) { return !p.isArc() && (q == p.a || q == p.b); }

// Whether q is within eps of p, as distanceAndParameter finds it, and then
// its parameter into t. A point off an arc's circle and its ends by more than
// eps is off the arc whatever its angle: it is told so without the angle.
bool within(const Piece& p, Vec2 q, const WithinEps& eps, double& t) {
    if (clearOfArc(p, q, eps.eps)) return false;
    return nearAndParameter(p, q, eps, t);
}

// Cuts: where the pieces of each pair cross, and where one ends on the other.
// A pair cut before (was, the pair's place there in pairWas) gives its cuts
// again; the cuts of every pair go into now, where given. False where the
// budget ran out or the trace was cancelled.
bool cutsOf(const ArcOffset::Chain& pieces, const std::vector<Rect2>& boxes, const Pairs& pairs, double eps,
            const std::atomic<bool>* cancelled, Work& w, Splits& splits, std::size_t& cuts, const PairCuts* was,
            const std::vector<std::uint32_t>& pairWas, PairCuts* now) {
    auto stop = [&] { return w.exhausted || (cancelled && cancelled->load(std::memory_order_relaxed)); };
    // Every cut makes one more piece for the graph. Cuts are charged half a
    // piece as they are found, so that a file crossing itself everywhere stops
    // before holding them all (a crossing may be found twice, once as a
    // crossing and once as an end on the other piece); the pieces made are
    // charged in full below.
    // Emptied, each keeping its room from the cut before.
    splits.resize(std::min(splits.size(), pieces.size()));
    for (auto& own : splits) own.clear();
    splits.resize(pieces.size());
    if (now) {
        now->eps = eps;
        now->cutFrom.assign(1, 0);
        now->cutFrom.reserve(pairs.size() + 1);
        now->cuts.clear();
    }
    // The cuts of the pair n, if it was cut before.
    const auto pairBefore = [&](std::size_t n, const PairCuts::Cut*& from, const PairCuts::Cut*& to) {
        if (pairWas.empty() || pairWas[n] == UINT32_MAX) return false;
        from = was->cuts.data() + was->cutFrom[pairWas[n]], to = was->cuts.data() + was->cutFrom[pairWas[n] + 1];
        return true;
    };
    const WithinEps withinEps(eps);
    // Whether q is two cells off a line's box, its ends': its projection
    // lies in the box but for the rounding of coordinates this large, so q is
    // farther than eps from the line, as nearAndParameter finds, without the
    // division. Most carriers of a pair cross far off one of the two.
    const auto offLine = [&](std::uint32_t k, Vec2 q) {
        if (pieces[k].isArc()) return false;
        const Rect2& b = boxes[k];
        const double off = 2 * eps + 1e-14 * (std::fabs(b.minX) + std::fabs(b.maxX) + std::fabs(b.minY) + std::fabs(b.maxY));
        return q.x < b.minX - off || q.x > b.maxX + off || q.y < b.minY - off || q.y > b.maxY + off;
    };
    std::size_t cutsCharged = 0;
    for (std::size_t n = 0; n < pairs.size(); ++n) {
        // The higher piece of a pair a few on fetched meanwhile, its box and
        // both ends of its record: the pairs come by their lower piece, the
        // higher ones anywhere, and each missed the cache.
        if (n + 8 < pairs.size()) {
            const std::uint32_t ahead = pairs[n + 8].second;
            __builtin_prefetch(&boxes[ahead]);
            __builtin_prefetch(&pieces[ahead]);
            __builtin_prefetch(reinterpret_cast<const char*>(&pieces[ahead] + 1) - 1);
        }
        // Not a structured binding: the lambdas below take them.
        const std::uint32_t i = pairs[n].first, j = pairs[n].second;
        if (cuts - cutsCharged > 1024) {
            if (!w.spend(subCost / 2 * std::int64_t(cuts - cutsCharged))) return {};
            cutsCharged = cuts;
        }
        // Counted as made: the sizes of the two lists, read before and after,
        // missed the cache for the many pairs that cut nothing.
        const auto cut = [&](std::uint32_t piece, double t, Vec2 x) {
            ++cuts;
            splits[piece].push_back({t, x});
            if (now) now->cuts.push_back({t, x, piece == j});
        };
        const PairCuts::Cut *from = nullptr, *to = nullptr;
        if (pairBefore(n, from, to)) {
            for (; from != to; ++from) cut(from->ofHigher ? j : i, from->t, from->point);
        } else {
            // Only a cut inside a piece divides it: the ends that chained pieces
            // share are kept out, so that they are not charged.
            auto inside = [](double t) { return t > 1e-9 && t < 0.999999999; };
            // ArcOffset::crossings, its parameters kept for the distances.
            const Rect2 &bi = boxes[i], &bj = boxes[j];
            if (!(bi.minX > bj.maxX + 1e-9 || bj.minX > bi.maxX + 1e-9 || bi.minY > bj.maxY + 1e-9 || bj.minY > bi.maxY + 1e-9))
                for (const Vec2& x : ArcOffset::carrierCrossings(pieces[i], pieces[j])) {
                    // Two lines crossing where each ends: both parameters
                    // are 0 or 1 to the bit, as nearAndParameter finds them.
                    // Drawn edges mostly meet so, at the ends they share.
                    if (endOfLine(pieces[i], x) && endOfLine(pieces[j], x)) continue;
                    double t1 = 0, t2 = 0;
                    const auto on = [&](std::uint32_t k, double& t) {
                        return !offLine(k, x) && nearAndParameter(pieces[k], x, withinEps, t) && t >= -1e-9 && t <= 1.000000001;
                    };
                    // A line's carrier crosses a circle twice, mostly once off
                    // the line: told so, the arc's angle is not needed.
                    if (pieces[i].isArc() && !pieces[j].isArc() ? !(on(j, t2) && on(i, t1)) : !(on(i, t1) && on(j, t2))) continue;
                    t1 = std::clamp(t1, 0.0, 1.0), t2 = std::clamp(t2, 0.0, 1.0);
                    if (inside(t1)) cut(i, t1, x);
                    if (inside(t2)) cut(j, t2, x);
                }
            for (auto [first, second] : {std::pair{i, j}, std::pair{j, i}}) {
                const Piece& p = pieces[first];
                if (!p.isArc() && (p.b - p.a).lengthSquared() == 0) continue;
                // Two grid cells off the piece's box, an end is past its grid whatever the rounding.
                const Rect2& box = boxes[first];
                for (Vec2 end : {pieces[second].a, pieces[second].b}) {
                    if (endOfLine(p, end)) continue;
                    if (end.x < box.minX - 2 * eps || end.x > box.maxX + 2 * eps || end.y < box.minY - 2 * eps || end.y > box.maxY + 2 * eps)
                        continue;
                    double t = 0;
                    if (!within(p, end, withinEps, t)) continue;
                    if (inside(t)) cut(first, t, end);
                }
            }
        }
        if (now) now->cutFrom.push_back(now->cuts.size());
        if (stop()) return {};
    }
    if (!w.spend(subCost / 2 * std::int64_t(cuts - cutsCharged))) return {};
    // A piece's cuts within the grid of the one before them along it are that
    // one: where many pieces meet on a piece, each pair cut it a little apart,
    // and the sub-pieces between them, each snapped to one vertex, were most
    // of a trace's work.
    for (auto& own : splits) {
        stableSortShort(own, [](const auto& a, const auto& b) { return a.first < b.first; });
        own.erase(std::unique(own.begin(), own.end(), [&withinEps](const auto& kept, const auto& c) { return withinEps.near(kept.second, c.second); }),
                  own.end());
    }
    return true;
}

// Whether an arc takes q as a cut, within its grid and inside it, as within
// and the parameter's bounds tell, and its parameter into t. A point off the
// circle by more than eps is off the arc or within eps of an end only, where
// the parameter is not inside: told so without the angle or the ends.
bool lentToArc(const Piece& p, Vec2 q, double eps, double& t) {
    if (!(std::abs((q - p.c).length() - p.r) <= eps)) return false;
    t = p.parameter(q);
    return t > 1e-9 && t < 0.999999999;
}

// A cut along a piece: its place along the piece's longer side, and its point.
struct CutAlong {
    double at;
    Vec2 point;
};

// Each piece's own cuts, in order along its longer side, those within the
// grid of the one before dropped: the cuts it lends to its partners.
struct OwnCuts {
    std::vector<CutAlong> along;
    std::vector<std::size_t> from; // each piece's first in along, and the end
    std::vector<std::uint8_t> alongX; // whether a piece's longer side is across
};

OwnCuts ownCuts(const ArcOffset::Chain& pieces, const std::vector<Rect2>& boxes, const Splits& splits, const WithinEps& withinEps) {
    OwnCuts own;
    std::vector<CutAlong>& along = own.along;
    {
        std::size_t all = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) all += splits[i].size();
        along.reserve(all);
    }
    std::vector<std::size_t>& alongFrom = own.from;
    std::vector<std::uint8_t>& alongX = own.alongX;
    alongFrom.assign(pieces.size() + 1, 0), alongX.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        alongX[i] = boxes[i].width() >= boxes[i].height();
        for (const auto& c : splits[i]) along.push_back({alongX[i] ? c.second.x : c.second.y, c.second});
        // A piece's cuts come by their parameter, so mostly in order along
        // its longer side already, or in the reverse: either is told in one
        // pass. Only where each is strictly before the next, as no two are
        // alike and they sort one way only.
        const auto less = [](const CutAlong& a, const CutAlong& b) { return std::tie(a.at, a.point.x, a.point.y) < std::tie(b.at, b.point.x, b.point.y); };
        const auto start = along.begin() + std::ptrdiff_t(alongFrom[i]);
        if (std::adjacent_find(start, along.end(), [&less](const CutAlong& a, const CutAlong& b) { return !less(a, b); }) == along.end()) {
        } else if (std::adjacent_find(start, along.end(), [&less](const CutAlong& a, const CutAlong& b) { return !less(b, a); }) == along.end()) {
            std::reverse(start, along.end());
        } else {
            std::sort(start, along.end(), less);
        }
        // Cuts within the grid of one lent before it are one vertex: lent
        // again to every neighbour, they took most of a trace's budget.
        along.erase(std::unique(along.begin() + std::ptrdiff_t(alongFrom[i]), along.end(),
                                [&withinEps](const CutAlong& a, const CutAlong& b) { return withinEps.near(a.point, b.point); }),
                    along.end());
        alongFrom[i + 1] = along.size();
    }
    return own;
}

// The cuts as the walk reads them, each with the number of its point.
struct Lent {
    Vec2 point;
    std::uint32_t id;
};
struct LentCuts {
    std::vector<Lent> lent;
    std::uint32_t points = 0;
};

// Each cut point numbered by its bits: a crossing is a cut of both its
// pieces and a bundle's cuts are each one of many, so a piece met the same
// point through one partner after another, and tested it again.
LentCuts numbered(const std::vector<CutAlong>& along) {
    struct PointBits {
        std::uint64_t x = 0, y = 0;
        bool operator==(const PointBits&) const = default;
        std::uint64_t mixed() const { return mixBits(x * 0x9e3779b97f4a7c15ULL ^ mixBits(y)); }
    };
    LentCuts out;
    std::vector<Lent>& lent = out.lent;
    lent.resize(along.size());
    std::uint32_t& points = out.points;
    {
        FlatTable<PointBits, std::uint32_t> ids; // number + 1
        // Room for half the cuts: a crossing is a cut of both its pieces,
        // and a table for all of them was twice the size to zero and miss in.
        ids.reserve(along.size() / 2);
        const auto bitsOf = [&](std::size_t k) {
            PointBits bits;
            std::memcpy(&bits.x, &along[k].point.x, sizeof bits.x);
            std::memcpy(&bits.y, &along[k].point.y, sizeof bits.y);
            return bits;
        };
        // The slots looked up a few points ahead fetched meanwhile: the
        // table is larger than the cache, and each lookup missed it.
        constexpr std::size_t ahead = 8;
        for (std::size_t k = 0; k < std::min(ahead, along.size()); ++k) ids.prefetch(bitsOf(k));
        for (std::size_t k = 0; k < along.size(); ++k) {
            if (k + ahead < along.size()) ids.prefetch(bitsOf(k + ahead));
            const PointBits bits = bitsOf(k);
            std::uint32_t& id = ids.at(bits);
            if (id == 0) id = ++points;
            lent[k] = {along[k].point, id - 1};
        }
    }
    return out;
}

// Cuts taken from neighbours, kept apart from a piece's own: a bundle
// of pieces within the grid of one another took every one's cuts, and
// a 2 MB inductor made 470000 pieces of 34000 edges and ran out. They
// are taken piece by piece, from its neighbours in order (as the pairs,
// in order, meet them), into one list used again: kept for every piece
// at once, millions of them were most of the trace's memory and time.
// Only the partners with cuts to lend: in a round of cuts again most
// pieces have none, and their pairs were most of the work.
// Each lender's cuts, the first and last along it and its axis in one
// record: partners are met in no order, and cuts lying wholly past a
// piece's box or short of it are told so without reading them. The
// partners name their records; whether a piece lends is one byte, read
// for every pair.
struct Lender {
    double first = 0, last = 0;
    std::size_t from = 0, to = 0;
    bool alongX = false;
};
struct Partners {
    std::vector<Lender> lenders;
    std::vector<std::size_t> from; // each piece's first partner in of, and the end
    std::vector<std::uint32_t> of; // the lenders, by piece
};

Partners partnersOf(const ArcOffset::Chain& pieces, const Pairs& pairs, const OwnCuts& own) {
    const std::vector<CutAlong>& along = own.along;
    const std::vector<std::size_t>& alongFrom = own.from;
    const std::vector<std::uint8_t>& alongX = own.alongX;
    Partners out;
    std::vector<Lender>& lenders = out.lenders;
    std::vector<std::uint8_t> lends(pieces.size(), 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) lends[i] = alongFrom[i] != alongFrom[i + 1];
    std::vector<std::size_t>& partnerFrom = out.from;
    partnerFrom.assign(pieces.size() + 1, 0);
    for (const auto& [i, j] : pairs) partnerFrom[i + 1] += lends[j], partnerFrom[j + 1] += lends[i];
    for (std::size_t i = 0; i < pieces.size(); ++i) partnerFrom[i + 1] += partnerFrom[i];
    std::vector<std::uint32_t>& partners = out.of;
    partners.resize(partnerFrom.back());
    {
        std::vector<std::uint32_t> lenderOf(pieces.size(), 0);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (!lends[i]) continue;
            lenderOf[i] = std::uint32_t(lenders.size());
            lenders.push_back({along[alongFrom[i]].at, along[alongFrom[i + 1] - 1].at, alongFrom[i], alongFrom[i + 1], alongX[i] != 0});
        }
        std::vector<std::size_t> filled(partnerFrom.begin(), partnerFrom.end() - 1);
        for (const auto& [i, j] : pairs) {
            if (lends[j]) partners[filled[i]++] = lenderOf[j];
            if (lends[i]) partners[filled[j]++] = lenderOf[i];
        }
    }
    return out;
}

// A cut within the grid of another piece cuts that one too: of two lines
// a few micrometres apart at a thin tip, one cut where an arc crosses it
// left the cut a vertex beside the other, and the sliver between them
// ordered the pieces there so that the group walked as one face of no
// area. A piece's cuts are looked up by their place along its box's longer
// side, so a piece crossed thousands of times is not read through for
// every neighbour.
// False where the budget ran out.
bool lentCuts(const ArcOffset::Chain& pieces, const std::vector<Rect2>& boxes, const std::vector<Rect2>& grown,
              const Pairs& pairs, double eps, Work& w, Splits& splits) {
    const WithinEps withinEps(eps);
    OwnCuts own = ownCuts(pieces, boxes, splits, withinEps);
    std::vector<CutAlong>& along = own.along;
    const std::vector<std::size_t>& alongFrom = own.from;
    if (!w.spend(std::int64_t(along.size()) * 4)) return {};
    const Partners partnersFound = partnersOf(pieces, pairs, own);
    const std::vector<Lender>& lenders = partnersFound.lenders;
    const std::vector<std::size_t>& partnerFrom = partnersFound.from;
    const std::vector<std::uint32_t>& partners = partnersFound.of;
    // The cuts' points numbered: its place along a cut is its lender's axis of the point.
    LentCuts numberedCuts = numbered(along);
    const std::vector<Lent>& lent = numberedCuts.lent;
    const std::uint32_t points = numberedCuts.points;
    along = {};
    // The stamp of the piece that last tested each point, twice over, and
    // whether it was borrowed: one read of two bytes for both, the table
    // small enough to stay near. Stamps run from 1 and start again from 1,
    // the table cleared, when they run out.
    std::vector<std::uint16_t> met(points, 0);
    constexpr std::uint16_t lastStamp = 0x7fff;
    std::uint16_t self = 0;
    std::vector<std::pair<double, Vec2>> borrowed;
    // The places of a partner's cuts within a piece's box not met before, at most all its cuts.
    std::vector<std::size_t> unmet;
    {
        std::size_t most = 0;
        for (const Lender& lender : lenders) most = std::max(most, lender.to - lender.from);
        unmet.resize(most);
    }
    std::int64_t tested = 0;
    // Already in order without a tie (a piece's own cuts mostly are), a list is left as it is, as sorting leaves it.
    const auto sorted = [](auto& cuts) {
        const auto tie = std::adjacent_find(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) { return !(a.first < b.first); });
        if (tie != cuts.end()) std::sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    };
    const auto same = [](Vec2 a, Vec2 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::vector<std::pair<double, Vec2>> open;
    std::vector<std::size_t> ownAt;
    for (std::size_t first = 0; first < pieces.size(); ++first) {
        const Piece& p = pieces[first];
        if (!p.isArc() && (p.b - p.a).lengthSquared() == 0) continue;
        const Rect2 box = grown[first];
        const Vec2 from0 = p.a, ab = p.b - p.a;
        const double len2 = ab.lengthSquared();
        if (self == lastStamp) std::fill(met.begin(), met.end(), std::uint16_t(0)), self = 0;
        ++self;
        // The partners' cuts within the piece's grid, in the partners' order:
        // once, each point once, charged into charged and spent as that
        // grows; else every copy as it comes. copies counts those borrowed
        // with their copies. False where the budget ran out.
        const auto borrow = [&](bool once, std::int64_t& copies, std::int64_t& charged) {
            for (std::size_t n = partnerFrom[first]; n < partnerFrom[first + 1]; ++n) {
                const Lender& lender = lenders[partners[n]];
                const double low = lender.alongX ? box.minX : box.minY, high = lender.alongX ? box.maxX : box.maxY;
                charged += 4;
                const auto from = lent.begin() + std::ptrdiff_t(lender.from), to = lent.begin() + std::ptrdiff_t(lender.to);
                const bool byX = lender.alongX;
                // Most partners' cuts all lie past the box's low side, or all short of it.
                auto c = to;
                if (!(lender.first < low)) {
                    if (lender.first <= high) c = from;
                } else if (!(lender.last < low)) {
                    c = std::lower_bound(from, to, low, [byX](const Lent& a, double v) { return (byX ? a.point.x : a.point.y) < v; });
                }
                // The cuts within the box not met before, found first without
                // a branch on either: where a crowd of partners lends the same
                // points, half of them are met again, in no order the branch
                // predictor could follow. Then each one found is tested, but
                // one met again within the same list.
                const std::int64_t pairCost = p.isArc() ? arcPairCost / 4 : linePairCost / 4;
                std::size_t found = 0;
                for (; c != to && (byX ? c->point.x : c->point.y) <= high; ++c) {
                    charged += 1;
                    const Vec2 q = c->point;
                    const bool in = box.minX <= q.x && q.x <= box.maxX && box.minY <= q.y && q.y <= box.maxY;
                    const std::uint32_t was = met[c->id];
                    // A point met before through another partner is what it was then.
                    const bool again = once && was >> 1 == self;
                    charged += in * pairCost;
                    copies += (in && again) * (was & 1);
                    unmet[found] = std::size_t(c - lent.begin());
                    found += in && !again;
                }
                if (once && !p.isArc() && len2 > 0) {
                    // A line's test below without a branch on what it finds:
                    // in a crowd of crossings a third of the points are taken,
                    // in no order the branch predictor could follow. Each is
                    // written in the next place, kept there or not by the count.
                    std::size_t kept = borrowed.size();
                    borrowed.resize(kept + found);
                    for (std::size_t f = 0; f < found; ++f) {
                        const std::size_t k = unmet[f];
                        const std::uint32_t id = lent[k].id;
                        const std::uint16_t was = met[id];
                        const bool fresh = was >> 1 != self;
                        const Vec2 q = lent[k].point;
                        const double t = (q - from0).dot(ab) / len2;
                        const double on = t < 0 ? 0 : (t > 1 ? 1 : t);
                        const bool taken = fresh & withinEps((q - (from0 + ab * on)).lengthSquared()) & (t > 1e-9) & (t < 0.999999999);
                        met[id] = fresh ? std::uint16_t(self << 1 | int(taken)) : was;
                        borrowed[kept] = {t, q};
                        kept += taken;
                        copies += fresh ? int(taken) : (was & 1);
                    }
                    borrowed.resize(kept);
                } else {
                    for (std::size_t f = 0; f < found; ++f) {
                        const std::size_t k = unmet[f];
                        const std::uint32_t id = lent[k].id;
                        if (once && met[id] >> 1 == self) {
                            copies += met[id] & 1;
                            continue;
                        }
                        const Vec2 q = lent[k].point;
                        double t = 0;
                        bool taken = false;
                        if (p.isArc()) {
                            taken = lentToArc(p, q, eps, t);
                        } else if (!(len2 > 0)) {
                            taken = within(p, q, withinEps, t) && t > 1e-9 && t < 0.999999999;
                        } else {
                            // within's line, its projection taken out of the loop: the
                            // same arithmetic, millions of times in a crowded picture.
                            t = (q - from0).dot(ab) / len2;
                            const double on = t < 0 ? 0 : (t > 1 ? 1 : t);
                            taken = withinEps((q - (from0 + ab * on)).lengthSquared()) && t > 1e-9 && t < 0.999999999;
                        }
                        if (once) met[id] = std::uint16_t(self << 1 | int(taken));
                        if (taken) borrowed.push_back({t, q}), ++copies;
                    }
                }
                if (once && charged > 4096) {
                    if (!w.spend(charged)) return false;
                    charged = 0;
                }
            }
            return true;
        };
        // The piece's own cuts met through a partner are borrowed and then
        // dropped, as they are its own: found by the same test with the same
        // parameter, they are taken. Marked as met and taken before the walk,
        // they are counted as their copies are, without the test.
        for (std::size_t k = alongFrom[first]; k < alongFrom[first + 1]; ++k) met[lent[k].id] = std::uint16_t(self << 1 | 1);
        borrowed.clear();
        std::int64_t copies = 0;
        if (!borrow(true, copies, tested)) return {};
        // Nothing taken, its own cuts met or not.
        if (copies == 0) continue;
        // A borrowed cut within the grid of the piece's ends, of a cut of its
        // own or of one borrowed before along it adds no vertex.
        auto& own = splits[first];
        sorted(own);
        const std::size_t owned = own.size();
        const double span = p.length();
        const double near = span > 0 ? 2 * eps / span : 1; // in the parameter, past any point within the grid
        tested += copies * 8;
        // Only its own cuts met: in order, as when some are taken, and nothing to add.
        if (borrowed.empty()) continue;
        // The own cuts' places by their parameter's leading bits: the first
        // not before each multiple of a cell, cells a power of two at least
        // as many as the cuts, so that a parameter times the cells is exact
        // and its whole part names the cell holding the place looked for:
        // searched there, not through all of them for every cut borrowed.
        std::size_t cells = 1;
        while (cells < owned) cells *= 2;
        const double cell = 1.0 / double(cells);
        ownAt.assign(cells + 1, 0);
        for (std::size_t b = 1, i = 0; b < cells; ++b) {
            while (i < owned && own[i].first < double(b) * cell) ++i;
            ownAt[b] = i;
        }
        ownAt[cells] = owned;
        // Whether a cut is within the grid of the piece's end or of an own
        // cut does not hang on the order the borrowed ones are walked in:
        // those are dropped, and copies, before the others are sorted. With
        // no two left at one parameter but the same cut, they sort one way
        // only and the walk takes what it takes from all of them in order.
        const auto ownNear = [&](double t, Vec2 q) {
            const double v = t - near, x = v * double(cells);
            const std::size_t b = !(x > 0) ? 0 : x >= double(cells) ? cells - 1 : std::size_t(x);
            auto at = std::lower_bound(own.begin() + std::ptrdiff_t(ownAt[b]), own.begin() + std::ptrdiff_t(ownAt[b + 1]), v,
                                       [](const auto& c, double u) { return c.first < u; });
            for (; at != own.begin() + std::ptrdiff_t(owned) && at->first <= t + near; ++at)
                if (withinEps.near(at->second, q)) return true;
            return false;
        };
        open.clear();
        for (std::size_t k = 0; k < borrowed.size(); ++k) {
            const auto& [t, q] = borrowed[k];
            if (k > 0 && borrowed[k - 1].first == t && same(borrowed[k - 1].second, q)) continue;
            if (withinEps.near(q, p.b) || ownNear(t, q)) continue;
            open.push_back({t, q});
        }
        std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        bool oneWay = true;
        for (std::size_t k = 1; k < open.size() && oneWay; ++k)
            oneWay = !(open[k - 1].first == open[k].first) || same(open[k - 1].second, open[k].second);
        Vec2 last = p.a;
        if (oneWay) {
            for (const auto& [t, q] : open) {
                if (withinEps.near(q, last)) continue;
                own.push_back({t, q});
                last = q;
            }
            continue;
        }
        // Cuts at one parameter sort in the order they came: borrowed again
        // with every copy, as they were met.
        {
            borrowed.clear();
            std::int64_t all = 0, charged = 0;
            borrow(false, all, charged);
        }
        sorted(borrowed);
        // The first own cut not before t - near, walked on as t grows.
        std::size_t from = 0;
        for (const auto& [t, q] : borrowed) {
            if (withinEps.near(q, last) || withinEps.near(q, p.b)) continue;
            while (from < owned && own[from].first < t - near) ++from;
            bool taken = false;
            for (std::size_t at = from; at < owned && own[at].first <= t + near && !taken; ++at) taken = withinEps.near(own[at].second, q);
            if (taken) continue;
            own.push_back({t, q});
            last = q;
        }
    }
    if (!w.spend(tested)) return {};
    return true;
}

// Sub-pieces: each piece cut at its cuts, those of a piece copies gives
// more than one marked as standing for more. False where the budget ran out.
bool subPiecesOf(const ArcOffset::Chain& pieces, Splits& splits, Work& w, CutRoom& room, CutPieces& out,
                 const std::vector<std::uint8_t>& copies) {
    // Sub-pieces between the cuts. Straight ones between the same two points
    // are one, marked as standing for more: pieces within the grid of one
    // another share their cuts, so a bundle of them is cut into the same
    // pieces over and over (a screw seen end on, the root of every turn of its
    // thread one circle sampled its own way, gave 450,000 copies among 590,000
    // straight sub-pieces, and its trace ran out of budget).
    struct SubEnds {
        Vec2 a, b;
        bool operator==(const SubEnds& o) const { return a == o.a && b == o.b; }
    };
    const auto endsOf = [](const Piece& s) {
        return std::tie(s.a.x, s.a.y) < std::tie(s.b.x, s.b.y) ? SubEnds{s.a, s.b} : SubEnds{s.b, s.a};
    };
    // Four products at once and one mix: four mixes one after another
    // were a good part of a look-up.
    const auto hashOf = [](const SubEnds& k) {
        auto bits = [](double v) {
            std::uint64_t u;
            v += 0.0; // -0 as 0, as == has them
            std::memcpy(&u, &v, sizeof u);
            return u;
        };
        return mixBits(bits(k.a.x) * 0x9e3779b97f4a7c15ULL + bits(k.a.y) * 0xc2b2ae3d27d4eb4fULL +
                       bits(k.b.x) * 0x165667b19e3779f9ULL + bits(k.b.y) * 0x27d4eb2f165667c5ULL);
    };
    // The straight ones made, by their ends: open slots of the high half of
    // the ends' hash and the sub-piece's place + 1, the ends read from the
    // sub-piece itself, at most half of them full.
    std::size_t straight = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (!pieces[i].isArc()) straight += splits[i].size() + 1;
    std::size_t size = 64;
    while (size < 2 * (straight + 1)) size *= 2;
    std::vector<std::uint64_t>& slots = room.slots;
    slots.assign(size, 0);
    constexpr std::uint64_t placeBits = 0xffffffffULL, hashBits = ~placeBits;
    ArcOffset::Chain& subs = out.subs;
    // At most one a cut and one a piece: grown as they came, the copies
    // were a large part of the cut's memory traffic.
    {
        std::size_t most = 0;
        for (const auto& cuts : splits) most += cuts.size() + 1;
        subs.reserve(subs.size() + most);
        out.twice.reserve(out.twice.size() + most);
    }
    // Each straight one is looked up some behind where it is made, its slot
    // fetched when it is made: looked up at once, each missed the cache.
    // Settled in the order made, they are numbered as they came.
    struct Made {
        Piece piece;
        std::uint64_t hash;
        bool twice;
    };
    const auto settle = [&](const Made& m) {
        if (m.piece.isArc()) {
            subs.push_back(m.piece);
            out.twice.push_back(m.twice);
            return;
        }
        const SubEnds key = endsOf(m.piece);
        std::size_t at = std::size_t(m.hash) & (size - 1);
        for (; slots[at] != 0; at = (at + 1) & (size - 1))
            if ((slots[at] & hashBits) == (m.hash & hashBits) && endsOf(subs[(slots[at] & placeBits) - 1]) == key) {
                out.twice[(slots[at] & placeBits) - 1] = true;
                return;
            }
        subs.push_back(m.piece);
        out.twice.push_back(m.twice);
        slots[at] = (m.hash & hashBits) | std::uint64_t(subs.size());
    };
    constexpr std::size_t behind = 16;
    std::array<Made, behind> pending;
    std::size_t madeSubs = 0;
    const auto add = [&](const Piece& s, bool twice) {
        Made m{s, 0, twice};
        if (!s.isArc()) {
            m.hash = hashOf(endsOf(s));
            __builtin_prefetch(&slots[std::size_t(m.hash) & (size - 1)]);
        }
        Made& slot = pending[madeSubs++ % behind];
        if (madeSubs > behind) settle(slot);
        slot = m;
    };
    std::int64_t looked = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        auto& cuts = splits[i];
        stableSortShort(cuts, [](const auto& a, const auto& b) { return a.first < b.first; });
        cuts.push_back({1.0, p.b});
        // A piece standing for more gives each sub-piece once, marked so,
        // as its copies' alike ones would be made one edge of two pieces.
        const bool twice = !copies.empty() && copies[i] > 1;
        double prevT = 0;
        Vec2 prevP = p.a;
        for (const auto& [t, q] : cuts) {
            if (!(t > prevT + 1e-12)) continue;
            if (p.isArc()) {
                add({prevP, q, p.c, p.r, p.a0 + prevT * p.sweep, (t - prevT) * p.sweep}, twice);
            } else {
                ++looked;
                add(Piece::line(prevP, q), twice);
            }
            prevT = t;
            prevP = q;
        }
    }
    for (std::size_t k = madeSubs > behind ? madeSubs - behind : 0; k < madeSubs; ++k) settle(pending[k % behind]);
    return w.spend(copyCost * looked);
}

// False where there is nothing to trace, the budget ran out or the trace
// was cancelled. On grid, where given, else on the grid over the pieces.
// The cuts of each pair go into now, where given, but for the pieces, and
// those of a pair in was are taken from it.
// A piece given copies (where copies is not empty) stands for that many
// alike, each cut as it is.
bool cutPieces(const ArcOffset::Chain& pieces, const std::atomic<bool>* cancelled, Work& w, CutRoom& room, CutPieces& out,
               const Grid* grid = nullptr, const PairCuts* was = nullptr, PairCuts* now = nullptr,
               const std::vector<std::uint8_t>& copies = {}) {
    auto stop = [&] { return w.exhausted || (cancelled && cancelled->load(std::memory_order_relaxed)); };
    if (pieces.size() < 2) return false;
    Rect2 all = Rect2::empty;
    std::vector<Rect2>& boxes = room.boxes;
    boxes.clear();
    boxes.reserve(pieces.size());
    for (const auto& p : pieces) {
        boxes.push_back(p.bounds());
        all = all.unionWith(boxes.back());
    }
    out.grid = grid ? *grid : Grid::over(all);
    const double eps = out.grid.eps;

    // The boxes grown by the grid: the pairs and the lent cuts look in them.
    std::vector<Rect2>& grown = room.grown;
    grown.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i)
        grown[i] = {boxes[i].minX - eps, boxes[i].minY - eps, boxes[i].maxX + eps, boxes[i].maxY + eps};
    // Each piece's place among those cut before, found by walking both
    // lists in their order. Only a piece the same bit for bit is taken:
    // where either list is out of order, some are missed, and cut again.
    std::vector<std::uint32_t>& wasOf = room.wasOf;
    wasOf.clear();
    if (was && was->eps == eps && !was->pieces.empty()) {
        wasOf.assign(pieces.size(), UINT32_MAX);
        for (std::size_t k = 0, l = 0; k < pieces.size() && l < was->pieces.size();) {
            if (samePiece(pieces[k], was->pieces[l])) wasOf[k++] = std::uint32_t(l++);
            else if (cutOrder(was->pieces[l], pieces[k])) ++l;
            else ++k;
        }
    }
    const Pairs& pairs = room.pairs;
    Splits& splits = room.splits;
    if (!candidatePairs(pieces, grown, cancelled, w, room, was, wasOf) ||
        !cutsOf(pieces, boxes, pairs, eps, cancelled, w, splits, out.cuts, was, room.pairWas, now))
        return false;
    if (now) {
        now->lowerFrom.assign(pieces.size() + 1, 0);
        now->higher.resize(pairs.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) ++now->lowerFrom[pairs[k].first + 1], now->higher[k] = pairs[k].second;
        for (std::size_t i = 0; i < pieces.size(); ++i) now->lowerFrom[i + 1] += now->lowerFrom[i];
    }
    return lentCuts(pieces, boxes, grown, pairs, eps, w, splits) && subPiecesOf(pieces, splits, w, room, out, copies) && !stop();
}

// Whether a piece's whole line or circle keeps out of a box: the box of a
// piece seen as far from a long arc or line is often inside the arc's.
bool apart(const Piece& p, const Rect2& b) {
    const std::array<Vec2, 4> corners{Vec2{b.minX, b.minY}, Vec2{b.maxX, b.minY}, Vec2{b.maxX, b.maxY}, Vec2{b.minX, b.maxY}};
    if (p.isArc()) {
        const double dx = std::max({b.minX - p.c.x, 0.0, p.c.x - b.maxX}), dy = std::max({b.minY - p.c.y, 0.0, p.c.y - b.maxY});
        double farthest = 0;
        for (const Vec2 q : corners) farthest = std::max(farthest, q.distance(p.c));
        return std::hypot(dx, dy) > p.r || farthest < p.r;
    }
    const Vec2 d = p.b - p.a;
    int above = 0, below = 0;
    for (const Vec2 q : corners) {
        const double side = d.cross(q - p.a);
        above += side > 0, below += side < 0;
    }
    return above == 4 || below == 4;
}

// The groups of a first trace to be traced again: those whose faces are
// not a plane's, and in turn every group a piece of which comes within
// reach of a piece of one of those. Each step of a trace joins, cuts or
// orders pieces within the join distance or a few grid cells of one
// another, so groups farther apart than that trace alike alone or
// together, and the others keep their first trace. False where the budget
// ran out.
bool groupsAgain(const CutPieces& cut, const Trace& first, double reach, Work& w, std::vector<bool>& again) {
    if (first.groupWhole.size() == 1) {
        again.assign(1, true);
        return true;
    }
    const ArcOffset::Chain& subs = cut.subs;
    std::vector<std::uint32_t> joined(first.groupWhole.size());
    for (std::size_t i = 0; i < joined.size(); ++i) joined[i] = std::uint32_t(i);
    auto joinedOf = [&](std::uint32_t i) {
        while (joined[i] != i) i = joined[i] = joined[joined[i]];
        return i;
    };
    if (!w.spend(pieceCost / 4 * std::int64_t(subs.size()))) return false;
    std::vector<Rect2> grown(subs.size()), groupBox(joined.size(), Rect2::empty);
    for (std::size_t k = 0; k < subs.size(); ++k) {
        grown[k] = subs[k].bounds().expanded(reach / 2);
        groupBox[first.groupOfSub[k]] = groupBox[first.groupOfSub[k]].unionWith(grown[k]);
    }
    // A sweep from the left, as the pairs are found for the cut: first of
    // the groups' boxes, then of the pieces of the groups whose boxes meet
    // another's. A picture of one group has none.
    const auto sweep = [&](std::vector<std::uint32_t>& order, const std::vector<Rect2>& boxes, auto&& met) {
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return boxes[a].minX < boxes[b].minX; });
        std::vector<ActiveBox> active;
        for (const std::uint32_t i : order) {
            const Rect2& box = boxes[i];
            sweptTo(active, box, [&](const ActiveBox& a) { met(i, a.piece); });
            if (!w.spend(std::int64_t(active.size()) + 1)) return false;
            active.push_back({box.maxX, box.minY, box.maxY, i, false});
        }
        return true;
    };
    std::vector<bool> meets(joined.size(), false);
    std::vector<std::uint32_t> order;
    for (std::uint32_t g = 0; g < joined.size(); ++g)
        if (!groupBox[g].isEmpty()) order.push_back(g);
    if (!sweep(order, groupBox, [&](std::uint32_t a, std::uint32_t b) { meets[a] = meets[b] = true; })) return false;
    order.clear();
    for (std::uint32_t k = 0; k < subs.size(); ++k)
        if (meets[first.groupOfSub[k]]) order.push_back(k);
    const bool swept = sweep(order, grown, [&](std::uint32_t i, std::uint32_t k) {
        if (first.groupOfSub[i] == first.groupOfSub[k]) return;
        if (apart(subs[i], grown[k].expanded(reach / 2)) || apart(subs[k], grown[i].expanded(reach / 2))) return;
        const std::uint32_t a = joinedOf(first.groupOfSub[i]), b = joinedOf(first.groupOfSub[k]);
        if (a != b) joined[std::max(a, b)] = std::min(a, b);
    });
    if (!swept) return false;
    std::vector<bool> notWhole(joined.size(), false);
    for (std::uint32_t g = 0; g < joined.size(); ++g)
        if (!first.groupWhole[g]) notWhole[joinedOf(g)] = true;
    again.assign(joined.size(), false);
    for (std::uint32_t g = 0; g < joined.size(); ++g) again[g] = notWhole[joinedOf(g)];
    return true;
}

// Items filed by the buckets each spans, buckets numbered from 0: the
// items of bucket b are filed[startOf[b] .. startOf[b + 1]). eachBucket(k,
// f) calls f with every bucket of item k, the same both times it is asked.
template <class EachBucket>
void filedByBucket(std::size_t items, std::size_t buckets, EachBucket&& eachBucket, std::vector<std::uint32_t>& startOf,
                   std::vector<std::uint32_t>& filed) {
    startOf.assign(buckets + 1, 0);
    for (std::uint32_t k = 0; k < items; ++k) eachBucket(k, [&](std::size_t b) { ++startOf[b + 1]; });
    for (std::size_t b = 0; b < buckets; ++b) startOf[b + 1] += startOf[b];
    filed.resize(startOf.back());
    std::vector<std::uint32_t> next(startOf.begin(), startOf.end() - 1);
    for (std::uint32_t k = 0; k < items; ++k) eachBucket(k, [&](std::size_t b) { filed[next[b]++] = k; });
}

// Whether two pieces keep more than reach apart but where they share an
// end: no crossing of their carriers lies on both but within a few
// roundings of an end they share, no end of either but a shared one comes
// within reach of the other, and nor does the point where an arc's circle
// comes nearest the other's line or circle, away from a shared end. Two
// lines or arcs come nearest at one of those places or at their ends.
bool apartButAtSharedEnds(const Piece& p, const Piece& q, double reach, double eps) {
    const auto isEndOfQ = [&](Vec2 x) { return x == q.a || x == q.b; };
    std::array<Vec2, 2> sharedEnds;
    int sharedCount = 0;
    for (const Vec2 x : {p.a, p.b})
        if (isEndOfQ(x)) sharedEnds[std::size_t(sharedCount++)] = x;
    const auto nearShared = [&](Vec2 x, double d) {
        for (int k = 0; k < sharedCount; ++k)
            if (x.distance(sharedEnds[std::size_t(k)]) <= d) return true;
        return false;
    };
    const auto onPiece = [](const Piece& s, Vec2 x) {
        const double t = s.parameter(x);
        return t >= -1e-9 && t <= 1 + 1e-9;
    };
    for (const Vec2& x : ArcOffset::carrierCrossings(p, q))
        if (onPiece(p, x) && onPiece(q, x) && !nearShared(x, eps / 8)) return false;
    for (const Vec2 x : {p.a, p.b})
        if (!isEndOfQ(x) && !(q.distance(x) > reach)) return false;
    for (const Vec2 y : {q.a, q.b})
        if (y != p.a && y != p.b && !(p.distance(y) > reach)) return false;
    const auto comesNear = [&](const Piece& arc, const Piece& other) {
        if (!arc.isArc()) return false;
        const Vec2 d = other.isArc() ? other.c - arc.c : Vec2{-(other.b - other.a).y, (other.b - other.a).x};
        // Circles about one centre come nearest at an end of one of them.
        if (!(d.length() > 0)) return false;
        for (const double side : {1.0, -1.0}) {
            const Vec2 z = arc.c + d * (side * arc.r / d.length());
            if (onPiece(arc, z) && !nearShared(z, reach) && !(other.distance(z) > reach)) return true;
        }
        return false;
    };
    return !comesNear(p, q) && !comesNear(q, p);
}

Rect2 boundsOf(const ArcOffset::Chain& pieces) {
    Rect2 all = Rect2::empty;
    for (const auto& p : pieces) all = all.unionWith(p.bounds());
    return all;
}

} // namespace

bool ringsStand(const Trace& first, double reach, double eps, Work& w) {
    const std::size_t groups = first.groupWhole.size();
    if (first.drawn.size() != first.groupOfDrawn.size()) return false;
    std::vector<std::int64_t> ringOf(groups, -1);
    for (std::size_t i = 0; i < first.rings.size(); ++i)
        if (first.rings[i].group < groups) ringOf[first.rings[i].group] = std::int64_t(i);
    // The pieces of the rings of the groups not whole.
    ArcOffset::Chain own;
    for (std::size_t g = 0; g < groups; ++g) {
        if (first.groupWhole[g]) continue;
        if (ringOf[g] < 0) return false;
        const auto& pieces = first.rings[std::size_t(ringOf[g])].pieces;
        own.insert(own.end(), pieces.begin(), pieces.end());
    }
    if (own.empty()) return false;
    // All the looking below is held to a few steps a piece: a drawing it
    // would take longer over is cut again, as before.
    std::int64_t steps = 0;
    const std::int64_t mostSteps = 64 * std::int64_t(first.drawn.size() + own.size()) + 4096;
    // A piece by its ends either way round, its circle and its sweep that
    // way round, which tells the two arcs of a circle between two points
    // apart; -0 as 0.
    using PieceKey = std::array<double, 8>;
    const auto keyOf = [](const Piece& p) {
        const bool ab = std::tie(p.a.x, p.a.y) < std::tie(p.b.x, p.b.y);
        const Vec2 lo = ab ? p.a : p.b, hi = ab ? p.b : p.a;
        const bool arc = p.isArc();
        return PieceKey{lo.x + 0.0, lo.y + 0.0, hi.x + 0.0, hi.y + 0.0, p.r, arc ? p.c.x + 0.0 : 0.0, arc ? p.c.y + 0.0 : 0.0,
                        arc ? (ab ? p.sweep : -p.sweep) + 0.0 : 0.0};
    };
    std::vector<PieceKey> ownKeys;
    std::vector<std::pair<double, double>> ringVertices;
    for (const Piece& p : own) ownKeys.push_back(keyOf(p)), ringVertices.push_back({p.a.x + 0.0, p.a.y + 0.0});
    std::sort(ownKeys.begin(), ownKeys.end());
    std::sort(ringVertices.begin(), ringVertices.end());
    // A ring is walked end to end, so its vertices are its pieces' starts:
    // one met twice is a ring touching itself, which may hold a part of
    // itself twice.
    if (std::adjacent_find(ringVertices.begin(), ringVertices.end()) != ringVertices.end()) return false;
    const auto onRing = [&](Vec2 x) { return std::binary_search(ringVertices.begin(), ringVertices.end(), std::pair{x.x + 0.0, x.y + 0.0}); };

    // The rings' pieces, grown by reach, filed by the cells of a grid over them.
    Rect2 box = Rect2::empty;
    std::vector<Rect2> ownBoxes;
    for (const Piece& p : own) ownBoxes.push_back(p.bounds().expanded(reach)), box = box.unionWith(ownBoxes.back());
    if (!std::isfinite(box.width()) || !std::isfinite(box.height())) return false;
    // About as many cells as pieces, so a piece spans a few.
    const double across = std::clamp(2 * std::sqrt(double(own.size())), 4.0, 1024.0);
    const double cell = std::max({box.width() / across, box.height() / across, reach, 1e-12});
    const std::int64_t nx = std::int64_t(box.width() / cell) + 1, ny = std::int64_t(box.height() / cell) + 1;
    const auto column = [&](double x) { return std::clamp(std::int64_t(std::floor((x - box.minX) / cell)), std::int64_t(0), nx - 1); };
    const auto row = [&](double y) { return std::clamp(std::int64_t(std::floor((y - box.minY) / cell)), std::int64_t(0), ny - 1); };
    const auto cellsOf = [&](const Rect2& b) { return (column(b.maxX) - column(b.minX) + 1) * (row(b.maxY) - row(b.minY) + 1); };
    for (const Rect2& b : ownBoxes) steps += cellsOf(b);
    if (steps > mostSteps) return false;
    std::vector<std::uint32_t> startOf, filed;
    filedByBucket(
        own.size(), std::size_t(nx * ny),
        [&](std::uint32_t k, auto&& in) {
            for (std::int64_t i = column(ownBoxes[k].minX); i <= column(ownBoxes[k].maxX); ++i)
                for (std::int64_t j = row(ownBoxes[k].minY); j <= row(ownBoxes[k].maxY); ++j) in(std::size_t(i * ny + j));
        },
        startOf, filed);

    // Each ring in chords within a quarter of reach of it, filed by bands
    // of its height: a point farther than reach from the ring is inside it
    // where the chords right of it are odd in number.
    struct Chords {
        std::vector<std::pair<Vec2, Vec2>> chords;
        double minY = 0, band = 1;
        std::vector<std::uint32_t> startOf, filed;
    };
    std::vector<Chords> chordsOf(first.rings.size());
    for (std::size_t g = 0; g < groups; ++g) {
        if (first.groupWhole[g]) continue;
        Chords& c = chordsOf[std::size_t(ringOf[g])];
        for (const Piece& p : first.rings[std::size_t(ringOf[g])].pieces) {
            std::int64_t n = 1;
            if (p.isArc()) {
                const double within = reach / 4;
                const double step = within >= p.r ? bndPi : 2 * std::acos(1 - within / p.r);
                const double count = std::ceil(std::fabs(p.sweep) / std::max(step, 1e-9));
                if (!(count < double(mostSteps))) return false;
                n = std::max<std::int64_t>(1, std::int64_t(count));
            }
            steps += n;
            if (steps > mostSteps) return false;
            Vec2 from = p.a;
            for (std::int64_t k = 1; k <= n; ++k) {
                const Vec2 to = k == n ? p.b : p.pointAt(double(k) / double(n));
                c.chords.push_back({from, to});
                from = to;
            }
        }
        double lo = INFINITY, hi = -INFINITY;
        for (const auto& [a, b] : c.chords) lo = std::min({lo, a.y, b.y}), hi = std::max({hi, a.y, b.y});
        const std::size_t bands = std::max<std::size_t>(1, std::size_t(std::sqrt(double(c.chords.size()))));
        c.minY = lo, c.band = std::max((hi - lo) / double(bands), 1e-12);
        const auto bandOf = [&](double y) { return std::size_t(std::clamp((y - c.minY) / c.band, 0.0, double(bands - 1))); };
        filedByBucket(
            c.chords.size(), bands,
            [&](std::uint32_t k, auto&& in) {
                const auto& [a, b] = c.chords[k];
                for (std::size_t s = bandOf(std::min(a.y, b.y)); s <= bandOf(std::max(a.y, b.y)); ++s) in(s);
            },
            c.startOf, c.filed);
    }
    // The chords right of a point, a chord's lower end counted and not its upper.
    const auto inside = [&](const Chords& c, Vec2 x) {
        if (!(x.y >= c.minY) || c.startOf.size() < 2) return false;
        const std::size_t bands = c.startOf.size() - 1;
        const std::size_t s = std::size_t(std::min((x.y - c.minY) / c.band, double(bands - 1)));
        steps += c.startOf[s + 1] - c.startOf[s];
        bool in = false;
        for (std::uint32_t j = c.startOf[s]; j < c.startOf[s + 1]; ++j) {
            const auto& [a, b] = c.chords[c.filed[j]];
            if ((a.y > x.y) == (b.y > x.y)) continue;
            if (a.x + (x.y - a.y) / (b.y - a.y) * (b.x - a.x) > x.x) in = !in;
        }
        return in;
    };

    std::vector<std::uint32_t> seen(own.size(), 0);
    std::uint32_t stamp = 0;
    for (std::size_t k = 0; k < first.drawn.size(); ++k) {
        const Piece& e = first.drawn[k];
        const std::uint32_t group = first.groupOfDrawn[k];
        const bool held = group < groups && !first.groupWhole[group];
        const Rect2 near = e.bounds().expanded(reach);
        const PieceKey eKey = keyOf(e);
        const bool self = std::binary_search(ownKeys.begin(), ownKeys.end(), eKey);
        // Where the edge lies, told by an end off every ring, else by its middle.
        const bool fromA = !onRing(e.a), fromB = !fromA && !onRing(e.b);
        const Vec2 point = fromA ? e.a : fromB ? e.b : e.pointAt(0.5);
        double nearest = INFINITY;
        ++stamp;
        if (near.intersects(box)) {
            steps += cellsOf(near);
            if (steps > mostSteps) return false;
            for (std::int64_t i = column(near.minX); i <= column(near.maxX); ++i)
                for (std::int64_t j = row(near.minY); j <= row(near.maxY); ++j)
                    for (std::uint32_t f = startOf[std::size_t(i * ny + j)]; f < startOf[std::size_t(i * ny + j) + 1]; ++f) {
                        const std::uint32_t m = filed[f];
                        if (seen[m] == stamp) continue;
                        seen[m] = stamp;
                        if (!ownBoxes[m].intersects(near)) continue;
                        const Piece& r = own[m];
                        ++steps;
                        if (self && eKey == keyOf(r)) continue;
                        if (!apartButAtSharedEnds(e, r, reach, eps)) return false;
                        // An end off every ring was kept beyond reach of it just now.
                        if (held && !fromA && !fromB) nearest = std::min(nearest, r.distance(point));
                    }
        }
        if (steps > mostSteps) return false;
        if (!held || self) continue;
        if (!(nearest > reach) || !inside(chordsOf[std::size_t(ringOf[group])], point)) return false;
    }
    return w.spend(steps * 4 + pieceCost / 4 * std::int64_t(first.drawn.size()));
}

namespace {

bool stoppedOrCancelled(const Work& w, const std::atomic<bool>* cancelled) {
    return w.exhausted || (cancelled && cancelled->load(std::memory_order_relaxed));
}

// Pieces, extremes and clean-up: each curve's pieces, arcs split where they
// turn through an axis, those too short or not finite dropped, chords
// crossing on one circle joined and repeats kept once. None where the budget
// ran out or the trace was cancelled.
std::optional<ArcOffset::Chain> cleanPieces(const std::vector<PathCurve>& curves, double tolerance, const std::atomic<bool>* cancelled,
                                            Work& w) {
    ArcOffset::Chain pieces, ofCurve, split;
    for (const auto& c : curves) {
        const std::size_t before = pieces.size();
        // A cubic's arcs keep within half the distance a loose end is joined
        // to a piece from: a contour carried exactly onto a cubic edge lay
        // 1.15 um off its arcs fitted within 2 um, and met nothing.
        curvePieces(c, std::min(tolerance, w.alike / 2), ofCurve);
        for (const auto& p : ofCurve) {
            // A line is its own split, and most pieces are lines.
            if (!p.isArc()) {
                if (finitePiece(p) && p.length() >= 1e-9) pieces.push_back(p);
                continue;
            }
            split.clear();
            if (nearlyStraight(p)) {
                if (!finitePiece(Piece::line(p.a, p.b))) continue;
                straightPieces(p, tolerance / 8, split);
            } else {
                if (!finitePiece(p)) continue;
                extremeSplit(p, split);
            }
            for (const auto& q : split)
                if (q.length() >= 1e-9) pieces.push_back(q);
        }
        // Charged as they arrive, for what keeping, boxing and cutting them
        // costs after: a piece also holds about 400 bytes of scratch by the end.
        if (!w.spend(pieceCost * std::int64_t(pieces.size() - before) + 1) || stoppedOrCancelled(w, cancelled)) return std::nullopt;
    }
    Rect2 arrived = Rect2::empty;
    for (const auto& p : pieces) arrived = arrived.unionWith(p.bounds());
    // Half the vertex grid below: copies are dropped only, so it is no coarser here.
    const double endsAlike = arrived.isEmpty() ? 0 : Grid::over(arrived).eps / 2;
    chordsOfOneCircleJoined(pieces, w.alike, w);
    return withoutRepeats(pieces, w.alike, endsAlike);
}

// The outlines a trace done again would replace: those holding most, their
// area, whether all their groups' faces are a plane's, and whether a trace
// done again ran out of budget.
struct Best {
    std::vector<PathCurve> out;
    double area = 0;
    bool whole = false;
    bool ranOut = false;
    // A trace's, where its faces are a plane's or it holds more.
    void take(Trace& t) {
        whole = t.whole;
        if (t.whole || t.area > area) out = std::move(t.outlines), area = t.area;
    }
};

// Which of the first trace's groups are traced again: those that are not
// whole, and those they may meet, with the cut pieces of those groups; the
// others' rings are kept as the first trace walked them.
struct Again {
    std::vector<bool> group;
    bool everything = false;
    bool ranOut = false;
    std::vector<Ring> kept;
    CutPieces part;
};

Again groupsTracedAgain(const CutPieces& cut, Trace& first, Work& w) {
    Again a;
    {
        Work finding = w;
        a.ranOut = !groupsAgain(cut, first, 2 * (w.alike + 4 * cut.grid.eps), finding, a.group);
        w.spent = std::min(finding.spent, w.budget);
    }
    a.everything = std::find(a.group.begin(), a.group.end(), false) == a.group.end();
    if (a.ranOut || a.everything) return a;
    for (auto& r : first.rings)
        if (!a.group[r.group]) a.kept.push_back(std::move(r));
    a.part.grid = cut.grid;
    for (std::size_t k = 0; k < cut.subs.size(); ++k)
        if (a.group[first.groupOfSub[k]]) a.part.subs.push_back(cut.subs[k]), a.part.twice.push_back(cut.twice[k]);
    a.part.cuts = cut.cuts * a.part.subs.size() / cut.subs.size();
    return a;
}

// A trace of the groups again, with the rings kept: its outlines and area
// are then the whole picture's. False where the budget ran out.
bool withKept(Trace& t, const std::vector<Ring>& kept, const Grid& grid, Work& spending) {
    if (kept.empty()) return true;
    std::vector<Ring> rings;
    rings.reserve(kept.size() + t.rings.size());
    std::merge(kept.begin(), kept.end(), t.rings.begin(), t.rings.end(), std::back_inserter(rings),
               [](const Ring& a, const Ring& b) { return std::tie(a.from.x, a.from.y) < std::tie(b.from.x, b.from.y); });
    return outlinesOf(rings, grid, spending, t);
}

// An edge standing for two pieces is drawn twice; the copies, next to one
// another in the cut's order, are cut alike, so each is cut once and its
// sub-pieces marked as standing for two: the copies of each, or none where
// every piece is drawn once. A gear seen from the top, its tip circle drawn
// at many depths, drew 29,326 edges of which 18,298 differ, and a shock
// absorber's body 126,489 of which 64,991: each pair with a copy in it was
// cut two or four times over.
std::vector<std::uint8_t> withoutCopies(ArcOffset::Chain& sorted) {
    std::vector<std::uint8_t> copies;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < sorted.size();) {
        std::size_t to = k + 1;
        while (to < sorted.size() && to - k < 255 && samePiece(sorted[to], sorted[k])) ++to;
        sorted[kept++] = sorted[k];
        copies.push_back(std::uint8_t(to - k));
        k = to;
    }
    // At least two to cut, as the copies were.
    if (kept < 2 && sorted.size() >= 2) return {};
    sorted.resize(kept);
    if (std::all_of(copies.begin(), copies.end(), [](std::uint8_t c) { return c == 1; })) copies.clear();
    return copies;
}

// Rounds of cutting again. A piece drawn again through its snapped ends may
// cross pieces it did not cross: an arc 0.2 um beside a line for
// millimetres, pulled onto the line's end a grid cell off it, crossed the
// line 0.23 mm on without a vertex there, and a wedge's outline from the
// top held 0.002 of its 12,126 mm2. The first trace's edges, as drawn, are
// then cut again, on the grid over all of them, and those of that trace, a
// few times: fourteen copies of one circle, each sampled in chords of its
// own, needed two. This is done before the other groupings: on a shock
// absorber's assembly and its body, whose pictures are one group each, it
// is what made the faces a plane's, and the groupings tried first traced
// all of it twice for nothing. The edges are cut in one order, whatever
// order the trace drew them in, so edges drawn again as they were are cut
// as before, and the rounds stop.
Best cutAgain(Best best, const Trace& first, const Again& again, CutRoom& room, double tolerance, const std::atomic<bool>* cancelled,
              Work& w) {
    if (best.whole || best.ranOut) return best;
    ArcOffset::Chain drawn;
    Rect2 keptDrawn = Rect2::empty;
    for (std::size_t k = 0; k < first.drawn.size(); ++k) {
        if (again.everything || again.group[first.groupOfDrawn[k]]) drawn.push_back(first.drawn[k]);
        else keptDrawn = keptDrawn.unionWith(first.drawn[k].bounds());
    }
    const auto alike = [](const Piece& p, const Piece& q) {
        return p.a == q.a && p.b == q.b && p.r == q.r && p.c == q.c && p.a0 == q.a0 && p.sweep == q.sweep;
    };
    sortInCutOrder(drawn);
    std::vector<std::uint8_t> copies = withoutCopies(drawn);
    // What each round's pairs cut, for the next.
    PairCuts cutBefore, cutNow;
    // Each round's cut on the room of the one before, emptied.
    CutPieces recut;
    for (int round = 0; round < 3 && !best.whole && !best.ranOut && !stoppedOrCancelled(w, cancelled); ++round) {
        Work spending = w;
        recut.subs.clear(), recut.twice.clear(), recut.cuts = 0;
        ArcOffset::Chain redrawn;
        const Grid grid = Grid::over(keptDrawn.unionWith(boundsOf(drawn)));
        const bool cut = cutPieces(drawn, cancelled, spending, room, recut, &grid, &cutBefore, &cutNow, copies);
        std::swap(cutBefore, cutNow);
        if (cut) {
            CutEnds recutEnds;
            Trace t = traced(recut, recutEnds, Grouping::withinCell, tolerance, cancelled, spending, KeepDrawn::unlessWhole);
            if (!spending.exhausted && withKept(t, again.kept, grid, spending)) best.take(t);
            redrawn = std::move(t.drawn);
        }
        w.spent = std::min(spending.spent, w.budget);
        if (spending.exhausted) {
            best.ranOut = true;
            break;
        }
        if (!cut || best.whole) break;
        sortInCutOrder(redrawn);
        const std::vector<std::uint8_t> copiesBefore = std::move(copies);
        copies = withoutCopies(redrawn);
        if (copies == copiesBefore && std::equal(redrawn.begin(), redrawn.end(), drawn.begin(), drawn.end(), alike)) break;
        cutBefore.pieces = std::move(drawn);
        drawn = std::move(redrawn);
    }
    return best;
}

// Groupings tried again. Pieces within the grid of one another may be
// ordered wrongly at a vertex, and the walk then leaves part of its group
// out: a knot of arcs 0.15 um across, split into two vertices, turned a
// region's outline into a sliver at the knot. Such a trace is done again
// with vertices two cells wide, and then with each end joined to the
// nearest vertex made before it (tiny circles strung along a long arc's
// end), and the first whose faces are a plane's is kept, or if none, the
// one holding most. Not at first: ends moved two cells bend a long arc
// drawn again through them past its curve. It takes the first trace's
// cuts: found again, they tripled a Raspberry Pi mount's work.
Best regrouped(Best best, const CutPieces& cut, CutEnds& ends, const Again& again, double tolerance, const std::atomic<bool>* cancelled,
               Work& w) {
    CutEnds partEnds;
    for (const Grouping grouping : {Grouping::twoCells, Grouping::nearestEarlier}) {
        if (best.whole || best.ranOut || stoppedOrCancelled(w, cancelled)) break;
        Work spending = w;
        Trace t = traced(again.everything ? cut : again.part, again.everything ? ends : partEnds, grouping, tolerance, cancelled,
                         spending, KeepDrawn::no);
        if (!spending.exhausted && !t.asFirst) withKept(t, again.kept, cut.grid, spending);
        w.spent = std::min(spending.spent, w.budget);
        if (spending.exhausted) {
            best.ranOut = true;
            break;
        }
        // The vertices of a grouping traced before: that trace again.
        if (!t.asFirst) best.take(t);
    }
    return best;
}

} // namespace

std::vector<PathCurve> outerBoundaries(const std::vector<PathCurve>& curves, double tolerance,
                                       const std::atomic<bool>* cancelled, Work* work) {
    Work own;
    Work& w = work ? *work : own;
    CutPieces cut;
    CutRoom room;
    {
        std::optional<ArcOffset::Chain> pieces = cleanPieces(curves, tolerance, cancelled, w);
        if (!pieces || !cutPieces(*pieces, cancelled, w, room, cut)) return {};
    }
    // The pieces as they came and the room they were cut in but for each
    // piece's cuts are given back before the trace, whose tables take their
    // pages: held through it, they were fetched from the system afresh for
    // every view. Rounds of cutting again, where a trace needs them, make
    // the room again; the cuts, one list a piece, are kept for them.
    {
        Splits cuts = std::move(room.splits);
        room = {};
        room.splits = std::move(cuts);
    }
    CutEnds ends;
    Trace first = traced(cut, ends, Grouping::withinCell, tolerance, cancelled, w, KeepDrawn::unlessWhole);
    Best best{std::move(first.outlines), first.area, first.whole};
    if (stoppedOrCancelled(w, cancelled)) return {};
    if (best.whole) return std::move(best.out);
    // Rounds of cutting again are not needed where no edge comes near the
    // rings of the groups not whole: where they would be, what was looked
    // at is not charged, as it was not looked at before.
    {
        Work looking = w;
        if (ringsStand(first, 2 * (w.alike + 4 * cut.grid.eps), cut.grid.eps, looking)) {
            w.spent = looking.spent;
            return std::move(best.out);
        }
    }
    // A trace done again spends what the first left: where it runs out, the
    // first one's outlines stand (files of many groups, a few of them not a
    // plane's, would otherwise lose an outline they had), and the import
    // says the outline may leave parts out.
    const Again again = groupsTracedAgain(cut, first, w);
    best.ranOut = again.ranOut;
    best = cutAgain(std::move(best), first, again, room, tolerance, cancelled, w);
    best = regrouped(std::move(best), cut, ends, again, tolerance, cancelled, w);
    if (best.ranOut) w.partial = true;
    if (stoppedOrCancelled(w, cancelled)) return {};
    return std::move(best.out);
}

} // namespace quarn::STEPSilhouette

