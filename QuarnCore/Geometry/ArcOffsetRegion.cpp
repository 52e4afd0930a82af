#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/PointList.h"

namespace quarn::ArcOffset {

namespace {

// Crossings within this share of a piece's ends count as touching its neighbours.
constexpr double endParameter = 1e-9;
// Remnants smaller than a 0.025 mm square are dropped from a region offset.
constexpr double minOutlineArea = 0.025 * 0.025;

// Even-odd inside test over many rings at once. A point lies in an odd number of
// rings exactly when the crossings of its ray with all their edges are odd, so
// every edge goes into horizontal bands and a query tests only its band. Each
// edge is tested as `points::contains` tests it, so the answers agree exactly.
class RingParity {
public:
    explicit RingParity(const std::vector<std::vector<Vec2>>& rings) {
        Rect2 all = Rect2::empty;
        std::size_t edgeCount = 0;
        double edgeHeights = 0;
        for (const auto& ring : rings) {
            const std::size_t n = ring.size();
            if (n < 3) continue;
            all = all.unionWith(points::bounds(ring));
            edgeCount += n;
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) edgeHeights += std::abs(ring[i].y - ring[j].y);
        }
        if (edgeCount == 0) return;
        y0_ = all.minY;
        // Bands about as high as an average edge: each edge lands in a few bands and
        // each band holds a few edges.
        const double span = all.maxY - all.minY;
        const double meanHeight = edgeHeights / static_cast<double>(edgeCount);
        double bands = meanHeight > 0 ? span / meanHeight : 1;
        if (!(bands >= 1)) bands = 1; // also for spans beyond the doubles
        bands = std::min(bands, static_cast<double>(std::min<std::size_t>(edgeCount, 1 << 20)));
        bandCount_ = static_cast<std::size_t>(bands);
        bandHeight_ = span > 0 ? span / static_cast<double>(bandCount_) : 1;
        bands_.resize(bandCount_);
        for (const auto& ring : rings) {
            const std::size_t n = ring.size();
            if (n < 3) continue;
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                const Vec2 pi = ring[i], pj = ring[j];
                if (pi.y == pj.y) continue; // never straddles
                const std::size_t lo = band(std::min(pi.y, pj.y)), hi = band(std::max(pi.y, pj.y));
                for (std::size_t b = lo; b <= hi; ++b) bands_[b].push_back({pi, pj});
            }
        }
    }

    bool inside(Vec2 p) const {
        if (bands_.empty() || !(std::isfinite(p.y))) return false;
        bool odd = false;
        for (const auto& [pi, pj] : bands_[band(p.y)])
            if ((p.y < pi.y) != (p.y < pj.y) && p.x < pi.x + (pj.x - pi.x) * (p.y - pi.y) / (pj.y - pi.y)) odd = !odd;
        return odd;
    }

private:
    std::size_t band(double y) const {
        const double f = std::floor((y - y0_) / bandHeight_);
        if (!(f > 0)) return 0;
        if (f >= static_cast<double>(bandCount_ - 1)) return bandCount_ - 1;
        return static_cast<std::size_t>(f);
    }

    double y0_ = 0;
    double bandHeight_ = 1;
    std::size_t bandCount_ = 0;
    std::vector<std::vector<std::pair<Vec2, Vec2>>> bands_;
};

// Points of a chain for the inside test, each arc within sagitta s.
std::vector<Vec2> insideRing(const Chain& chain, double s) {
    std::vector<Vec2> ring;
    for (const Piece& p : chain) {
        if (!p.isArc()) {
            ring.push_back(p.a);
            continue;
        }
        double step = std::numbers::pi / 4;
        if (p.r > s) step = std::max(2 * std::acos(std::max(1 - s / p.r, -1.0)), 0.001);
        const double steps = std::ceil(std::abs(p.sweep) / step);
        const int n = steps >= 1 ? static_cast<int>(steps) : 1;
        for (int k = 0; k < n; ++k) ring.push_back(p.pointAt(static_cast<double>(k) / n));
    }
    return ring;
}

std::vector<Vec2> samplePolygon(const Chain& chain) {
    std::vector<Vec2> out;
    out.reserve(chain.size() * 4);
    for (const Piece& p : chain)
        for (double t : {0.0, 0.25, 0.5, 0.75}) out.push_back(p.pointAt(t));
    return out;
}

// Which chains run the wrong way for their nesting depth: an even number of
// other chains around the first point means an outer boundary, which must run
// counter-clockwise; an odd number a hole, clockwise. Chains are found through
// horizontal bands of their sample polygons' bounds, not by testing every pair.
std::vector<bool> nestingFlips(const std::vector<Chain>& chains) {
    const std::size_t n = chains.size();
    std::vector<std::vector<Vec2>> samples;
    std::vector<Rect2> boxes;
    samples.reserve(n);
    boxes.reserve(n);
    Rect2 all = Rect2::empty;
    double heights = 0;
    for (const Chain& chain : chains) {
        samples.push_back(samplePolygon(chain));
        boxes.push_back(points::bounds(samples.back()));
        all = all.unionWith(boxes.back());
        heights += boxes.back().height();
    }
    const double span = all.maxY - all.minY;
    const double meanHeight = heights / static_cast<double>(n);
    double bandTarget = meanHeight > 0 && span > 0 ? span / meanHeight : 1;
    if (!(bandTarget >= 1)) bandTarget = 1; // also for spans beyond the doubles
    const auto bandCount = static_cast<std::size_t>(std::min(bandTarget, static_cast<double>(n)));
    const double bandHeight = span > 0 ? span / static_cast<double>(bandCount) : 1;
    const auto band = [&](double y) -> std::size_t {
        const double f = std::floor((y - all.minY) / bandHeight);
        if (!(f > 0)) return 0;
        if (f >= static_cast<double>(bandCount - 1)) return bandCount - 1;
        return static_cast<std::size_t>(f);
    };
    std::vector<std::vector<std::uint32_t>> bands(bandCount);
    for (std::uint32_t k = 0; k < n; ++k)
        for (std::size_t b = band(boxes[k].minY), last = band(boxes[k].maxY); b <= last; ++b) bands[b].push_back(k);

    std::vector<bool> flip(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = chains[i].front().a;
        int count = 0;
        for (std::uint32_t k : bands[band(p.y)]) {
            if (k == i) continue;
            const Rect2& b = boxes[k];
            // Outside the y range no edge straddles the ray; beyond maxX (with room
            // for rounding of the crossing) no crossing lies to the right; short of
            // minX every straddling edge crosses, and a closed ring has an even
            // number of those.
            const double room = 1e-9 * (1 + std::abs(b.maxX) + std::abs(b.minX));
            if (p.y < b.minY || p.y >= b.maxY || p.x > b.maxX + room || p.x < b.minX - room) continue;
            if (points::contains(samples[k], p)) ++count;
        }
        const double area = points::signedArea(samples[i]);
        flip[i] = count % 2 == 1 ? area > 0 : !(area > 0);
    }
    return flip;
}

bool finiteCurve(const PathCurve& c) {
    const auto ok = [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
    if (!ok(c.start)) return false;
    for (const PathSegment& s : c.segments) {
        if (!ok(s.to)) return false;
        if (s.isCubic() && (!ok(s.c1) || !ok(s.c2))) return false;
    }
    return true;
}

struct Cut {
    double t;
    Vec2 point;
};

struct Slice {
    Piece piece;
    bool startsSlice = false;
};

Piece slice(const Piece& p, double t0, double t1, Vec2 from, Vec2 to) {
    if (!p.isArc()) return Piece::line(from, to);
    return {from, to, p.c, p.r, p.a0 + t0 * p.sweep, (t1 - t0) * p.sweep};
}

// Joins open stretches end to start. Each step takes the first remaining stretch
// in list order whose start lies within the tolerance; a grid over the starts
// finds it without scanning every stretch.
class Stitcher {
public:
    Stitcher(std::vector<Chain> open, double tolerance) : open_(std::move(open)), tol_(tolerance) {
        cell_ = std::max(tolerance, 1e-9) * 4;
        removed_.assign(open_.size(), false);
        for (std::uint32_t i = 0; i < open_.size(); ++i) grid_[cellOf(open_[i].front().a)].push_back(i);
    }

    // Finished outlines in the order they closed, or nothing when some stretch
    // finds no continuation or the appends exceed the bound.
    std::optional<std::vector<Chain>> run(std::size_t maxAppends) {
        std::vector<Chain> done;
        std::size_t appends = 0;
        std::size_t last = open_.size();
        while (true) {
            while (last > 0 && removed_[last - 1]) --last;
            if (last == 0) break;
            const std::size_t ci = last - 1;
            removed_[ci] = true;
            Chain cur = std::move(open_[ci]);
            while (true) {
                const Vec2 end = cur.back().b;
                if (end.distance(cur.front().a) <= tol_) break;
                const std::optional<std::uint32_t> next = firstStartingAt(end);
                if (!next) return std::nullopt;
                if (++appends > maxAppends) return std::nullopt;
                removed_[*next] = true;
                cur.insert(cur.end(), open_[*next].begin(), open_[*next].end());
            }
            done.push_back(std::move(cur));
        }
        return done;
    }

private:
    std::pair<std::int64_t, std::int64_t> cellOf(Vec2 p) const {
        const auto clampIndex = [](double f) {
            if (!(f > -4e15)) return std::int64_t(-4e15);
            if (!(f < 4e15)) return std::int64_t(4e15);
            return static_cast<std::int64_t>(f);
        };
        return {clampIndex(std::floor(p.x / cell_)), clampIndex(std::floor(p.y / cell_))};
    }

    std::optional<std::uint32_t> firstStartingAt(Vec2 end) const {
        const auto [ci, cj] = cellOf(end);
        std::optional<std::uint32_t> best;
        for (std::int64_t i = ci - 1; i <= ci + 1; ++i)
            for (std::int64_t j = cj - 1; j <= cj + 1; ++j) {
                const auto it = grid_.find({i, j});
                if (it == grid_.end()) continue;
                for (std::uint32_t k : it->second) {
                    if (removed_[k] || (best && k >= *best)) continue;
                    if (open_[k].front().a.distance(end) <= tol_) best = k;
                }
            }
        return best;
    }

    struct PairHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const noexcept {
            return (static_cast<std::size_t>(p.first) * 0x9e3779b97f4a7c15ULL) ^ static_cast<std::size_t>(p.second);
        }
    };

    std::vector<Chain> open_;
    std::vector<bool> removed_;
    double tol_;
    double cell_ = 1;
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::uint32_t>, PairHash> grid_;
};

} // namespace

CleanupResult cleanup(const std::vector<Chain>& raw, double distance, const PieceIndex& original, double eps,
                      bool keepInside, const std::function<bool(Vec2)>& insides) {
    std::vector<Piece> all;
    std::vector<std::uint32_t> chainStart;
    for (const Chain& chain : raw) {
        chainStart.push_back(static_cast<std::uint32_t>(all.size()));
        all.insert(all.end(), chain.begin(), chain.end());
    }
    if (all.empty()) return {};
    std::vector<std::uint32_t> successor(all.size());
    for (std::size_t c = 0; c < raw.size(); ++c) {
        const std::uint32_t first = chainStart[c], n = static_cast<std::uint32_t>(raw[c].size());
        for (std::uint32_t k = 0; k < n; ++k) successor[first + k] = first + (k + 1) % n;
    }

    const PieceIndex index(std::move(all), original.cell());
    const std::vector<Piece>& pieces = index.pieces();
    const double jointTolerance = (1 + distance) * 1e-7;

    // Crossings of every pair once.
    std::vector<std::vector<Cut>> cuts(pieces.size());
    std::unordered_set<Key> touches;
    PieceIndex::Seen seen;
    for (std::uint32_t i = 0; i < pieces.size(); ++i) {
        const Piece& pi = pieces[i];
        index.forEachCandidate(index.bounds(i), seen, [&](std::uint32_t n) {
            if (n <= i) return;
            std::optional<Vec2> joint;
            if (successor[i] == n) joint = pi.b;
            else if (successor[n] == i) joint = pi.a;
            for (const Intersection& x : crossings(pi, index.bounds(i), pieces[n], index.bounds(n))) {
                if (joint && x.point.distance(*joint) <= jointTolerance) continue;
                if (x.t1 > endParameter && x.t1 < 1 - endParameter) cuts[i].push_back({x.t1, x.point});
                if (x.t2 > endParameter && x.t2 < 1 - endParameter) cuts[n].push_back({x.t2, x.point});
                if (x.t1 <= endParameter || x.t1 >= 1 - endParameter || x.t2 <= endParameter ||
                    x.t2 >= 1 - endParameter)
                    touches.insert(Key(x.point));
            }
        });
    }

    const double far = distance - eps;
    const auto valid = [&](const Chain& stretch) -> std::optional<bool> {
        if (stretch.empty()) return false;
        bool anyFar = false, anyNear = false;
        for (const Piece& p : stretch) {
            const bool isFar = original.distance({p.pointAt(0.5), p.pointAt(0.25), p.pointAt(0.75)}, far);
            (isFar ? anyFar : anyNear) = true;
            if (anyFar && anyNear) return std::nullopt;
        }
        if (anyNear) return false;
        return insides(stretch.front().pointAt(0.5)) == keepInside;
    };

    CleanupResult result;
    std::vector<Chain> open;
    for (std::size_t c = 0; c < raw.size(); ++c) {
        std::vector<Slice> slices;
        for (std::uint32_t k = 0; k < raw[c].size(); ++k) {
            const std::uint32_t idx = chainStart[c] + k;
            const Piece& p = pieces[idx];
            std::vector<Cut>& pc = cuts[idx];
            if (pc.size() > 1)
                std::stable_sort(pc.begin(), pc.end(), [](const Cut& x, const Cut& y) { return x.t < y.t; });
            double prevT = 0;
            Vec2 prevPoint = p.a;
            bool flagged = touches.count(Key(p.a)) > 0;
            for (const Cut& cut : pc) {
                if (cut.t <= prevT + 1e-12) continue;
                slices.push_back({slice(p, prevT, cut.t, prevPoint, cut.point), flagged});
                prevT = cut.t;
                prevPoint = cut.point;
                flagged = true;
            }
            slices.push_back({slice(p, prevT, 1, prevPoint, p.b), flagged});
        }
        const auto firstFlag =
            std::find_if(slices.begin(), slices.end(), [](const Slice& s) { return s.startsSlice; });
        if (firstFlag == slices.end()) {
            Chain whole;
            whole.reserve(slices.size());
            for (const Slice& s : slices) whole.push_back(s.piece);
            const std::optional<bool> keep = valid(whole);
            if (!keep) return {{}, Failure::mixedStretch};
            if (*keep) result.chains.push_back(std::move(whole));
            continue;
        }
        const std::size_t start = static_cast<std::size_t>(firstFlag - slices.begin());
        Chain stretch;
        const auto finish = [&]() -> bool {
            if (stretch.empty()) return true;
            const std::optional<bool> keep = valid(stretch);
            if (!keep) return false;
            if (*keep) open.push_back(std::move(stretch));
            stretch.clear();
            return true;
        };
        for (std::size_t s = 0; s < slices.size(); ++s) {
            const Slice& sl = slices[(start + s) % slices.size()];
            if (sl.startsSlice && !finish()) return {{}, Failure::mixedStretch};
            stretch.push_back(sl.piece);
        }
        if (!finish()) return {{}, Failure::mixedStretch};
    }

    Stitcher stitcher(std::move(open), jointTolerance);
    std::optional<std::vector<Chain>> stitched = stitcher.run(pieces.size() + 2);
    if (!stitched) return {{}, Failure::unclosed};
    for (Chain& c : *stitched) result.chains.push_back(std::move(c));
    return result;
}

namespace {

// Whether two input pieces meet anywhere but at the joint of neighbours in one
// chain: outlines that cross, touch or overlap, or one that crosses itself.
bool inputMeets(const std::vector<Chain>& chains, const PieceIndex& index, double tolerance) {
    const std::vector<Piece>& pieces = index.pieces();
    std::vector<std::uint32_t> successor(pieces.size());
    std::uint32_t first = 0;
    for (const Chain& chain : chains) {
        const auto n = static_cast<std::uint32_t>(chain.size());
        for (std::uint32_t k = 0; k < n; ++k) successor[first + k] = first + (k + 1) % n;
        first += n;
    }
    PieceIndex::Seen seen;
    bool meets = false;
    for (std::uint32_t i = 0; i < pieces.size() && !meets; ++i) {
        const Piece& pi = pieces[i];
        index.forEachCandidate(index.bounds(i), seen, [&](std::uint32_t n) {
            if (meets || n <= i) return;
            const Piece& pn = pieces[n];
            AtMostTwo<Vec2> joints;
            if (successor[i] == n) joints.push(pi.b);
            if (successor[n] == i) joints.push(pi.a);
            for (const Intersection& x : crossings(pi, index.bounds(i), pn, index.bounds(n))) {
                const bool atJoint = std::any_of(joints.begin(), joints.end(),
                                                 [&](Vec2 j) { return x.point.distance(j) <= tolerance; });
                if (!atJoint) {
                    meets = true;
                    return;
                }
            }
            // Pieces on one carrier report no crossing; an end on the other piece
            // shows that they overlap or touch.
            if (joints.empty() && (pn.distance(pi.a) <= tolerance || pn.distance(pi.b) <= tolerance ||
                                   pi.distance(pn.a) <= tolerance || pi.distance(pn.b) <= tolerance))
                meets = true;
        });
    }
    return meets;
}

double perimeter(const std::vector<Vec2>& ring) {
    double sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) sum += ring[i].distance(ring[(i + 1) % ring.size()]);
    return sum;
}

} // namespace

RegionResult offsetRegionOrFailure(const std::vector<PathCurve>& outlines, double distance, double bezierTolerance) {
    if (distance == 0 || !std::isfinite(distance)) return {{}, Failure::badDistance};
    // Geometry from files may hold anything; such a region is refused whole.
    if (!std::all_of(outlines.begin(), outlines.end(), finiteCurve)) return {};

    std::vector<Chain> chains;
    for (const PathCurve& outline : outlines) {
        Chain chain = pieces(outline, bezierTolerance);
        if (chain.size() >= 2) chains.push_back(std::move(chain));
    }
    if (chains.empty()) return {};

    // Orient by nesting: outer boundaries counter-clockwise, holes clockwise.
    const std::vector<bool> flip = nestingFlips(chains);
    for (std::size_t i = 0; i < chains.size(); ++i)
        if (flip[i]) chains[i] = reversed(chains[i]);

    const double d = std::abs(distance);
    std::vector<Piece> inputPieces;
    Rect2 all = Rect2::empty;
    for (const Chain& chain : chains)
        for (const Piece& p : chain) {
            inputPieces.push_back(p);
            all = all.unionWith(p.bounds());
        }
    double cell = d;
    if (!all.isEmpty()) cell = std::max(d, Vec2(all.width(), all.height()).length() * 0.00390625);
    const PieceIndex index(std::move(inputPieces), cell);
    // A region whose outlines meet has no nesting to orient it by; the offset
    // would be a confident guess, so the caller's fallback must take it.
    if (inputMeets(chains, index, (1 + d) * 1e-7)) return {{}, Failure::crossingInput};

    const double sagitta = std::max(d / 8, 0.001);
    std::vector<std::vector<Vec2>> rings;
    rings.reserve(chains.size());
    for (const Chain& chain : chains) rings.push_back(insideRing(chain, sagitta));
    const RingParity parity(rings);

    std::vector<Chain> raw;
    raw.reserve(chains.size());
    for (const Chain& chain : chains) raw.push_back(rawOffset(chain, -distance));

    const CleanupResult clean = cleanup(raw, d, index, (1 + d) * 1e-6, distance < 0,
                                        [&parity](Vec2 p) { return parity.inside(p); });
    if (clean.failure) return {{}, clean.failure};

    // Last guard: growing cannot lose area, shrinking cannot gain it, and every
    // outline must run the way its nesting asks. Both sides are measured on
    // flattened rings, so each may be off by its perimeter times its sagitta.
    const std::vector<bool> misoriented = clean.chains.empty() ? std::vector<bool>{} : nestingFlips(clean.chains);
    if (std::find(misoriented.begin(), misoriented.end(), true) != misoriented.end())
        return {{}, Failure::crossingInput};
    double inputArea = 0, slack = 0;
    for (const auto& ring : rings) {
        inputArea += points::signedArea(ring);
        slack += perimeter(ring) * sagitta;
    }
    RegionResult result;
    double resultArea = 0;
    for (const Chain& chain : clean.chains) {
        PathCurve c = curve(chain);
        const std::vector<Vec2> flat = c.flattened(true, 0.01);
        resultArea += points::signedArea(flat);
        slack += perimeter(flat) * 0.01;
        if (flat.size() >= 3 && std::abs(points::signedArea(flat)) >= minOutlineArea)
            result.outlines.push_back(std::move(c));
    }
    slack += 1e-9 * (1 + std::abs(inputArea));
    const bool impossible = resultArea < -slack || (distance > 0 ? resultArea < inputArea - slack
                                                                 : resultArea > inputArea + slack);
    if (impossible) return {{}, Failure::crossingInput};
    return result;
}

std::optional<std::vector<PathCurve>> offsetRegion(const std::vector<PathCurve>& outlines, double distance,
                                                   double bezierTolerance) {
    RegionResult r = offsetRegionOrFailure(outlines, distance, bezierTolerance);
    if (r.failure) return std::nullopt;
    return std::move(r.outlines);
}

} // namespace quarn::ArcOffset
