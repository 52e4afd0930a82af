/*
 * Works on the footprint of a height map, meaning which cells its mask marks as covered, and
 * leaves the heights alone. The operations start from the current coverage, where a map without a
 * mask counts as covered everywhere, build a fresh mask and hand back a copy of the map that
 * carries it. The map they are called on never changes, so calls can be chained.
 */
#include <cstdint>
#include <vector>

#include "QuarnCore/Models/DistanceTransform.h"
#include "QuarnCore/Models/HeightMap.h"

namespace quarn {

namespace {

std::size_t cellIndex(std::int64_t i) { return static_cast<std::size_t>(i); }

} // namespace

HeightMap::Mask HeightMap::coverage() const {
    if (mask) return *mask;
    return Mask(cellIndex(width * height), 1);
}

HeightMap HeightMap::withMask(Mask m) const {
    HeightMap out = *this;
    out.mask = std::move(m);
    return out;
}

// Can only take cells away: keeping is asked about covered cells alone, row by row, and an
// uncovered cell stays uncovered whatever it would answer.
HeightMap HeightMap::trimmed(const std::function<bool(std::int64_t x, std::int64_t y)>& keeping) const {
    Mask m = coverage();
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            std::uint8_t& cell = m[cellIndex(y * width + x)];
            if (cell && !keeping(x, y)) cell = 0;
        }
    return withMask(std::move(m));
}

// Shrinks the footprint by radius and grows it back by the same amount, so parts too narrow to
// survive the shrinking vanish. A long strip 3 cells wide has squared distance 4 along its middle:
// radius 1 keeps it (4 > 1), radius 2 removes it (4 > 4 fails).
HeightMap HeightMap::openedFootprint(std::int64_t radius, std::optional<std::int64_t> keepArea) const {
    if (radius <= 0) return *this;
    const Mask m = coverage();
    const std::size_t n = m.size();
    // In doubles, so a radius far beyond the grid cannot overflow; exact for
    // every radius a grid can use.
    const double r2 = static_cast<double>(radius) * static_cast<double>(radius);

    const std::vector<double> toOutside = DistanceTransform::squaredDistanceToOutside(m, width, height, true);
    // Stored inverted: surviving cells hold 0, so the second transform sees them as the outside
    // and measures the distance to them.
    Mask notEroded(n, 1);
    bool anyEroded = false;
    for (std::size_t i = 0; i < n; ++i)
        if (toOutside[i] > r2) {
            notEroded[i] = 0;
            anyEroded = true;
        }

    // If nothing survived the shrinking there is nothing to grow from, and this stays empty unless
    // keepArea restores pieces below.
    Mask opened(n, 0);
    if (anyEroded) {
        // Distance to the nearest eroded cell; the border plays no part.
        const std::vector<double> toEroded = DistanceTransform::squaredDistanceToOutside(notEroded, width, height, false);
        for (std::size_t i = 0; i < n; ++i) opened[i] = m[i] && r2 >= toEroded[i];
    }

    if (keepArea) {
        // Removed pieces larger than keepArea were not bumps: put them back.
        std::vector<std::uint8_t> seen(n, 0);
        std::vector<std::int64_t> queue;
        for (std::int64_t start = 0; start < static_cast<std::int64_t>(n); ++start) {
            // Each flood starts at a removed cell not yet reached and gathers its whole piece
            // through the four side neighbours; pieces touching only at a corner count separately.
            if (!m[cellIndex(start)] || opened[cellIndex(start)] || seen[cellIndex(start)]) continue;
            queue.clear();
            queue.push_back(start);
            seen[cellIndex(start)] = 1;
            // Walked by index because visit appends to the queue, which may move its storage.
            for (std::size_t head = 0; head < queue.size(); ++head) {
                const std::int64_t cell = queue[head];
                const std::int64_t x = cell % width, y = cell / width;
                auto visit = [&](std::int64_t cx, std::int64_t cy) {
                    if (cx < 0 || cy < 0 || cx >= width || cy >= height) return;
                    const std::size_t j = cellIndex(cy * width + cx);
                    if (m[j] && !opened[j] && !seen[j]) {
                        // Marked when queued, not when visited, so a cell enters once and the
                        // queue's size is the piece's area.
                        seen[j] = 1;
                        queue.push_back(static_cast<std::int64_t>(j));
                    }
                };
                visit(x - 1, y);
                visit(x + 1, y);
                visit(x, y - 1);
                visit(x, y + 1);
            }
            // With keepArea 10, a piece of 10 cells stays removed and one of 11 returns.
            if (static_cast<std::int64_t>(queue.size()) > *keepArea)
                for (const std::int64_t cell : queue) opened[cellIndex(cell)] = 1;
        }
    }
    return withMask(std::move(opened));
}

HeightMap HeightMap::withoutSpecks(double minFraction) const {
    if (!mask) return *this;
    const std::optional<std::vector<Piece>> pieces = footprintPieces(minFraction);
    if (!pieces) return *this;
    Mask kept(cellIndex(width * height), 0);
    // Pieces have their own coordinates, offset by x0 and y0. Cell (1, 2) of a piece at x0 = 10,
    // y0 = 5 in a map 100 wide lands at 7 * 100 + 11 = 711.
    for (const Piece& piece : *pieces)
        for (std::int64_t j = 0; j < piece.map.height; ++j)
            for (std::int64_t i = 0; i < piece.map.width; ++i)
                if (piece.map.isCovered(i, j)) kept[cellIndex((piece.y0 + j) * width + piece.x0 + i)] = 1;
    return withMask(std::move(kept));
}

} // namespace quarn
