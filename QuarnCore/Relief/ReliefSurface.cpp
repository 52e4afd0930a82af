/*
 * Turns placed models into height entries and answers height, coverage and depth queries over
 * them. Detail shapes become distance fields, which the entries keep beside their map, frame and
 * depth. A height query goes through the entries whose frame and mask take the point, converts it
 * to pixel coordinates, samples the map, adds the details' term and keeps the highest result. Both
 * building constructors drop unusable entries first and derive the cell sizes last, since those
 * sizes divide by the map's pixel counts.
 */
#include "QuarnCore/Relief/ReliefSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"

namespace quarn {

namespace {

constexpr double unsetOffset = -1e8;  // a field sample below this is off the field's grid

using relief::idx;

// On each axis at most one of the two differences is positive, so a point inside gives 0; one 3
// left of and 4 above the rectangle gives 5.
double distanceToRect(Vec2 p, const Rect2& r) {
    const double dx = std::max({r.minX - p.x, 0.0, p.x - r.maxX});
    const double dy = std::max({r.minY - p.y, 0.0, p.y - r.maxY});
    return std::hypot(dx, dy);
}

Rect2 boundsOf(const DistanceField::Loops& loops) {
    Rect2 r = Rect2::empty;
    for (const auto& loop : loops)
        for (Vec2 p : loop) r = r.including(p);
    return r;
}

} // namespace

// Detail fields ---------------------------------------------------------------

double ReliefSurface::DetailField::offset(Vec2 p) const {
    // The field is not sampled off its bounds; out there the detail counts as making no change.
    if (!bounds.contains(p)) return 0;
    return DetailProfile::offset(field->sample(p), open, detail);
}

double ReliefSurface::DetailField::distanceOutside(Vec2 p) const {
    if (bounds.contains(p)) {
        const double m = field->sample(p);
        // A stroke's field measures from its centreline, so half the line width comes off: with a
        // half width of 1, a sample of -1.5 gives 0.5. A closed field is positive inside, hence
        // the flipped sign.
        if (m > unsetOffset) return open ? std::abs(m) - detail.halfLineWidth() : -m;
    }
    // The bounds already lie at least fieldMargin outside the shape's box, so the margin is added
    // back. Past a corner this understates the true distance and never overstates it. A sample off
    // the grid but within the bounds ends up here too and gives fieldMargin.
    return distanceToRect(p, bounds) + fieldMargin;
}

std::vector<ReliefSurface::DetailField> ReliefSurface::detailFields(const Project& project, const PlacedModel& model,
                                                                    double cellSize) {
    const double base = std::min(0.2, cellSize);
    std::vector<DetailField> fields;
    for (const SurfaceDetail& detail : model.details) {
        // Details that do not shape the surface get no field, so the result can be shorter than
        // the model's list.
        if (!detail.shapesSurface()) continue;
        DistanceField::Loops closed, strokes;
        for (const VectorPath& path : project.detailPaths(detail)) {
            const VectorPath clean = path.cleaned(1e-6);
            const auto& pts = clean.points();
            // Cleaning opens a closed path that shrinks below three points; it stays a closed one.
            const bool isClosed = clean.closed() || path.closed();
            // A closed path with fewer than three points falls through both branches and is
            // dropped; it does not turn into a stroke.
            if (isClosed && pts.size() > 2) {
                closed.push_back(pts);
            } else if (!isClosed && pts.size() >= 2) {
                // The field takes closed loops, so a stroke is walked out and back: A B C becomes
                // A B C C B A, a loop without area. Its distances are therefore read without their
                // sign.
                std::vector<Vec2> there(pts);
                there.insert(there.end(), pts.rbegin(), pts.rend());
                strokes.push_back(std::move(there));
            }
        }
        const double run = detail.bevel();
        // A sloped wall gets at least four cells across its run: with a base of 0.2, a run of 0.4
        // gives 0.1. A run of 0.05 would give 0.0125, which the 0.03 floor below raises.
        const double slopeCell = detail.wall == SurfaceDetail::Wall::sloped && run > 0 ? std::min(run * 0.25, base) : base;
        if (!closed.empty()) {
            auto field = std::make_shared<const DistanceField>(closed, DetailField::fieldMargin, std::max(0.03, slopeCell),
                                                               DetailField::maxCells);
            fields.push_back({detail, false, std::move(field), boundsOf(closed).expanded(DetailField::fieldMargin)});
        }
        if (!strokes.empty()) {
            // Half the line width is added so that the field reaches fieldMargin beyond the line's
            // edge, not just beyond its centreline.
            const double margin = detail.lineWidth * 0.5 + DetailField::fieldMargin;
            // A quarter of the line width keeps narrow lines resolved: a 0.4 mm line gets cells of
            // 0.1 or finer, but not below 0.03.
            const double cell = std::max(0.03, std::min(detail.lineWidth * 0.25, slopeCell));
            auto field = std::make_shared<const DistanceField>(strokes, margin, cell, DetailField::maxCells);
            fields.push_back({detail, true, std::move(field), boundsOf(strokes).expanded(margin)});
        }
    }
    return fields;
}

// Entries ---------------------------------------------------------------------

ReliefSurface::Entry::Entry(HeightMap map_, Rect2 rect_, double depth_, std::vector<DetailField> details_)
    : map(std::move(map_)), rect(rect_), depth(depth_), details(std::move(details_)) {
    // Derived from the details once, here; replacing the details later means building a new Entry,
    // or detailTerm and the depths would use stale extremes.
    for (const DetailField& f : details) {
        if (f.detail.carve == SurfaceDetail::Carve::emboss && f.detail.height > 0)
            hMax = std::max(hMax, f.detail.height);
        if (f.detail.carve == SurfaceDetail::Carve::engrave) engraveMax = std::max(engraveMax, f.detail.height);
    }
}

// The frame's edges map to -0.5 and width - 0.5. With 10 pixels over 20 mm, a point 1 mm from the
// left edge gives 0, the first pixel's centre. Rows count down from maxY. Both extents must be
// above 0.
std::pair<double, double> ReliefSurface::Entry::pixelAt(Vec2 p) const {
    const double w = static_cast<double>(map.width), h = static_cast<double>(map.height);
    return {w * (p.x - rect.minX) / (rect.maxX - rect.minX) - 0.5, h * (rect.maxY - p.y) / (rect.maxY - rect.minY) - 0.5};
}

bool ReliefSurface::Entry::maskAllows(Vec2 p) const {
    if (!map.mask) return true;
    const auto [sx, sy] = pixelAt(p);
    const auto nearest = [](double s, std::int64_t n) {
        const double r = std::round(s);
        // The negated test catches NaN as well as negatives. The cap at 9e18 comes before the cast
        // because converting a larger double to a 64-bit integer is undefined. On the frame's
        // edges -0.5 rounds to -1 and becomes 0, and n - 0.5 rounds to n and becomes n - 1.
        if (!(r >= 0)) return std::int64_t{0};
        return std::min(static_cast<std::int64_t>(std::min(r, 9e18)), n - 1);
    };
    return (*map.mask)[idx(nearest(sy, map.height) * map.width + nearest(sx, map.width))] != 0;
}

// Overlapping details do not add up: the largest raise and the deepest sink count. Subtracting
// hMax lowers the whole model so that the tallest emboss ends at the material's top. With embosses
// of 1 and 2 over an engraving of -0.5 and hMax 2, the term is 2 - 0.5 - 2 = -0.5; untouched
// ground gets -2.
double ReliefSurface::Entry::detailTerm(Vec2 p) const {
    if (details.empty()) return 0;
    double raise = 0, sink = 0;
    for (const DetailField& f : details) {
        const double o = f.offset(p);
        raise = std::max(raise, o);
        sink = std::min(sink, o);
    }
    return raise + sink - hMax;
}

std::optional<std::pair<HeightMap::Mask, HeightMap::Mask>> ReliefSurface::Entry::detailCells() const {
    if (details.empty()) return std::nullopt;
    const std::int64_t w = map.width, h = map.height;
    HeightMap::Mask raised(idx(w * h), 0), sunk(idx(w * h), 0);
    const double cw = rect.width() / static_cast<double>(w), ch = rect.height() / static_cast<double>(h);
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c) {
            // Details are tested at the pixel's centre alone, so one that passes between centres
            // marks nothing. A pixel under both an emboss and an engraving can be set in both
            // masks.
            const Vec2 p{rect.minX + (static_cast<double>(c) + 0.5) * cw, rect.maxY - (static_cast<double>(r) + 0.5) * ch};
            for (const DetailField& f : details) {
                const double o = f.offset(p);
                if (o > 0) raised[idx(r * w + c)] = 1;
                if (o < 0) sunk[idx(r * w + c)] = 1;
            }
        }
    return std::pair{std::move(raised), std::move(sunk)};
}

// The surface -----------------------------------------------------------------

ReliefSurface::ReliefSurface(std::vector<Entry> entries_) : entries(std::move(entries_)) {
    // As in the build from a project: a map without pixels or an empty frame is no model.
    std::erase_if(entries, [](const Entry& e) {
        // Written as negated comparisons so that a NaN extent is removed as well.
        return e.map.width <= 0 || e.map.height <= 0 || !(e.rect.width() > 0) || !(e.rect.height() > 0);
    });
    deriveCellSizes();
}

ReliefSurface::ReliefSurface(const Project& project, const std::vector<Uuid>& frameIDs) {
    for (const Uuid& id : frameIDs) {
        const std::optional<PlacedModel> model = project.model(id);
        if (!model) continue;
        const VectorPath* path = project.path(id);
        if (!path) continue;
        HeightMap map = model->heightMap();
        const Rect2 rect = path->bounds();
        if (!(rect.width() > 0) || !(rect.height() > 0)) continue;
        // A map without pixels would have an infinite pixel size.
        if (map.width <= 0 || map.height <= 0) continue;
        const double pixel = std::min(rect.width() / static_cast<double>(map.width),
                                      rect.height() / static_cast<double>(map.height));
        auto details = detailFields(project, *model, pixel);
        // The map is moved last, after its size has set the pixel. A negative depth becomes 0.
        entries.emplace_back(std::move(map), rect, std::max(model->depth, 0.0), std::move(details));
    }
    deriveCellSizes();
}

void ReliefSurface::deriveCellSizes() {
    cellSize = defaultCellSize;
    detailCellSize.reset();
    bool any = false;
    for (const Entry& e : entries) {
        const double pixel = std::min(e.rect.width() / static_cast<double>(e.map.width),
                                      e.rect.height() / static_cast<double>(e.map.height));
        // The first entry replaces the default instead of competing with it, so a lone map with
        // 0.5 mm pixels gives 0.5 and not 0.2.
        cellSize = any ? std::min(cellSize, pixel) : pixel;
        any = true;
        for (const DetailField& f : e.details)
            detailCellSize = detailCellSize ? std::min(*detailCellSize, f.field->cellSize()) : f.field->cellSize();
    }
}

std::optional<double> ReliefSurface::z(Vec2 p) const {
    std::optional<double> best;
    for (const Entry& e : entries) {
        if (!e.rect.contains(p) || !e.maskAllows(p)) continue;
        const auto [sx, sy] = e.pixelAt(p);
        const double v = e.map.sample(sx, sy);
        // A map value of 1 is the top and 0 is the full depth: 0.6 at depth 5 gives -2, and an
        // hMax of 1 with no detail at p lowers that to -3.
        const double h = (v - 1) * e.depth + e.detailTerm(p);
        if (!best || h > *best) best = h;
    }
    return best;
}

std::pair<HeightMap, double> ReliefSurface::compositeMap(std::size_t index) const {
    const Entry& e = entries[index];
    if (e.details.empty()) return {e.map, e.depth};
    // Small maps are doubled each way so that details finer than a pixel show: 1000 x 1000 becomes
    // 2000 x 2000, while anything larger keeps its size.
    const std::int64_t s = e.map.width * e.map.height <= compositeRefineLimit ? 2 : 1;
    const std::int64_t w = e.map.width * s, h = e.map.height * s;
    const double total = e.depth + e.hMax + e.engraveMax;
    const double cw = e.rect.width() / static_cast<double>(w), ch = e.rect.height() / static_cast<double>(h);
    std::vector<float> values(idx(w * h), 0.f);
    const auto& srcMask = e.map.mask;
    const int workers = GenerationContext::current()->budget().parallelWorkers;
    relief::parallelFor(workers, h, [&](std::int64_t r) {
        for (std::int64_t c = 0; c < w; ++c) {
            // Integer division leads back to the source pixel. Masked-out cells keep the value 0
            // and stay excluded through the mask built below.
            if (srcMask && !(*srcMask)[idx((r / s) * e.map.width + c / s)]) continue;
            const Vec2 p{e.rect.minX + (static_cast<double>(c) + 0.5) * cw,
                         e.rect.maxY - (static_cast<double>(r) + 0.5) * ch};
            const auto [sx, sy] = e.pixelAt(p);
            const double z = (e.map.sample(sx, sy) - 1) * e.depth + e.detailTerm(p);
            // Rescales the height so that (value - 1) * total gives it back. With depth 5, hMax 1
            // and engraveMax 2 the total is 8, and a height of -2 is stored as 0.75. Workers write
            // to separate rows, so no lock is needed.
            values[idx(r * w + c)] = static_cast<float>(std::clamp((z + total) / total, 0.0, 1.0));
        }
    });
    if (!srcMask) return {HeightMap(w, h, std::move(values)), total};
    HeightMap::Mask mask(idx(w * h));
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c) mask[idx(r * w + c)] = (*srcMask)[idx((r / s) * e.map.width + c / s)];
    return {HeightMap(w, h, std::move(values), std::move(mask)), total};
}

double ReliefSurface::modelDepth() const {
    double d = 0;
    for (const Entry& e : entries) d = std::max(d, e.depth + e.hMax);
    return d;
}

double ReliefSurface::maxDepth() const {
    double d = 0;
    for (const Entry& e : entries) d = std::max(d, e.depth + e.hMax + e.engraveMax);
    // The floor is a height, negative below the top, so it is negated to compare as a depth: -10
    // counts as 10.
    return std::max(d, background ? -background->floor : 0.0);
}

double ReliefSurface::embossHeight() const {
    double h = 0;
    for (const Entry& e : entries) h = std::max(h, e.hMax);
    return h;
}

bool ReliefSurface::hasDetail() const {
    return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.details.empty(); });
}

bool ReliefSurface::hasMask() const {
    return background || std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.map.mask.has_value(); });
}

std::vector<Rect2> ReliefSurface::frames() const {
    if (background) return {background->area};
    std::vector<Rect2> r;
    r.reserve(entries.size());
    for (const Entry& e : entries) r.push_back(e.rect);
    return r;
}

bool ReliefSurface::modelCovers(Vec2 p) const {
    // The frame test must come first: maskAllows clamps to the border pixels and would also answer
    // for points outside.
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.rect.contains(p) && e.maskAllows(p); });
}

bool ReliefSurface::covers(Vec2 p) const {
    if (modelCovers(p)) return true;
    if (!background) return false;
    const auto i = background->index(p);
    if (!i) return false;
    // Without a band the whole board counts as covered; with one, a cell counts up to that
    // distance from the nearest model cell.
    return !background->band || *background->band >= background->toModel[idx(*i)];
}

bool ReliefSurface::detailCovers(Vec2 p, double within) const {
    for (const Entry& e : entries)
        for (const DetailField& f : e.details)
            if (f.distanceOutside(p) <= within) return true;
    return false;
}

} // namespace quarn
