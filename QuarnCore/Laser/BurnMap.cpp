/*
 * Draws the feed moves of laser toolpaths into a grid of bytes, where each cell keeps the
 * strongest power that passed over it and 0 means untouched. make() only gathers pointers for
 * readIn(), which goes over the moves twice. The first pass finds the area and with it the cell
 * size; the second stamps a disc of the beam's width at short steps along each burning move. The
 * grid must be fixed before any stamping, because positions are turned into cells by it.
 */
#include "QuarnCore/Laser/BurnMap.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Project/ToolpathResult.h"

namespace quarn {

namespace {

// The part of the segment a→b inside r, as parameters 0…1; none when it misses
// r or an end is not finite.
std::optional<std::pair<double, double>> clippedSpan(Vec2 a, Vec2 b, const Rect2& r) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return std::nullopt;
    double t0 = 0, t1 = 1;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double lo[2] = {r.minX - a.x, r.minY - a.y};
    const double hi[2] = {r.maxX - a.x, r.maxY - a.y};
    // Each axis limits the segment to the parameters where it lies between that axis's two edges,
    // and the overlap of both is kept. From (-10, 5) to (30, 5) with r spanning 0 to 20 by 0 to
    // 10, X gives 10/40 to 30/40 and Y sets no limit, so the result is 0.25 to 0.75.
    for (int axis = 0; axis < 2; ++axis) {
        // No movement on this axis, so dividing would fail: the segment is between the edges all
        // the way or misses r.
        if (d[axis] == 0) {
            if (lo[axis] > 0 || hi[axis] < 0) return std::nullopt;
            continue;
        }
        double e0 = lo[axis] / d[axis], e1 = hi[axis] / d[axis];
        if (e0 > e1) std::swap(e0, e1);
        t0 = std::max(t0, e0);
        t1 = std::min(t1, e1);
        // Equal values are kept, so a segment that just touches a corner counts as one point.
        if (t0 > t1) return std::nullopt;
    }
    return std::pair{t0, t1};
}

} // namespace

std::optional<BurnMap> BurnMap::make(const std::vector<ToolpathResult>& results, std::int64_t maxSide) {
    std::vector<const ToolpathResult*> each;
    each.reserve(results.size());
    for (const ToolpathResult& r : results) each.push_back(&r);
    return readIn(std::span<const ToolpathResult* const>(each), maxSide);
}

// Gives no map when no laser result has a feed move with a finite target. Only feed targets widen
// the area, not the points feeds start from, so a feed that follows a distant rapid can begin
// outside the grid.
std::optional<BurnMap> BurnMap::readIn(std::span<const ToolpathResult* const> results, std::int64_t maxSide) {
    double beam = 0;
    Rect2 box = Rect2::empty;
    for (const ToolpathResult* each : results) {
        const ToolpathResult& r = *each;
        if (!r.tool.isLaser()) continue;
        beam = std::max(beam, r.tool.diameter);
        for (const Move& m : r.moves)
            if (m.kind == MoveKind::feed && std::isfinite(m.to.x) && std::isfinite(m.to.y))
                box = box.including({m.to.x, m.to.y});
    }
    if (box.isEmpty()) return std::nullopt;

    BurnMap map;
    // The margin is at least the widest beam, so discs around the outermost targets aren't cut
    // off.
    map.rect = box.expanded(std::max(beam, minimumMargin));
    const double longer = std::max(map.rect.width(), map.rect.height());
    // A 200 mm longer side with maxSide 1000 gives 0.2 mm cells, unless minimumCell is larger. A
    // maxSide below 1 counts as 1.
    const double cell = std::max(longer / static_cast<double>(std::max<std::int64_t>(maxSide, 1)), minimumCell);
    map.width = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(map.rect.width() / cell)));
    map.height = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(map.rect.height() / cell)));
    map.cells.assign(static_cast<std::size_t>(map.width * map.height), 0);

    const Rect2 grid = map.rect;
    const std::int64_t width = map.width, height = map.height;
    std::uint8_t* cells = map.cells.data();
    // Fills a disc of cells, skipping those off the grid; radius 0 marks a single cell. Taking the
    // maximum means overlapping passes don't add up and the order of moves doesn't matter.
    auto stamp = [&](double sx, double sy, std::int64_t radius, std::uint8_t level) {
        const auto cx = static_cast<std::int64_t>((sx - grid.minX) / cell);
        const auto cy = static_cast<std::int64_t>((sy - grid.minY) / cell);
        for (std::int64_t j = -radius; j <= radius; ++j) {
            const std::int64_t y = cy + j;
            if (y < 0 || y >= height) continue;
            for (std::int64_t k = -radius; k <= radius; ++k) {
                const std::int64_t x = cx + k;
                if (x < 0 || x >= width || k * k + j * j > radius * radius) continue;
                std::uint8_t& c = cells[x + width * y];
                c = std::max(c, level);
            }
        }
    };

    for (const ToolpathResult* each : results) {
        const ToolpathResult& r = *each;
        if (!r.tool.isLaser() || r.moves.empty()) continue;
        // A 0.5 mm beam on 0.1 mm cells gives 2.5, so radius 2. A beam narrower than two cells
        // gives 0 and draws a line one cell wide.
        const auto radius = static_cast<std::int64_t>(std::floor(r.tool.diameter * 0.5 / cell));
        // The first move has no known start, so its own target serves as one: a burning feed there
        // leaves only a dot.
        Vec2 previous{r.moves.front().to.x, r.moves.front().to.y};
        for (const Move& m : r.moves) {
            const Vec2 target{m.to.x, m.to.y};
            const double power = m.power ? static_cast<double>(*m.power) : r.tool.laserPower;
            // The negated test also skips a NaN power. The position must still advance, or the
            // next feed would be drawn from the wrong point.
            if (m.kind != MoveKind::feed || !(power > 0)) {
                previous = target;
                continue;
            }
            // Power 0.5 gives 128 and anything above 1 gives 255. The lower bound of 1 keeps a
            // very weak burn distinct from an untouched cell.
            const auto level = static_cast<std::uint8_t>(std::clamp(std::round(power * 255), 1.0, 255.0));
            const Vec2 d = target - previous;
            const double length = std::hypot(d.x, d.y);
            // A broken target burns nothing, and no count is made from it.
            if (!std::isfinite(length)) {
                // The broken point becomes the next start, so the segment leaving it is skipped
                // too.
                previous = target;
                continue;
            }
            // Steps come out shorter than one cell, which leaves no gaps: 1.05 mm on 0.2 mm cells
            // gives 10 steps of 0.105 mm. Both ends are stamped.
            const auto n = std::max<std::int64_t>(1, static_cast<std::int64_t>(length / (cell * 0.5)));
            if (grid.contains(previous) && grid.contains(target)) {
                for (std::int64_t i = 0; i <= n; ++i) {
                    const double t = static_cast<double>(i) / static_cast<double>(n);
                    stamp(previous.x + d.x * t, previous.y + d.y * t, radius, level);
                }
            } else if (const auto span = clippedSpan(previous, target, grid)) {
                // A segment from a far rapid target: only its part over the grid is
                // sampled, so its length cannot make the sampling run away.
                const Vec2 a = previous + d * span->first;
                // Runs from the entry point to the exit point, so the step count below follows the
                // clipped length.
                const Vec2 e = d * (span->second - span->first);
                const auto parts =
                    std::max<std::int64_t>(1, static_cast<std::int64_t>(std::hypot(e.x, e.y) / (cell * 0.5)));
                for (std::int64_t i = 0; i <= parts; ++i) {
                    const double t = static_cast<double>(i) / static_cast<double>(parts);
                    stamp(a.x + e.x * t, a.y + e.y * t, radius, level);
                }
            }
            previous = target;
        }
    }
    return map;
}

} // namespace quarn
