/*
 * Lays a cleared floor around the models and finds each model's outline inside a flat picture
 * border. The masks come first: the surface is copied, its maps are masked to their shapes, and
 * then a grid over the board records which cells lie on a model and how far each cell is from the
 * other kind. Point lookups and offset loops are answered from that grid, so a change to the
 * entries after it is built would leave it out of date.
 */
#include <algorithm>
#include <cmath>
#include <deque>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/ContourBuilder.h"
#include "QuarnCore/Models/DistanceTransform.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn {

namespace {
using relief::idx;
} // namespace

double ReliefSurface::Background::cellFor(double surfaceCell, const Rect2& board) {
    // Coarsening follows the clamp, so a large board can end above maxCell. A 1000 x 1000 mm board
    // at 0.1 would need 100 million cells; six steps of 1.25 bring the cell to about 0.38 and the
    // count below 8 million.
    double cell = std::clamp(surfaceCell, minCell, maxCell);
    // Capped, so a board of absurd size cannot loop forever.
    for (int step = 0; step < 200 && (board.width() / cell) * (board.height() / cell) > maxGridCells; ++step)
        cell *= coarsening;
    return cell;
}

ReliefSurface::Background::Background(const ReliefSurface& surface, Rect2 board_, double floor_,
                                      std::optional<double> band_, bool clip_)
    : board(board_), floor(floor_), band(band_), clip(clip_) {
    cell = cellFor(surface.cellSize, board);
    // A board that is no usable rectangle still gets one cell.
    const auto count = [&](double extent) {
        // Rounded up, so the last cell may stick out past the board. A NaN count fails both
        // comparisons and becomes 1.
        const double n = std::ceil(extent / cell);
        return n >= 1 && n <= maxGridCells ? static_cast<std::int64_t>(n) : std::int64_t{1};
    };
    nx = count(board.width());
    ny = count(board.height());

    onModel.assign(idx(nx * ny), 0);
    const int workers = GenerationContext::current()->budget().parallelWorkers;
    relief::parallelFor(workers, ny, [&](std::int64_t r) {
        for (std::int64_t c = 0; c < nx; ++c) {
            const Vec2 centre{board.minX + (static_cast<double>(c) + 0.5) * cell,
                              board.minY + (static_cast<double>(r) + 0.5) * cell};
            onModel[idx(r * nx + c)] = surface.modelCovers(centre) ? 1 : 0;
        }
    });
    std::vector<std::uint8_t> offModel(onModel.size());
    for (std::size_t i = 0; i < onModel.size(); ++i) offModel[i] = onModel[i] ? 0 : 1;
    // The first transform measures from model cells to the floor, the second from floor cells to
    // the model. The results are squared and in cells, hence the root and the factor below: 25 at
    // a cell of 0.2 is 1 mm.
    const auto inward = DistanceTransform::squaredDistanceToOutside(onModel, nx, ny, false);
    const auto outward = DistanceTransform::squaredDistanceToOutside(offModel, nx, ny, false);
    toFloor.resize(onModel.size());
    toModel.resize(onModel.size());
    for (std::size_t i = 0; i < onModel.size(); ++i) {
        toFloor[i] = static_cast<float>(std::sqrt(inward[i]) * cell);
        toModel[i] = static_cast<float>(std::sqrt(outward[i]) * cell);
    }

    area = board;
    if (band) {
        Rect2 u = Rect2::empty;
        for (const Entry& e : surface.entries) u = u.unionWith(e.rect);
        // The band grows the box around the models' frames, not their masked shapes, and is cut at
        // the board: a frame from 20 to 60 with a band of 10 on a board from 0 to 65 gives 10 to
        // 65.
        area = {std::max(board.minX, u.minX - *band), std::max(board.minY, u.minY - *band),
                std::min(board.maxX, u.maxX + *band), std::min(board.maxY, u.maxY + *band)};
    }
}

std::optional<std::int64_t> ReliefSurface::Background::index(Vec2 p) const {
    if (!board.contains(p)) return std::nullopt;
    // A point on the far edge would land one past the last cell: at 10 mm with cells of 0.5 the
    // division gives 20, which is pulled back to 19.
    const auto c = std::min(static_cast<std::int64_t>(std::floor((p.x - board.minX) / cell)), nx - 1);
    const auto r = std::min(static_cast<std::int64_t>(std::floor((p.y - board.minY) / cell)), ny - 1);
    return r * nx + c;
}

std::vector<std::vector<Vec2>> ReliefSurface::Background::offsetLoops(double distance) const {
    const std::int64_t px = nx + 2, py = ny + 2;
    // One ring of very low values surrounds the grid, so loops close along the board's edge
    // instead of running off it.
    std::vector<float> value(idx(px * py), -1e30f);
    for (std::int64_t r = 0; r < ny; ++r)
        for (std::int64_t c = 0; c < nx; ++c)
            value[idx((r + 1) * px + c + 1)] = static_cast<float>(distance + cell / 2 - toModel[idx(r * nx + c)]);
    // The origin is the ring's first sample, half a cell outside the board; that puts sample (1,
    // 1) on the centre of the first real cell. The half cell in the values is there because
    // toModel runs between cell centres: at distance 1 and cell 0.2 they reach 0 at 1.1 from the
    // last model centre, about 1 from its edge.
    ContourBuilder builder{Vec2{board.minX - cell / 2, board.minY - cell / 2}, cell, static_cast<int>(px),
                           static_cast<int>(py), {}, {}};
    for (std::int64_t j = 0; j + 1 < py; ++j)
        for (std::int64_t i = 0; i + 1 < px; ++i)
            builder.addSquare(i, j,
                              {value[idx(j * px + i)], value[idx(j * px + i + 1)], value[idx((j + 1) * px + i + 1)],
                               value[idx((j + 1) * px + i)]});
    return builder.loops(loopTolerance, 0);
}

std::optional<HeightMap::Mask> ReliefSurface::shapeMask(const HeightMap& map, double depth,
                                                        const HeightMap::Mask* raised) {
    const std::int64_t w = map.width, h = map.height;
    // A map that already has a mask is left alone, and a depth above 0 is needed for the division
    // below.
    if (w < 3 || h < 3 || map.mask || !(depth > 0)) return std::nullopt;
    std::vector<float> border;
    border.reserve(idx(2 * w + 2 * h));
    for (std::int64_t c = 0; c < w; ++c) {
        border.push_back(map.values[idx(c)]);
        border.push_back(map.values[idx((h - 1) * w + c)]);
    }
    // The corners were taken with the top and bottom rows, so they are skipped here.
    for (std::int64_t r = 1; r + 1 < h; ++r) {
        border.push_back(map.values[idx(r * w)]);
        border.push_back(map.values[idx(r * w + w - 1)]);
    }
    std::sort(border.begin(), border.end());
    // The median holds the border's level even where the model touches less than half of the
    // border.
    const double level = border[border.size() / 2];
    // The tolerance is 2 % of the depth but at least 0.15 mm, in map units: 0.03 at depth 5, 0.02
    // at depth 20.
    const double tol = std::max(0.02 * depth, 0.15) / depth;
    const double top = *std::max_element(map.values.begin(), map.values.end());
    if (top - tol < level) return std::nullopt;

    HeightMap::Mask joined(idx(w * h), 0);
    std::deque<std::int64_t> queue;
    std::int64_t count = 0;
    auto tryJoin = [&](std::int64_t x, std::int64_t y) {
        const std::int64_t k = y * w + x;
        // Raised pixels never join, so an emboss standing on the flat margin stays part of the
        // model. Marking a pixel as it is queued keeps it from being queued twice.
        if (joined[idx(k)] || (raised && (*raised)[idx(k)])) return;
        if (!(std::abs(static_cast<double>(map.values[idx(k)]) - level) <= tol)) return;
        joined[idx(k)] = 1;
        ++count;
        queue.push_back(k);
    };
    for (std::int64_t c = 0; c < w; ++c) {
        tryJoin(c, 0);
        tryJoin(c, h - 1);
    }
    for (std::int64_t r = 0; r < h; ++r) {
        tryJoin(0, r);
        tryJoin(w - 1, r);
    }
    // The fill spreads from the border through side neighbours alone, so a flat area at border
    // level that the model encloses stays model.
    while (!queue.empty()) {
        const std::int64_t k = queue.front();
        queue.pop_front();
        const std::int64_t x = k % w, y = k / w;
        if (x > 0) tryJoin(x - 1, y);
        if (x + 1 < w) tryJoin(x + 1, y);
        if (y > 0) tryJoin(x, y - 1);
        if (y + 1 < h) tryJoin(x, y + 1);
    }
    const double fraction = static_cast<double>(count) / static_cast<double>(w * h);
    // A margin under 1 % or over 99 % of the picture is not taken as a border around a shape.
    if (fraction < 0.01 || fraction > 0.99) return std::nullopt;
    HeightMap::Mask mask(idx(w * h));
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = joined[i] ? 0 : 1;
    return mask;
}

ReliefSurface ReliefSurface::withBackground(Rect2 board, double floor, std::optional<double> band, bool clip,
                                            bool keepFrame) const {
    ReliefSurface copy = *this;
    if (!keepFrame) {
        // Found afresh from the masks made below; with keepFrame the copied value stands.
        copy.engraveOnClearedMargin = false;
        for (Entry& e : copy.entries) {
            const auto cells = e.detailCells();
            auto mask = shapeMask(e.map, e.depth, cells ? &cells->first : nullptr);
            // Without a recognisable border the entry keeps its frame and any mask it had.
            if (!mask) continue;
            if (!copy.engraveOnClearedMargin && cells)
                for (std::size_t i = 0; i < mask->size(); ++i)
                    if (!(*mask)[i] && cells->second[i]) {
                        copy.engraveOnClearedMargin = true;
                        break;
                    }
            HeightMap masked = e.map;
            masked.mask = std::move(*mask);
            e = Entry(std::move(masked), e.rect, e.depth, std::move(e.details));
        }
    }
    // Must come after the masks: the grid asks the copy which points its models cover.
    copy.background.emplace(copy, board, floor, band, clip);
    return copy;
}

} // namespace quarn
