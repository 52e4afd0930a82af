/*
 * Lays a grid of overlapping tiles over a job's board and cuts toolpaths down to what falls inside
 * one tile. The settings are first brought into range, then each axis gets its list of tile
 * starts, and the tiles are the two lists crossed, in job coordinates. Clipped moves come out
 * relative to the tile's lower left corner, which is why a tile's job has its origin there. A list
 * held in blocks is clipped once to measure it and again whenever a piece is read, so both passes
 * must begin each piece from the same state.
 */
#include <algorithm>
#include <cmath>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

namespace quarn {

namespace {

constexpr double gridTolerance = 1e-6;
constexpr double minTileSide = 10;

// Where the first tile starts along one axis: in (−step, 0], covering at
// least 10 mm of the material.
double firstStart(double offset, double step, double size) {
    if (offset == 0 || step <= 0) return 0;
    double r = std::fmod(offset, step);
    // fmod keeps the sign of the offset, so a positive remainder goes back one step: with step 90,
    // offset 30 starts at −60 and offset −30 at −30.
    if (r > 1e-9) r -= step;
    // Exactly 0, because tileStarts compares the start with 0 without tolerance.
    if (r > -1e-9) return 0;
    // Size 100, step 100 and offset 5 give −95, leaving 5 mm on the board; the start becomes −90
    // so that 10 mm are covered.
    return size + r < minTileSide ? minTileSide - size : r;
}

// Steps on until a tile reaches the far end: length 250, size 100, overlap 10 and start 0 give 0,
// 90 and 180, the last reaching past the end. The overlap must be smaller than the size or the
// loop would not advance; `effective` sees to that.
std::vector<double> tileStarts(double length, double size, double start, double overlap) {
    if (length <= size + gridTolerance && start == 0) return {0};
    std::vector<double> out{start};
    double s = start;
    while (s + size < length - gridTolerance) {
        s += size - overlap;
        out.push_back(s);
    }
    return out;
}

// The number of entries `tileStarts` gives, without listing them when there
// are more than anyone would cut.
std::int64_t tileStartCount(double length, double size, double start, double overlap) {
    if (length <= size + gridTolerance && start == 0) return 1;
    const double step = size - overlap;
    // Steps needed after the first tile, as a fraction: length 250, size 100 and overlap 10 give
    // 150 / 90, about 1.67, so two more tiles and three in all.
    const double q = (length - gridTolerance - size - start) / step;
    if (!(q > 0)) return 1;
    // Below the limit the list itself is counted, so rounding in the repeated additions cannot
    // make this differ from what `tiles` returns.
    if (q < double(Tiling::maxTiles)) return std::int64_t(tileStarts(length, size, start, overlap).size());
    return q > 1e15 ? std::int64_t(1e15) : 1 + std::int64_t(std::ceil(q));
}

void addSeam(std::vector<double>& list, double v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

} // namespace

namespace Tiling {

// Sides are at least 10 mm and the overlap at most half the shorter side, so no step falls below 5
// mm. A 100 by 8 tile with overlap 30 becomes 100 by 10 with overlap 5, and the steps are 95 and
// 5.
Steps effective(const TilingSettings& t) {
    Steps s;
    s.width = std::max(t.tileWidth, minTileSide);
    s.height = std::max(t.tileHeight, minTileSide);
    s.overlap = std::min(std::max(t.overlap, 0.0), std::min(s.width, s.height) / 2);
    s.x = s.width - s.overlap;
    s.y = s.height - s.overlap;
    return s;
}

std::vector<Tile> tiles(const JobSetup& job, const TilingSettings& settings) {
    const Tile whole{1, 0, 0, Rect2(0, 0, job.width, job.height)};
    if (!settings.enabled) return {whole};
    const Steps e = effective(settings);
    const auto xs = tileStarts(job.width, e.width, firstStart(settings.offsetX, e.x, e.width), e.overlap);
    const auto ys = tileStarts(job.height, e.height, firstStart(settings.offsetY, e.y, e.height), e.overlap);
    if (xs.size() == 1 && ys.size() == 1) return {whole};
    std::vector<Tile> out;
    out.reserve(xs.size() * ys.size());
    // Numbers start at 1 and run along x before going up a row: with three columns, column 0 of
    // row 1 is tile 4.
    std::int64_t number = 1;
    for (std::size_t i = 0; i < ys.size(); ++i)
        for (std::size_t j = 0; j < xs.size(); ++j)
            out.push_back(Tile{number++, std::int64_t(j), std::int64_t(i),
                               Rect2(std::max(xs[j], 0.0), std::max(ys[i], 0.0), std::min(xs[j] + e.width, job.width),
                                     std::min(ys[i] + e.height, job.height))});
    return out;
}

std::int64_t count(const JobSetup& job, const TilingSettings& settings) {
    if (!settings.enabled) return 1;
    const Steps e = effective(settings);
    const std::int64_t nx =
        tileStartCount(job.width, e.width, firstStart(settings.offsetX, e.x, e.width), e.overlap);
    const std::int64_t ny =
        tileStartCount(job.height, e.height, firstStart(settings.offsetY, e.y, e.height), e.overlap);
    // Each factor can reach 1e15, so the product is tested as a double before the integer
    // multiplication, which could overflow.
    const double product = double(nx) * double(ny);
    return product > 1e15 ? std::int64_t(1e15) : nx * ny;
}

Seams seams(const std::vector<Tile>& tiles, const Rect2& board) {
    Seams s;
    for (const Tile& t : tiles) {
        // Sides on the board's edge are no seams. An overlapping joint gives two: tiles from 0 to
        // 100 and from 90 to 190 give seams at 90 and 100.
        if (t.rect.minX > board.minX + gridTolerance) addSeam(s.vertical, t.rect.minX);
        if (t.rect.maxX < board.maxX - gridTolerance) addSeam(s.vertical, t.rect.maxX);
        if (t.rect.minY > board.minY + gridTolerance) addSeam(s.horizontal, t.rect.minY);
        if (t.rect.maxY < board.maxY - gridTolerance) addSeam(s.horizontal, t.rect.maxY);
    }
    std::sort(s.vertical.begin(), s.vertical.end());
    std::sort(s.horizontal.begin(), s.horizontal.end());
    return s;
}

JobSetup job(const JobSetup& j, const Tile& tile) {
    JobSetup out = j;
    out.width = tile.rect.width();
    out.height = tile.rect.height();
    out.name = j.name + " tile " + std::to_string(tile.number);
    out.xyOrigin = XYOrigin::bottomLeft;
    return out;
}

TileSize machineTileSize(const RouterMachine& router, double margin) {
    const double m = margin >= 0 ? margin : 0;
    return {std::max(router.width - m, minTileSide), std::max(router.height - m, minTileSide)};
}

bool exceedsTravel(const TilingSettings& settings, const RouterMachine& router) {
    return settings.tileWidth > router.width + gridTolerance || settings.tileHeight > router.height + gridTolerance;
}

// Liang–Barsky against the four sides, edges within 1e-9 inside.
std::optional<SegmentSpan> clipSegment(Vec2 a, Vec2 b, const Rect2& rect) {
    // The part still inside, as fractions of the segment. From x −10 to 30 against sides 0 and 20,
    // the x axis narrows it to 0.25 to 0.75, and the y axis can only narrow it further.
    double t0 = 0, t1 = 1;
    const auto axis = [&](double p0, double d, double lo, double hi) {
        // Without movement along this axis there is nothing to divide by: the whole segment is
        // between the two sides or none of it. A straight plunge takes this branch on both axes
        // and keeps the span 0 to 1.
        if (std::abs(d) < 1e-12) return !(p0 - lo < -1e-9 || hi - p0 < -1e-9);
        const double r1 = (p0 - lo) / -d;
        if (d > 0) t0 = std::max(r1, t0);
        else t1 = std::min(r1, t1);
        if (t0 > t1 + 1e-12) return false;
        const double r2 = (hi - p0) / d;
        if (d > 0) t1 = std::min(t1, r2);
        else t0 = std::max(t0, r2);
        return t0 <= t1 + 1e-12;
    };
    if (!axis(a.x, b.x - a.x, rect.minX, rect.maxX)) return std::nullopt;
    if (!axis(a.y, b.y - a.y, rect.minY, rect.maxY)) return std::nullopt;
    return SegmentSpan{t0, t1};
}

namespace {

// Clips moves to a tile one at a time into `b`; where the tool is and the
// last target carry from one move to the next.
struct TileClip {
    const Rect2& tile;
    bool feedsFirstDescent;
    MoveBuilder& b;
    // Position along the source moves in job coordinates, while b.pos is relative to the tile's
    // corner.
    Vec3 p;
    bool before = false; // moves were made before those in b
    bool cut = false;

    // Brings the tool to where the next clipped piece begins. Nothing is emitted if it is already
    // there, so pieces that join are cut without a lift. At another XY it retracts, crosses at
    // safe height, drops to clearance and plunges; at the same XY it only descends.
    void approach(Vec2 e, double ez) {
        const double safeZ = b.safeZ, clearance = b.clearance;
        const Vec3 target(e, ez);
        // b.moves is cleared between spans when measuring and starts empty when decoding, so on
        // its own it would make every span look like the first.
        const bool empty = !before && b.moves.empty();
        if (!empty && b.pos.distance(target) <= 1e-6) return;
        if (ez >= clearance) {
            b.retract();
            b.rapid(Vec3(e, safeZ));
            b.rapid(target);
            return;
        }
        if (empty || b.pos.xy().distance(e) > 1e-6) {
            b.retract();
            b.rapid(Vec3(e, safeZ));
            b.emit(empty && feedsFirstDescent ? MoveKind::plunge : MoveKind::rapid, Vec3(e, clearance));
            b.emit(MoveKind::plunge, target);
            return;
        }
        if (b.pos.z > ez + 1e-9 && b.pos.z > clearance) {
            b.rapid(Vec3(e, clearance));
            b.emit(MoveKind::plunge, target);
        } else if (b.pos.z > ez + 1e-9) {
            b.emit(MoveKind::plunge, target);
        }
    }

    void take(const Move& m) {
        const Vec3 t = m.to;
        // Source rapids only move p; the rapids a tile needs are made anew in `approach`.
        if (m.kind == MoveKind::rapid) {
            p = t;
            return;
        }
        const auto span = clipSegment(p.xy(), t.xy(), tile);
        if (!span) {
            // Nothing is cut, but the next move still starts from this target.
            p = t;
            return;
        }
        // Z is interpolated too: a ramp from 0 to −4 clipped to 0.25 to 0.75 enters at −1 and
        // leaves at −3.
        const auto at = [&](double s) {
            return Vec3(p.x + s * (t.x - p.x), p.y + s * (t.y - p.y), p.z + s * (t.z - p.z));
        };
        const Vec2 o = tile.minPoint();
        const Vec3 entry = at(span->t0), exit = at(span->t1);
        approach(entry.xy() - o, entry.z);
        b.emit(m.kind, Vec3(exit.xy() - o, exit.z), m.power, m.feedScale);
        cut = true;
        // The dwell becomes a move of its own in place, since the emit above is not given it.
        if (m.dwell) b.moves.emplace_back(MoveKind::feed, b.pos, m.power ? m.power : b.passPower, m.feedScale, m.dwell);
        p = t;
    }
};

// A tile's share of moves held in blocks: the source list, shared, and where
// the clip stood at the start of each of its spans, so each span is clipped
// again when read instead of being kept as records.
class ClippedMoves final : public MoveBlock {
public:
    struct Start {
        Vec3 pos, p;
        bool before;
    };
    ClippedMoves(MoveList source, const Rect2& tile, double safeZ, bool feedsFirstDescent)
        : source_(std::move(source)), tile_(tile), safeZ_(safeZ), feedsFirstDescent_(feedsFirstDescent) {}

    std::size_t size() const override { return offsets_.back(); }
    std::size_t pieces() const override { return starts_.size(); }
    std::size_t pieceStart(std::size_t piece) const override { return offsets_[std::min(piece, pieces())]; }
    bool piecesStartWithRapids() const override { return rapids_; }
    std::size_t bytes() const override {
        return sizeof(*this) + starts_.capacity() * sizeof(Start) + offsets_.capacity() * sizeof(std::size_t);
    }
    void decode(std::size_t piece, std::vector<Move>& out) const override {
        thread_local std::vector<Move> buffer;
        out.clear();
        if (offsets_[piece + 1] == offsets_[piece]) return;
        const Start& s = starts_[piece];
        // Same heights as the builder in `clip`, or the moves decoded here would not match the
        // counts taken by `measure`.
        MoveBuilder b(safeZ_, std::min(safeZ_, 1.0));
        b.pos = s.pos;
        b.moves.swap(out);
        TileClip clip{tile_, feedsFirstDescent_, b, s.p, s.before};
        for (const Move& m : source_.spanAt(piece, buffer)) clip.take(m);
        out.swap(b.moves);
    }

    // Clips every span once to learn where each starts; the moves after the
    // last span (the closing retract) are left in `b`.
    bool measure(MoveBuilder& b, Vec3 p) {
        TileClip clip{tile_, feedsFirstDescent_, b, p};
        std::vector<Move> buffer;
        const std::size_t n = source_.spanCount();
        starts_.reserve(n);
        offsets_.reserve(n + 1);
        const auto context = GenerationContext::current();
        for (std::size_t k = 0; k < n; ++k) {
            // A picture runs to thousands of lines: a pass made on a worker stops between them.
            if (k % 64 == 0) context->checkCancelled();
            starts_.push_back({b.pos, clip.p, clip.before});
            if (clear(k)) {
                // Where it ends is not known, and need not be: the next span starts with a rapid.
                offsets_.push_back(offsets_.back());
                continue;
            }
            for (const Move& m : source_.spanAt(k, buffer)) clip.take(m);
            if (!b.moves.empty()) {
                rapids_ = rapids_ && b.moves.front().kind == MoveKind::rapid;
                clip.before = true;
            }
            // Running totals, one more than there are spans: spans giving 3, 0 and 5 moves make 0,
            // 3, 3, 8.
            offsets_.push_back(offsets_.back() + b.moves.size());
            // Only the records go; b.pos stays, so the next span carries on from where the tool
            // really is.
            b.moves.clear();
        }
        return clip.cut;
    }

private:
    // Span k gives the tile nothing and is left undecoded: every target lies
    // clear of it, it is entered by a rapid, and so is the span after it.
    bool clear(std::size_t k) const {
        const std::optional<Rect2> box = source_.spanBounds(k);
        if (!box) return false;
        if (!box->isEmpty() && box->maxX >= tile_.minX && box->minX <= tile_.maxX && box->maxY >= tile_.minY &&
            box->minY <= tile_.maxY)
            return false;
        // The rapid at the start rules out a cut that crosses the tile on its way from the
        // previous span to a target outside. The rapid after it is needed because p is left
        // behind: a cutting move there would start from the wrong place.
        return source_.spanStartsWithRapid(k) && source_.spanStartsWithRapid(k + 1);
    }

    MoveList source_;
    Rect2 tile_;
    double safeZ_;
    bool feedsFirstDescent_;
    std::vector<Start> starts_;
    std::vector<std::size_t> offsets_{0};
    bool rapids_ = true;
};

} // namespace

std::optional<ToolpathResult> clip(const ToolpathResult& result, const Rect2& tile, double safeZ,
                                   bool feedsFirstDescent) {
    if (result.moves.empty()) return std::nullopt;
    // Every move lies within the kept extent of its targets: a tile clear of it cuts nothing.
    if (const MoveFigures* f = result.moves.summary();
        f && (f->high.x < tile.minX || f->low.x > tile.maxX || f->high.y < tile.minY || f->low.y > tile.maxY))
        return std::nullopt;
    MoveBuilder b(safeZ, std::min(safeZ, 1.0));
    // The source is taken to start at safe height above its first target, so a first move that
    // cuts is clipped as a straight descent.
    const Vec3 start(result.moves.front().to.xy(), safeZ);
    if (result.moves.hasBlocks()) {
        auto block = std::make_shared<ClippedMoves>(result.moves, tile, safeZ, feedsFirstDescent);
        // Has to run before the block joins a list, as the block has no pieces until then. It
        // leaves b without moves, so the closing retract goes into a list of its own behind the
        // block.
        if (!block->measure(b, start)) return std::nullopt;
        b.retract();
        MoveList moves;
        moves.append(std::move(block));
        moves.append(std::move(b.moves));
        return ToolpathResult{result.specID, result.tool, std::move(moves), result.warnings};
    }
    TileClip clip{tile, feedsFirstDescent, b, start};
    for (const Move& m : result.moves) clip.take(m);
    if (!clip.cut) return std::nullopt;
    b.retract();
    return ToolpathResult{result.specID, result.tool, std::move(b.moves), result.warnings};
}

} // namespace Tiling

} // namespace quarn

std::size_t std::hash<quarn::Tile>::operator()(const quarn::Tile& t) const noexcept {
    std::size_t h = std::hash<quarn::Rect2>{}(t.rect);
    for (std::int64_t v : {t.number, t.column, t.row}) h = h * 1099511628211ULL ^ std::hash<std::int64_t>{}(v);
    return h;
}
