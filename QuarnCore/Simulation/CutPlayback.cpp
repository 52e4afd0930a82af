/*
 * Keeps a simulated board in step with a timeline position by replaying motion onto a height grid
 * and a burn grid. seek splits the way to the target at checkpoint boundaries and calls cut for
 * each stretch; cut walks the segments from the cursor, gathering router moves into a pending
 * batch and burning laser moves directly. flush hands the batch to the simulator, and both routes
 * report what they touched through markDirty, whose rectangle seek returns. The cursor, the time
 * and the two grids must describe the same moment.
 */
#include "QuarnCore/Simulation/CutPlayback.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Project/ToolpathResult.h"

namespace quarn {

namespace {

// Nearest integer of v limited to [lo, hi] (NaN gives lo).
std::int64_t clampRound(double v, std::int64_t lo, std::int64_t hi) {
    // Written as a negated comparison so that NaN lands here and never reaches llround.
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return std::llround(v);
}

// floor or ceil of v limited to [lo, hi].
std::int64_t clampIndex(double v, std::int64_t lo, std::int64_t hi) {
    if (!(v >= static_cast<double>(lo))) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(v);
}

} // namespace

CutPlayback::CellRect CutPlayback::CellRect::unionWith(const CellRect& o) const {
    return {std::min(i0, o.i0), std::min(j0, o.j0), std::max(i1, o.i1), std::max(j1, o.j1)};
}

CutPlayback::CutPlayback(CutTimeline timeline, const JobSetup& job, std::int64_t maxCells, std::int64_t memoryBudget)
    : timeline_(std::move(timeline)), sim_(job, maxCells) {
    hasLaser_ = std::any_of(timeline_.programs().begin(), timeline_.programs().end(),
                            [](const CutProgram& p) { return p.tool.isLaser(); });
    const std::int64_t nodes = static_cast<std::int64_t>(sim_.heights().size());
    if (hasLaser_) burn_.assign(static_cast<std::size_t>(nodes), 0);
    // A node costs 4 bytes of height, plus 1 of burn with a laser. One million nodes without a
    // laser and a budget of 100,000,000 bytes give 25 checkpoints, so a 600 s timeline gets one
    // every 24 s.
    const std::int64_t bytes = nodes * (hasLaser_ ? 5 : 4);
    std::int64_t count = memoryBudget / std::max<std::int64_t>(bytes, 1);
    if (count < 9) count = 8;
    if (count > 200) count = 200;
    checkpointInterval_ = std::max(timeline_.duration() / static_cast<double>(count), 0.5);
}

std::optional<CutPlayback::CellRect> CutPlayback::seek(double to) {
    dirty_.reset();
    if (std::isnan(to)) return std::nullopt;
    const double t = std::clamp(to, 0.0, timeline_.duration());
    if (t < time_) {
        const double k = std::floor(t / checkpointInterval_);
        const Checkpoint* from = nullptr;
        if (k >= 1) {
            // The newest checkpoint at or before k.
            auto it = checkpoints_.upper_bound(static_cast<std::int64_t>(std::min(k, 9e18)));
            if (it != checkpoints_.begin()) {
                --it;
                if (it->first >= 1) from = &it->second;
            }
        }
        if (from) {
            sim_.restore(from->heights);
            if (hasLaser_) burn_ = from->burn;
            moveCursor(from->time);
        } else {
            sim_.reset();
            std::fill(burn_.begin(), burn_.end(), 0);
            moveCursor(0);
        }
        // A restore may change nodes anywhere, so the whole grid is reported and the cuts that
        // follow add nothing to it.
        dirty_ = allCells();
    }
    while (time_ < t) {
        // The 1e-9 counts a time just short of a boundary as on it. With an interval of 0.5, going
        // from 0.7 to 1.8 stops at 1.0, 1.5 and 1.8, and checkpoints are stored under keys 2 and
        // 3.
        const double b = (std::floor(time_ / checkpointInterval_ + 1e-9) + 1) * checkpointInterval_;
        // nextafter guarantees progress: without it a boundary that rounds to no more than time_
        // would keep the loop running forever.
        const double m = std::max(std::min(b, t), std::min(std::nextafter(time_, std::numeric_limits<double>::infinity()), t));
        cut(m);
        const double v = std::round(m / checkpointInterval_);
        if (std::abs(m - checkpointInterval_ * v) < 1e-9 && v > 0 && v < 9e18) {
            const auto key = static_cast<std::int64_t>(v);
            if (!checkpoints_.contains(key)) checkpoints_.emplace(key, Checkpoint{m, sim_.heights(), burn_});
        }
    }
    return dirty_;
}

// Repositions the cursor without cutting, so the grids must already hold the material for time t.
void CutPlayback::moveCursor(double t) {
    time_ = t;
    if (const auto i = timeline_.segmentIndex(t)) {
        cursorSegment_ = *i;
        cursorFraction_ = timeline_.fraction(*i, t);
    } else {
        cursorSegment_ = 0;
        cursorFraction_ = 0;
    }
}

void CutPlayback::cut(double t) {
    const auto end = timeline_.segmentIndex(t);
    if (!end) {
        time_ = t;
        return;
    }
    const std::size_t e = *end;
    const double fe = timeline_.fraction(e, t);
    CutTimeline::Reader read(timeline_);
    for (std::size_t l = cursorSegment_; l <= e; ++l) {
        const double fs = l == cursorSegment_ ? cursorFraction_ : 0.0;
        const double fl = l == e ? fe : 1.0;
        if (!(fl > fs)) continue;
        const CutTimeline::Segment& seg = read.at(l);
        const MotionSegment& m = seg.motion;
        const Tool& tool = timeline_.programs()[seg.program].tool;
        bool routerCut = false;
        switch (m.kind) {
        case MotionSegment::Kind::rapid:
            // Board z is 0 at the top of the material, so a router rapid that dips below it
            // removes stock like a cut. One in the air ends the batch.
            if (std::min(m.start.z, m.end.z) < -1e-9 && !tool.isLaser())
                routerCut = true;
            else
                flush();
            break;
        case MotionSegment::Kind::cut:
            if (tool.isLaser()) {
                flush();
                if (m.power > 0) {
                    std::vector<Vec3> pts{m.point(fs)};
                    const std::vector<Vec3> more = points(m, fs, fl);
                    pts.insert(pts.end(), more.begin(), more.end());
                    burnAlong(pts, tool, m.power);
                }
            } else {
                routerCut = true;
            }
            break;
        case MotionSegment::Kind::dwell:
            if (tool.isLaser() && m.power > 0) {
                flush();
                burnAlong({m.start, m.start}, tool, m.power);
            }
            break;
        }
        if (!routerCut) continue;
        const Vec3 p0 = m.point(fs);
        const Vec3 last = pendingMoves_.empty() ? pendingStart_ : pendingMoves_.back().to;
        // A batch must be one unbroken path with one tool, so a change of tool or a gap above 1e-6
        // starts a new one.
        if (!pendingTool_ || !(*pendingTool_ == tool) || last.distance(p0) > 1e-6) {
            flush();
            pendingTool_ = tool;
            pendingStart_ = p0;
        }
        for (const Vec3& p : points(m, fs, fl)) pendingMoves_.emplace_back(MoveKind::feed, p);
    }
    // Nothing may stay pending, since seek may copy the heights into a checkpoint right after
    // this.
    flush();
    cursorSegment_ = e;
    cursorFraction_ = fe;
    time_ = t;
}

void CutPlayback::flush() {
    if (pendingTool_ && !pendingMoves_.empty()) {
        ToolpathResult result;
        result.specID = Uuid::random();
        result.tool = *pendingTool_;
        std::vector<Move>& moves = result.moves.edit();
        moves.reserve(pendingMoves_.size() + 1);
        moves.emplace_back(MoveKind::rapid, pendingStart_);
        moves.insert(moves.end(), pendingMoves_.begin(), pendingMoves_.end());
        ComputeBudget budget = GenerationContext::current()->budget();
        if (pendingMoves_.size() < gpuBatchMoves) budget.useGPU = false;
        GenerationContext::run(std::make_shared<GenerationContext>(budget, std::make_shared<FieldCache>(2)),
                               [&] { sim_.apply(result); });
        std::vector<Vec3> touched;
        touched.reserve(result.moves.size());
        for (const Move& mv : result.moves) touched.push_back(mv.to);
        markDirty(touched, pendingTool_->diameter / 2);
    }
    pendingTool_.reset();
    pendingMoves_.clear();
}

std::vector<Vec3> CutPlayback::points(const MotionSegment& m, double f0, double f1) const {
    std::vector<Vec3> out;
    if (m.center) {
        const std::vector<Vec3> flat = m.polyline(std::max(sim_.cellSize() * 0.25, 0.01));
        const double n = static_cast<double>(flat.size());
        // flat[j - 1] stands at fraction j / n, and the loop takes the points strictly between f0
        // and f1. With n = 8, from 0.25 to 0.75, j runs over 3, 4 and 5; the exact end at 0.75 is
        // appended after it.
        const auto first = static_cast<std::int64_t>(std::floor(f0 * n)) + 1;
        const auto stop = static_cast<std::int64_t>(std::ceil(f1 * n));
        for (std::int64_t j = first; j < stop; ++j) out.push_back(flat[static_cast<std::size_t>(j - 1)]);
    }
    out.push_back(m.point(f1));
    return out;
}

void CutPlayback::markDirty(const std::vector<Vec3>& pts, double radius) {
    if (pts.empty()) return;
    double minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
    for (const Vec3& p : pts) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const double c = sim_.cellSize();
    const double r = radius + c;
    const int nx = sim_.nx(), ny = sim_.ny();
    // Lower edges may reach one past the grid and upper edges one before it, so a path wholly
    // outside yields an empty range: far to the right of 10 columns, i0 is 10 and i1 is 9.
    const auto i0 = clampIndex(std::floor((minX - r) / c), 0, nx);
    const auto j0 = clampIndex(std::floor((minY - r) / c), 0, ny);
    const auto i1 = clampIndex(std::ceil((maxX + r) / c), -1, nx - 1);
    const auto j1 = clampIndex(std::ceil((maxY + r) / c), -1, ny - 1);
    if (i0 > i1 || j0 > j1) return;
    const CellRect rect{static_cast<int>(i0), static_cast<int>(j0), static_cast<int>(i1), static_cast<int>(j1)};
    dirty_ = dirty_ ? dirty_->unionWith(rect) : rect;
}

void CutPlayback::burnAlong(const std::vector<Vec3>& pts, const Tool& tool, double power) {
    const double c = sim_.cellSize();
    const int nx = sim_.nx(), ny = sim_.ny();
    const double beam = std::max(tool.diameter / 2, 0.0);
    // A beam wider than the grid reaches no further than the grid.
    const std::int64_t rc = clampIndex(std::floor(beam / c), 0, std::int64_t{nx} + ny);
    // The lowest level is 1 because 0 means never burnt; a power of 0.5 gives 127.5, stored as
    // 128.
    const auto level = static_cast<std::uint8_t>(clampRound(power * 255, 1, 255));
    // Spots further than this outside the grid cannot reach it.
    const double reach = static_cast<double>(rc) + 1;
    auto spot = [&](const Vec3& p) {
        const double fx = p.x / c, fy = p.y / c;
        if (!(fx >= -reach && fx <= nx - 1 + reach && fy >= -reach && fy <= ny - 1 + reach)) return;
        const std::int64_t ci = std::llround(fx), cj = std::llround(fy);
        for (std::int64_t dj = std::max(-rc, -cj); dj <= std::min(rc, ny - 1 - cj); ++dj)
            for (std::int64_t di = std::max(-rc, -ci); di <= std::min(rc, nx - 1 - ci); ++di) {
                if (di * di + dj * dj > rc * rc) continue;
                std::uint8_t& b = burn_[static_cast<std::size_t>((cj + dj) * nx + (ci + di))];
                // Overlapping spots keep the strongest burn and do not add up, so spots repeated
                // at joints or after a pause change nothing.
                b = std::max(b, level);
            }
    };
    // Steps of one pair beyond which it must reach far outside the grid.
    const double cap = 4.0 * (nx + ny) + 4.0 * static_cast<double>(rc) + 1024;
    for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
        Vec3 a = pts[k], b = pts[k + 1];
        double steps = std::max(std::floor(a.distance(b) / (c / 2)), 1.0);
        if (!(steps <= cap)) {
            // Only the part over the grid can burn anything; keep it.
            const double lo[2] = {-reach * c, -reach * c}, hi[2] = {(nx - 1 + reach) * c, (ny - 1 + reach) * c};
            const double from[2] = {a.x, a.y}, delta[2] = {b.x - a.x, b.y - a.y};
            double t0 = 0, t1 = 1;
            bool inside = std::isfinite(delta[0]) && std::isfinite(delta[1]) && std::isfinite(b.z - a.z);
            for (int axis = 0; axis < 2 && inside; ++axis) {
                if (delta[axis] == 0) {
                    inside = from[axis] >= lo[axis] && from[axis] <= hi[axis];
                    continue;
                }
                // u and v are the fractions of the move at which it meets the two limits of this
                // axis; the stretch inside both axes is t0 to t1. A move from x = -10 to 30 with
                // limits 0 and 20 gives 0.25 to 0.75.
                double u = (lo[axis] - from[axis]) / delta[axis], v = (hi[axis] - from[axis]) / delta[axis];
                if (u > v) std::swap(u, v);
                t0 = std::max(t0, u), t1 = std::min(t1, v);
                inside = t0 <= t1;
            }
            if (!inside) continue;
            const Vec3 d(b.x - a.x, b.y - a.y, b.z - a.z);
            // b goes first, as both ends are measured from the original a.
            b = Vec3(a.x + d.x * t1, a.y + d.y * t1, a.z + d.z * t1);
            a = Vec3(a.x + d.x * t0, a.y + d.y * t0, a.z + d.z * t0);
            steps = std::min(std::max(std::floor(a.distance(b) / (c / 2)), 1.0), cap);
        }
        // steps is at least 1, so the division below is defined. With 0.5 mm cells a pair 1.1 mm
        // apart gets 4 steps of 0.275 mm.
        const auto n = static_cast<std::int64_t>(steps);
        for (std::int64_t s = 0; s <= n; ++s) {
            const double f = static_cast<double>(s) / static_cast<double>(n);
            spot(Vec3(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f));
        }
    }
    markDirty(pts, tool.diameter / 2);
}

} // namespace quarn
