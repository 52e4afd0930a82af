// Turning a toolpath's moves into steps, with arcs accepted only on the values
// the file will print.
#include <atomic>
#include <cmath>
#include <future>
#include <numbers>
#include <utility>

#include "QuarnCore/Geometry/ArcFitter.h"
#include "QuarnCore/Geometry/ArcOffset.h"
#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Post/PlaneArcFitter.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/StepStream.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn {

namespace {

using std::numbers::pi;

// The XY distance, or for positions plainly more than 1e-9 mm apart a stand-in
// just as far over it: the distance is never below either offset, so a larger
// offset spares the root (an offset that is NaN leaves the answer to hypot).
double xyGap(Vec3 a, Vec3 b) {
    // An offset of 3 by 4 mm gives 3 here, not 5, so the result serves for comparison with 1e-9
    // and not as a length.
    const double dx = b.x - a.x, dy = b.y - a.y;
    if (!std::isnan(dy) && std::abs(dx) > 1e-9) return std::abs(dx);
    if (!std::isnan(dx) && std::abs(dy) > 1e-9) return std::abs(dy);
    return std::hypot(dx, dy);
}

// Keeps the moves as they are, one step for each. The fits fall back on this wherever an arc
// cannot be written.
void appendPlain(std::vector<Step>& out, std::span<const Move> moves) {
    for (const Move& m : moves) out.push_back(Step::straight(m));
}

// One fitted step can stand for many moves, so they must share kind, power and feed scale. A move
// with a dwell has to stop at its own target, and a move without XY travel gives the fit no
// direction, so both end the run.
bool sameRun(const Move& first, const Move& m, const Move& previous) {
    return m.kind == first.kind && m.power == first.power && m.feedScale == first.feedScale && !m.dwell &&
           xyGap(previous.to, m.to) > 1e-9;
}

// `bound()` gives the current step count the circles must stay under. On
// most runs they cannot, so the steps are counted before any is built.
template <class Bound>
std::optional<std::vector<Step>> circleSteps(const PostProcessor& post, std::span<const Move> run,
                                             Vec2 origin, const Bound& bound,
                                             const std::vector<ArcFitter::Segment>& pieces,
                                             std::span<const Vec2> points) {
    // Holds the printable centre offset of each piece, or nothing for a line and for an arc that
    // writtenArc refuses.
    std::vector<std::optional<Vec2>> written(pieces.size());
    std::size_t count = 0, a = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const ArcFitter::Segment& seg = pieces[k];
        if (seg.isArc()) written[k] = post.writtenArc(points[a], points[seg.end], seg.center, origin);
        // A written arc costs one step and another piece costs one for each of its moves. Pieces
        // ending at 10 and 13, the first written and the second refused, count 1 + 3 = 4.
        count += written[k] ? 1 : seg.end - a;
        if (count >= bound()) return std::nullopt;
        a = seg.end;
    }
    // The bound may have been lowered by the other thread since the last look in the loop.
    if (count >= bound()) return std::nullopt;
    std::vector<Step> out;
    out.reserve(count);
    a = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::size_t b = pieces[k].end;
        // Points include the start and moves do not, so point b is the target of move b - 1.
        if (written[k]) out.push_back(Step::arc(run[b - 1], *written[k], pieces[k].clockwise));
        else appendPlain(out, run.subspan(a, b - a));
        a = b;
    }
    return out;
}

// A run of n moves gives n + 1 points, and points[k] is the target of run[k - 1]. The fits rely on
// this shift by one.
std::vector<Vec2> runPoints(std::span<const Move> run, Vec3 from) {
    std::vector<Vec2> points;
    points.reserve(run.size() + 1);
    points.push_back({from.x, from.y});
    for (const Move& m : run) points.push_back({m.to.x, m.to.y});
    return points;
}

// Fits lines, arcs and curves to the XY path and spreads Z along their length; a segment that
// fails a check keeps its own moves. Declared ahead because xySteps uses it before its body.
std::vector<Step> curveSteps(const PostProcessor& post, std::span<const Move> run, Vec3 from,
                             std::span<const Vec2> xy, Vec2 origin);

// The circle steps of a run through `points` (its start, then each target),
// under a bound fixed or lowered by another thread while the fit runs.
std::optional<std::vector<Step>> circlesBelow(const PostProcessor& post, std::span<const Move> run,
                                              std::span<const Vec2> points, Vec2 origin,
                                              std::size_t fewerThan) {
    // No step count is below zero, so the fit can be skipped.
    if (fewerThan == 0) return std::nullopt;
    return circleSteps(post, run, origin, [fewerThan] { return fewerThan; },
                       ArcFitter::fit(points, post.arcTolerance, fewerThan), points);
}

std::optional<std::vector<Step>> circlesBelow(const PostProcessor& post, std::span<const Move> run,
                                              std::span<const Vec2> points, Vec2 origin,
                                              const std::atomic<std::size_t>& fewerThan) {
    // Relaxed order is enough: the bound is a lone number used to stop early, and no other data is
    // published through it. The caller compares the final counts itself.
    return circleSteps(post, run, origin, [&fewerThan] { return fewerThan.load(std::memory_order_relaxed); },
                       ArcFitter::fit(points, post.arcTolerance, fewerThan), points);
}

} // namespace

// Returns the centre as an offset from the printed start, or nothing when the printed values do
// not describe the arc well enough. Callers then write straight moves instead.
std::optional<Vec2> PostProcessor::writtenArc(Vec2 start, Vec2 end, Vec2 centre, Vec2 origin) const {
    const Vec2 s{round(start.x - origin.x), round(start.y - origin.y)};
    const Vec2 e{round(end.x - origin.x), round(end.y - origin.y)};
    // An arc whose start and end print alike could be read as a full circle.
    if (s == e) return std::nullopt;
    // Measured from the rounded start, since that is the point a controller adds the offset to.
    const Vec2 nearest{round(centre.x - origin.x - s.x), round(centre.y - origin.y - s.y)};
    auto gap = [&](Vec2 ij) { return std::abs(std::hypot(ij.x, ij.y) - std::hypot(e.x - s.x - ij.x, e.y - s.y - ij.y)); };
    // The printed grid is coarse on inch posts (0.00254 mm at 4 decimals):
    // the centre rounded on its own can leave the printed start and end at
    // radii a controller finds too different. When they are more than
    // 0.001 mm apart, the printable centre next to the nearest one that
    // agrees best with the printed ends is written instead.
    Vec2 ij = nearest;
    double best = gap(nearest);
    if (best > 0.001) {
        // One unit of the last printed decimal, in millimetres: with 3 decimals it is 0.001 on a
        // metric post and 0.0254 on an inch post.
        const double step = (units == Units::inches ? 25.4 : 1.0) * std::pow(10.0, -coordinateDecimals());
        Vec2 found = nearest;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const Vec2 candidate{nearest.x + dx * step, nearest.y + dy * step};
                // The small margin keeps rounding noise from replacing a centre that is just as
                // good, so ties stay with the one found first.
                if (const double g = gap(candidate); g < best - 1e-12) {
                    best = g;
                    found = candidate;
                }
            }
        // Adding a step can miss the printed grid by a floating-point error, so the choice is
        // rounded again and its gap measured on the value that will be written.
        ij = Vec2{round(found.x), round(found.y)};
        best = gap(ij);
    }
    // The radii may differ by 0.002 mm or by 0.05 % of the radius, whichever is more. The second
    // takes over above 4 mm: at a radius of 10 the limit is 0.005.
    if (best > std::max(0.002, 0.0005 * std::hypot(ij.x, ij.y))) return std::nullopt;
    return ij;
}

namespace {

// Every step a stream hands over, in one list.
template <class Stream> std::vector<Step> collected(std::size_t moves, const Stream& stream) {
    std::vector<Step> out;
    out.reserve(moves);
    // Copies the steps at once, because the stream clears and refills its buffer after the call.
    stream([&](std::span<const Step> some) { out.insert(out.end(), some.begin(), some.end()); });
    return out;
}

} // namespace

std::vector<Step> PostProcessor::steps(std::span<const Move> moves, std::optional<Vec3> from, Vec2 origin,
                                       double zOff) const {
    return collected(moves.size(), [&](const auto& take) { StepStream::each(*this, moves, from, origin, zOff, take); });
}

std::vector<Step> PostProcessor::stepsOf(const MoveList& moves, std::optional<Vec3> from, Vec2 origin,
                                         double zOff) const {
    return collected(moves.size(),
                     [&](const auto& take) { StepStream::ofList(*this, moves, from, origin, zOff, take); });
}

void StepStream::ofList(const PostProcessor& post, const MoveList& moves, std::optional<Vec3> from, Vec2 origin,
                        double zOff, const std::function<void(std::span<const Step>)>& take) {
    // A run of feeds never reaches past a rapid, so spans that start with
    // one give the steps of the whole list.
    if (!moves.spansBreakAtRapids()) {
        // Spans here may end in the middle of a run, which would cut an arc in two, so the list is
        // first made into one piece.
        const std::vector<Move> all = moves.toVector();
        each(post, all, from, origin, zOff, take);
        return;
    }
    moves.forEachSpan([&](std::span<const Move> some) {
        each(post, some, from, origin, zOff, take);
        // The next span starts where this one stopped; without this its first run would be fitted
        // from the wrong point.
        from = some.back().to;
    });
}

// Cuts the moves into runs that share their settings and hands the steps to `take` in path order.
// The span given to `take` is good only during that call.
void StepStream::each(const PostProcessor& post, std::span<const Move> moves, std::optional<Vec3> from, Vec2 origin,
                      double zOff, const std::function<void(std::span<const Step>)>& take) {
    // Single steps gather here and go out in blocks.
    constexpr std::size_t block = 1024;
    std::vector<Step> single;
    single.reserve(std::min(block, moves.size()));
    const auto flush = [&] {
        if (single.empty()) return;
        take(single);
        single.clear();
    };
    const auto add = [&](const Move& m) {
        single.push_back(Step::straight(m));
        if (single.size() == block) flush();
    };
    // Without a tolerance there is nothing to fit, so the moves go out unchanged.
    if (post.arcTolerance <= 0) {
        for (const Move& m : moves) add(m);
        flush();
        return;
    }
    std::optional<Vec3> p = from;
    std::size_t i = 0;
    while (i < moves.size()) {
        const Move& m = moves[i];
        // These moves go out alone. Without a known position a move has no start point to fit
        // from, so the first move only sets it. The test of p must come before the one that reads
        // it.
        if (m.kind == MoveKind::rapid || m.dwell || !p || xyGap(*p, m.to) <= 1e-9) {
            add(m);
            p = m.to;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < moves.size() && sameRun(m, moves[j], moves[j - 1])) ++j;
        const auto run = moves.subspan(i, j - i);
        bool zVaries = false;
        // Compared with the height before the run, so a first move that changes Z counts as well.
        for (const Move& r : run) zVaries = zVaries || r.to.z != p->z;
        std::optional<std::vector<Step>> plane;
        // Arcs in a vertical plane need a change of Z and at least three moves. When none is found
        // the result is empty and the whole run goes to xySteps.
        if (run.size() >= 3 && post.supportsPlaneArcs() && zVaries) plane = post.planeSteps(run, *p, origin, zOff);
        // The single steps gathered so far come before this run on the path, so they must leave
        // first.
        flush();
        if (plane) take(*plane);
        else take(post.xySteps(run, *p, origin));
        p = run.back().to;
        i = j;
    }
    flush();
}

// Runs under three moves stay plain, runs with a change of Z get the curve fit alone, and flat
// runs get whichever of the curve and circle fits needs fewer steps.
std::vector<Step> PostProcessor::xySteps(std::span<const Move> run, Vec3 from, Vec2 origin) const {
    if (run.size() < 3) {
        std::vector<Step> out;
        appendPlain(out, run);
        return out;
    }
    bool flat = true;
    for (const Move& m : run) flat = flat && m.to.z == from.z;
    // The circle fit looks at XY alone and would lose heights between the ends of an arc;
    // curveSteps checks that Z follows the path evenly.
    if (!flat) return fitted(run, from, origin);
    const auto points = runPoints(run, from);
    const int workers = GenerationContext::current()->budget().parallelWorkers;
    if (run.size() >= CurveFitter::parallelPoints && workers > 1) {
        // The circle fit is one chain from the run's start that no split can
        // share out, so it runs beside the curve fit and stops once the
        // curve's count is known and reached.
        std::atomic<std::size_t> bound{SIZE_MAX};
        // The task holds references to the run, the points and the bound, so it must finish before
        // this block is left, also when the curve fit throws.
        auto circlesLater =
            std::async(std::launch::async, [&] { return circlesBelow(*this, run, points, origin, bound); });
        std::vector<Step> curve;
        try {
            curve = curveSteps(*this, run, from, points, origin);
        } catch (...) {
            // Any count reaches a bound of zero, so circleSteps gives up at its next look and the
            // wait stays short.
            bound.store(0, std::memory_order_relaxed);
            circlesLater.wait();
            throw;
        }
        bound.store(curve.size(), std::memory_order_relaxed);
        auto circles = circlesLater.get();
        // The circles may have finished while the bound was still SIZE_MAX, so the counts must be
        // compared here. On a tie the curve is kept.
        return circles && circles->size() < curve.size() ? std::move(*circles) : curve;
    }
    auto curve = curveSteps(*this, run, from, points, origin);
    // Circles replace the curve only with fewer steps, so their fit stops as
    // soon as it cannot: on most runs that is a small part of the run.
    auto circles = circlesBelow(*this, run, points, origin, curve.size());
    // The bound was the curve's count from the start, so circles that come back are already
    // shorter.
    return circles ? std::move(*circles) : curve;
}

namespace {

// An arc piece of more than half a turn becomes two of equal sweep, so that no
// written arc is ambiguous and none has its printed start on its end.
void appendSplit(std::vector<ArcOffset::Piece>& out, const ArcOffset::Piece& p) {
    // The slack keeps a half circle whole when its sweep comes out a hair over pi.
    if (std::abs(p.sweep) <= pi + 1e-9) {
        out.push_back(p);
        return;
    }
    ArcOffset::Piece first = p, second = p;
    const double half = p.sweep / 2;
    // The middle lies on the circle, half the sweep on from the start angle. Without a radius the
    // middle of the chord stands in. A sweep of 270 degrees gives two pieces of 135, both with the
    // sign of the whole.
    const Vec2 mid = p.r > 0 ? p.c + Vec2{std::cos(p.a0 + half), std::sin(p.a0 + half)} * p.r : (p.a + p.b) * 0.5;
    first.b = mid;
    first.sweep = half;
    second.a = mid;
    second.a0 = p.a0 + half;
    second.sweep = half;
    out.push_back(first);
    out.push_back(second);
}

} // namespace

namespace {

// `xy`: the start, then each move's target in XY.
std::vector<Step> curveSteps(const PostProcessor& post, std::span<const Move> run, Vec3 from,
                             std::span<const Vec2> xy, Vec2 origin) {
    const std::size_t n = run.size();
    // Index 0 is the start and index k the target of move k - 1: its height, and the XY length
    // travelled up to it.
    std::vector<double> z(n + 1), along(n + 1);
    z[0] = from.z;
    along[0] = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        along[k] = along[k - 1] + std::hypot(xy[k].x - xy[k - 1].x, xy[k].y - xy[k - 1].y);
        z[k] = run[k - 1].to.z;
    }
    const Move& first = run.front();
    // The first move's settings hold for the whole run, because sameRun let in only moves that
    // match it.
    auto stepMove = [&](Vec3 to) { return Move(first.kind, to, first.power, first.feedScale); };
    const bool noHelices = post.custom && !post.custom->helices;

    // The tolerance is split: 0.6 of it goes to this fit and 0.4 to turning curves into arcs
    // below. At 0.05 mm that makes 0.03 and 0.02.
    const CurveFitter::FittedRun segments = CurveFitter::fitOpen(xy, 0.6 * post.arcTolerance, 40);
    // Each segment becomes steps on its own, so long runs convert blocks of
    // segments on several threads and join them in order.
    const auto convert = [&](std::size_t firstSegment, std::size_t lastSegment, std::vector<Step>& out) {
        // A block takes its start from the segment before it and needs nothing from another
        // block's output.
        std::size_t a = firstSegment == 0 ? 0 : segments[firstSegment - 1].end;
        // Reused from segment to segment: most segments are single arcs.
        std::vector<ArcOffset::Piece> pieces;
        std::vector<Step> built;
        for (std::size_t k = firstSegment; k < lastSegment; ++k) {
            const auto& seg = segments[k];
            const std::size_t b = seg.end;
            const auto fallback = [&] { appendPlain(out, run.subspan(a, b - a)); };
            const double span = along[b] - along[a];
            bool linear = true;
            for (std::size_t i = a; i <= b && linear; ++i) {
                const double f = span > 0 ? (along[i] - along[a]) / span : 0;
                // Z must stay within 0.001 mm of an even slope over the XY length. On a 10 mm
                // segment from Z 0 to -1, the point 4 mm along should be at -0.4.
                linear = std::abs(z[i] - (z[a] + f * (z[b] - z[a]))) <= 0.001;
            }
            // A step can describe only an even slope, so other heights need the original moves.
            // Where the post bars helices, a difference in height between the ends is enough to
            // keep them.
            if (!linear || (noHelices && z[a] != z[b])) {
                fallback();
            } else if (seg.segment.isLine()) {
                // Uses the last move itself, so the step ends on the original target.
                out.push_back(Step::straight(run[b - 1]));
            } else {
                pieces.clear();
                if (seg.segment.isArc()) {
                    appendSplit(pieces, ArcOffset::Piece::from(xy[a], seg.segment.to, seg.segment.bulge));
                } else {
                    for (const auto& p : ArcOffset::biarcs(xy[a], seg.segment.c1, seg.segment.c2, seg.segment.to,
                                                           0.4 * post.arcTolerance, 0))
                        appendSplit(pieces, p);
                }
                if (pieces.empty()) {
                    fallback();
                } else {
                    // Puts the last piece's end back on the path's own point, so that the next
                    // segment starts where this one stops and fitting errors do not add up.
                    pieces.back().b = xy[b];
                    double total = 0;
                    for (const auto& p : pieces)
                        total += p.isArc() ? p.r * std::abs(p.sweep) : std::hypot(p.b.x - p.a.x, p.b.y - p.a.y);
                    built.clear();
                    double walked = 0;
                    bool ok = true;
                    for (const auto& p : pieces) {
                        walked += p.isArc() ? p.r * std::abs(p.sweep) : std::hypot(p.b.x - p.a.x, p.b.y - p.a.y);
                        const double t = total > 0 ? walked / total : 1;
                        // Each piece gets a share of the Z change by its length: pieces of 6 and 4
                        // mm going from Z 0 to -1 end at -0.6 and -1.
                        const Vec3 to{p.b.x, p.b.y, z[a] + t * (z[b] - z[a])};
                        if (!p.isArc()) {
                            built.push_back(Step::straight(stepMove(to)));
                            continue;
                        }
                        const auto ij = post.writtenArc(p.a, p.b, p.c, origin);
                        if (!ij) {
                            // One refused arc drops the whole segment. The steps wait in `built`
                            // until then, so no half segment reaches the output.
                            ok = false;
                            break;
                        }
                        built.push_back(Step::arc(stepMove(to), *ij, p.sweep < 0));
                    }
                    if (ok) out.insert(out.end(), built.begin(), built.end());
                    else fallback();
                }
            }
            a = b;
        }
    };
    std::vector<Step> out;
    // Below one block's worth of segments the work stays on this thread.
    if (segments.size() < PostProcessor::parallelSegments) {
        out.reserve(n);
        convert(0, segments.size(), out);
        return out;
    }
    constexpr std::size_t perBlock = PostProcessor::parallelSegments;
    // Rounds up, so a remainder gets a block of its own: one segment more than a full block makes
    // two blocks.
    const std::size_t blocks = (segments.size() + perBlock - 1) / perBlock;
    std::vector<std::vector<Step>> parts(blocks);
    // Each block writes to its own entry in `parts` and otherwise only reads shared data, so no
    // lock is needed. The floor of 1 covers a budget that names no workers.
    relief::parallelFor(std::max(1, GenerationContext::current()->budget().parallelWorkers),
                        static_cast<std::int64_t>(blocks), [&](std::int64_t block) {
                            const auto k = static_cast<std::size_t>(block);
                            const std::size_t first = k * perBlock;
                            convert(first, std::min(segments.size(), first + perBlock), parts[k]);
                        });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    out.reserve(total);
    // Joined by block number and not by finishing order, which gives the same list as the
    // single-threaded path.
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

std::vector<Step> PostProcessor::fitted(std::span<const Move> run, Vec3 from, Vec2 origin) const {
    return curveSteps(*this, run, from, runPoints(run, from), origin);
}

// Every piece gives at least one step, so the fit stops at the bound too.
std::optional<std::vector<Step>> PostProcessor::arcsOnly(std::span<const Move> run, Vec3 from, Vec2 origin,
                                                         std::size_t fewerThan) const {
    return circlesBelow(*this, run, runPoints(run, from), origin, fewerThan);
}

// Looks for stretches where the printed X or Y stands still, fits arcs in that vertical plane, and
// leaves the moves between them to xySteps. Returns nothing if no such arc is found, so the caller
// can fit the run as a whole.
std::optional<std::vector<Step>> PostProcessor::planeSteps(std::span<const Move> run, Vec3 from, Vec2 origin,
                                                           double zOff) const {
    const std::size_t n = run.size();
    auto point = [&](std::size_t k) { return k == 0 ? from : run[k - 1].to; };
    // The values as printed, read back: two positions print alike exactly when
    // these are equal.
    std::vector<double> xs(n + 1), ys(n + 1), zs(n + 1);
    for (std::size_t k = 0; k <= n; ++k) {
        const Vec3 p = point(k);
        xs[k] = round(p.x - origin.x);
        ys[k] = round(p.y - origin.y);
        // The offset goes in before rounding, because it can change which printed value a height
        // falls on.
        zs[k] = round(p.z + zOff);
    }
    struct Row {
        ArcPlane plane = ArcPlane::xy; // xy: the segment has no vertical plane
        int direction = 0;
        bool operator==(const Row&) const = default;
    };
    // Going from (0, 5) to (2, 5) gives the ZX plane with direction 1. The direction is part of
    // the match, so a path that turns back starts a new stretch and the profile runs one way along
    // its axis.
    auto row = [&](std::size_t k) -> Row {
        if (ys[k] == ys[k + 1] && xs[k] != xs[k + 1])
            return {ArcPlane::zx, xs[k + 1] > xs[k] ? 1 : -1};
        if (xs[k] == xs[k + 1] && ys[k] != ys[k + 1])
            return {ArcPlane::yz, ys[k + 1] > ys[k] ? 1 : -1};
        return {};
    };

    std::vector<Step> out;
    out.reserve(n);
    std::size_t pending = 0;
    bool emitted = false;
    std::size_t k = 0;
    while (k < n) {
        const Row r = row(k);
        if (r.plane == ArcPlane::xy) {
            ++k;
            continue;
        }
        const std::size_t i = k;
        std::size_t j = k + 1;
        while (j < n && row(j) == r) ++j;
        bool zChanges = false;
        for (std::size_t m = i + 1; m <= j; ++m) zChanges = zChanges || zs[m] != zs[i];
        // A single segment or a level stretch has no arc to offer here. It is passed over without
        // moving `pending`, so xySteps gets it together with its neighbours.
        if (j - i < 2 || !zChanges) {
            k = j;
            continue;
        }
        std::vector<Vec2> profile;
        profile.reserve(j - i + 1);
        for (std::size_t m = i; m <= j; ++m)
            profile.push_back({r.plane == ArcPlane::zx ? xs[m] : ys[m], zs[m]});
        const auto pieces =
            PlaneArcFitter::fit(profile, r.plane, arcTolerance, [this](double v) { return round(v); });
        bool anyArc = false;
        for (const auto& pc : pieces) anyArc = anyArc || pc.offset.has_value();
        if (!anyArc) {
            k = j;
            continue;
        }
        // Moves passed over since the last written stretch come first on the path, so their steps
        // are added before the arcs.
        if (pending < i) {
            const auto before = xySteps(run.subspan(pending, i - pending), point(pending), origin);
            out.insert(out.end(), before.begin(), before.end());
        }
        for (const auto& pc : pieces) {
            // A piece's end counts from the start of the profile, and move k leads to point k + 1.
            // With i = 4 and an end of 3 the target is point 7, reached by move 6.
            const Move& m = run[i + static_cast<std::size_t>(pc.end) - 1];
            if (pc.offset) out.push_back(Step::planeArc(m, r.plane, *pc.offset, pc.clockwise));
            else out.push_back(Step::straight(m));
        }
        pending = j;
        emitted = true;
        k = j;
    }
    if (!emitted) return std::nullopt;
    // Whatever follows the last fitted stretch still has to be written.
    if (pending < n) {
        const auto after = xySteps(run.subspan(pending), point(pending), origin);
        out.insert(out.end(), after.begin(), after.end());
    }
    return out;
}

// Cuts XY arcs of more than a quarter turn into equal parts of at most a quarter. Other steps pass
// through unchanged, and so does an arc whose start is not known, since its centre cannot be
// placed.
std::vector<Step> PostProcessor::quarterTurns(std::span<const Step> input, std::optional<Vec3> from) const {
    std::vector<Step> out;
    std::optional<Vec2> p;
    double z = 0;
    if (from) {
        p = Vec2{from->x, from->y};
        z = from->z;
    }
    for (const Step& s : input) {
        const Vec3 end = s.move.to;
        if (s.kind == Step::Kind::arc && p) {
            const Vec2 c = *p + s.offset;
            const double a = std::atan2(p->y - c.y, p->x - c.x);
            double w = std::atan2(end.y - c.y, end.x - c.x) - a;
            // The raw difference of the two angles can have the wrong sign. Counter-clockwise from
            // 170 to -170 degrees it is -340, and one full turn more gives the true 20. Equal
            // angles become a full turn.
            if (s.clockwise) {
                while (w >= 0) w -= 2 * pi;
            } else {
                while (w <= 0) w += 2 * pi;
            }
            // The slack keeps an exact quarter in one piece despite rounding. A sweep of 200
            // degrees gives 3 parts of about 66.7.
            const int n = static_cast<int>(std::ceil(std::abs(w) / (pi / 2) - 1e-9));
            if (n > 1) {
                const double radius = std::hypot(s.offset.x, s.offset.y);
                Vec2 start = *p;
                for (int k = 1; k <= n; ++k) {
                    const double t = static_cast<double>(k) / n;
                    Move m = s.move;
                    if (k == n) {
                        // The last part takes the given end and not a computed one, so the next
                        // step starts where it should.
                        m.to = end;
                    } else {
                        m.to = {c.x + radius * std::cos(a + w * t), c.y + radius * std::sin(a + w * t),
                                z + t * (end.z - z)};
                        // The dwell belongs to the end of the whole arc; kept here, it would stop
                        // the tool at each cut.
                        m.dwell.reset();
                    }
                    // The centre offset is measured from the start of each part, so it changes
                    // from part to part although the centre does not.
                    out.push_back(Step::arc(m, c - start, s.clockwise));
                    start = {m.to.x, m.to.y};
                }
                p = Vec2{end.x, end.y};
                z = end.z;
                continue;
            }
        }
        out.push_back(s);
        p = Vec2{end.x, end.y};
        z = end.z;
    }
    return out;
}

} // namespace quarn
