/*
 * Cuts placed models down to a new footprint and keeps the design consistent with the result. The
 * trimming functions rasterize loops onto a model's height map cells, clear the coverage of the
 * cells to be removed, and hand the masked map to the refit; edge cleaning gets its mask from a
 * morphological opening instead. The refit drops specks, crops the map, retraces the outline, and
 * replaces the frame, its holes, the toolpath references and the stored images together. The map
 * must be laid over the frame rectangle it had before the edit, since that is what its cells
 * correspond to.
 */
#include "QuarnCore/Models/ModelTrim.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelFootprint.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

namespace {

// Refits drop pieces smaller than this share of the covered cells.
constexpr double speckFraction = 0.002;

// The pointer refers into the given list, so it must not be used after that list is changed or
// replaced.
const VectorPath* findPath(const std::vector<VectorPath>& paths, const Uuid& id) {
    for (const VectorPath& p : paths)
        if (p.id == id) return &p;
    return nullptr;
}

// A model whose stored heights cannot be read becomes an empty result, so callers can skip it and
// go on with the other models.
std::optional<HeightMap> readMap(const PlacedModel& model) {
    try {
        return model.heightMap();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool hasArea(const Rect2& r) { return r.minX < r.maxX && r.minY < r.maxY; }

// The frame path and, when the frame had a group before the edit, every path
// of that group, in path order.
std::vector<VectorPath> frameMembers(const std::vector<VectorPath>& paths, const Uuid& frameID,
                                     const std::optional<Uuid>& groupID) {
    std::vector<VectorPath> out;
    for (const VectorPath& p : paths)
        if (p.id == frameID || (groupID && p.groupID == groupID)) out.push_back(p);
    return out;
}

std::vector<std::vector<Vec2>> loopsOf(const ModelTrim::Region& region) {
    std::vector<std::vector<Vec2>> loops{region.outer};
    loops.insert(loops.end(), region.holes.begin(), region.holes.end());
    return loops;
}

// Rounds halves away from zero, bounded so that absurd widths cannot overflow.
std::int64_t roundedCount(double v) { return std::llround(std::min(v, 1e15)); }

} // namespace

// Holes are not marked as such: they are the closed paths in the frame's group whose first point
// lies inside the frame. Only that point is tested, and a frame without a group has no holes.
std::vector<VectorPath> ModelTrim::footprintHoles(const std::vector<VectorPath>& paths, const Uuid& frameID) {
    const VectorPath* frame = findPath(paths, frameID);
    if (!frame || !frame->groupID) return {};
    std::vector<VectorPath> holes;
    for (const VectorPath& p : paths) {
        if (p.groupID != frame->groupID || p.id == frame->id || !p.closed() || p.points().size() < 3 ||
            frame->points().size() < 3)
            continue;
        if (points::contains(frame->points(), p.points().front())) holes.push_back(p);
    }
    return holes;
}

// Here rect is the area of the whole map, including cells that are no longer covered. Every check
// that can fail, image encoding included, runs before the first write to the design, so a false
// result leaves the design as it was.
bool ModelTrim::refitModel(Design design, const Uuid& modelID, const HeightMap& map, const Rect2& rect) {
    auto model = std::find_if(design.models.begin(), design.models.end(),
                              [id = modelID](const PlacedModel& m) { return m.id == id; });
    if (model == design.models.end()) return false;
    auto frame = std::find_if(design.paths.begin(), design.paths.end(),
                              [&](const VectorPath& p) { return p.id == model->frameID; });
    if (frame == design.paths.end() || map.width <= 0 || map.height <= 0) return false;
    // A map that breaks its own size invariant is refused rather than read past its end.
    const auto cells = static_cast<std::size_t>(map.width * map.height);
    if (map.values.size() != cells || (map.mask && map.mask->size() != cells)) return false;

    // Specks go before the bounds are taken; otherwise a stray cell far from the model would keep
    // the crop, and so the frame, too large.
    const HeightMap clean = map.withoutSpecks(speckFraction);
    const std::optional<HeightMap::CellBounds> covered = clean.coveredBounds();
    if (!covered) return false;
    HeightMap kept = clean.cropped(covered->x0, covered->y0, covered->x1, covered->y1);
    if (kept.mask && std::all_of(kept.mask->begin(), kept.mask->end(), [](std::uint8_t c) { return c != 0; }))
        kept.mask.reset();

    const std::optional<std::vector<std::uint8_t>> heightsPNG = kept.pngData();
    if (!heightsPNG) return false;
    // A mask that cannot be stored would leave the model covering every cell.
    std::optional<std::vector<std::uint8_t>> maskPNG;
    if (kept.mask) {
        maskPNG = kept.maskPNGData();
        if (!maskPNG) return false;
    }

    // The covered bounds are inclusive, hence the + 1, and row 0 is at the top, hence the
    // subtraction from maxY. For a 10 by 10 map over 0..100 on both axes, columns 2..5 and rows
    // 1..4 give x 20..60 and y 50..90.
    const double cw = (rect.maxX - rect.minX) / static_cast<double>(map.width);
    const double ch = (rect.maxY - rect.minY) / static_cast<double>(map.height);
    const Rect2 placed(rect.minX + static_cast<double>(covered->x0) * cw,
                       rect.maxY - static_cast<double>(covered->y1 + 1) * ch,
                       rect.minX + static_cast<double>(covered->x1 + 1) * cw,
                       rect.maxY - static_cast<double>(covered->y0) * ch);

    // The old holes are found through the old frame's points and group, so this must happen before
    // the path list is rebuilt.
    const std::vector<VectorPath> oldHoles = footprintHoles(design.paths, frame->id);
    std::optional<ModelFootprint::Outline> outline;
    if (kept.mask) outline = ModelFootprint::outline(*kept.mask, kept.width, kept.height, placed);

    std::optional<Uuid> group = frame->groupID;
    // The shared group is what lets footprintHoles find the holes later, so an ungrouped frame
    // gets one as soon as there are holes to attach.
    if (!group && outline && !outline->holes.empty()) group = Uuid::random();

    std::vector<Vec2> framePoints;
    if (outline) framePoints = outline->outer;
    else
        framePoints = {{placed.minX, placed.minY}, {placed.maxX, placed.minY}, {placed.maxX, placed.maxY},
                       {placed.minX, placed.maxY}};
    // The frame keeps its id, so the model and any toolpath that names it still refer to the new
    // shape.
    VectorPath newFrame(frame->id, std::move(framePoints), true, group);
    newFrame.layerID = frame->layerID;
    std::vector<VectorPath> newHoles;
    if (outline)
        for (const auto& loop : outline->holes) {
            VectorPath& hole = newHoles.emplace_back(Uuid::random(), loop, true, group);
            hole.layerID = frame->layerID;
        }

    std::unordered_set<Uuid> oldHoleIDs;
    for (const VectorPath& h : oldHoles) oldHoleIDs.insert(h.id);
    const auto frameIndex = frame - design.paths.begin();
    std::vector<VectorPath> paths;
    paths.reserve(design.paths.size() + newHoles.size());
    // The new holes follow directly behind the frame, old holes are left out, and the remaining
    // paths keep their order.
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(design.paths.size()); ++i) {
        VectorPath& p = design.paths[static_cast<std::size_t>(i)];
        if (i == frameIndex) {
            paths.push_back(newFrame);
            paths.insert(paths.end(), newHoles.begin(), newHoles.end());
        } else if (!oldHoleIDs.contains(p.id)) {
            paths.push_back(std::move(p));
        }
    }
    // Iterators into the old path list, frame among them, are invalid from here on.
    design.paths = std::move(paths);

    if (!oldHoleIDs.empty())
        for (ToolpathSpec& spec : design.toolpaths) {
            if (std::none_of(spec.pathIDs.begin(), spec.pathIDs.end(),
                             [&](const Uuid& id) { return oldHoleIDs.contains(id); }))
                continue;
            // Old and new holes have no one-to-one match, so a toolpath that used at least one old
            // hole receives all the new ones. Toolpaths that used none are left alone.
            std::erase_if(spec.pathIDs, [&](const Uuid& id) { return oldHoleIDs.contains(id); });
            for (const VectorPath& h : newHoles) spec.pathIDs.push_back(h.id);
        }

    // The depth stays; the recorded depth per width follows the new width.
    if (model->lockedDepthPerWidth && placed.maxX - placed.minX > 1e-9)
        model->lockedDepthPerWidth = *model->lockedDepthPerWidth * (rect.maxX - rect.minX) / (placed.maxX - placed.minX);
    // Heights and mask are replaced together because both were cropped to the same size.
    model->heights = *heightsPNG;
    if (maskPNG) model->mask = Cow<PlacedModel::Bytes>(std::move(*maskPNG));
    else model->mask.reset();
    return true;
}

std::optional<ModelTrim::Region> ModelTrim::footprintRegion(const std::vector<VectorPath>& paths, const Uuid& frameID) {
    const VectorPath* frame = findPath(paths, frameID);
    if (!frame || !frame->closed() || frame->points().size() <= 2) return std::nullopt;
    Region region{frame->points(), {}};
    for (const VectorPath& h : footprintHoles(paths, frameID)) region.holes.push_back(h.points());
    return region;
}

// The first pair of points sets the shift, and every other pair must agree with it to within 1e-6.
// A square moved by (5, 0) yields that shift, while a scaled one yields nothing. Paths are matched
// by position and id, and only up to the shorter list, so the caller has to compare the list
// lengths itself.
std::optional<Vec2> ModelTrim::commonShift(const std::vector<VectorPath>& a, const std::vector<VectorPath>& b) {
    std::optional<Vec2> shift;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        const auto& pa = a[k].points();
        const auto& pb = b[k].points();
        if (a[k].id != b[k].id || pa.empty() || pa.size() != pb.size()) return std::nullopt;
        if (!shift) shift = pb.front() - pa.front();
        for (std::size_t i = 0; i < pa.size(); ++i)
            if (((pb[i] - pa[i]) - *shift).length() > 1e-6) return std::nullopt;
    }
    return shift;
}

// Marks the cells whose center lies inside the loops, one row at a time. Crossings of all loops
// are sorted together and filled in pairs, an even-odd rule that leaves a hole's cells at 0
// without treating holes specially.
std::vector<std::uint8_t> ModelTrim::cellsInside(const std::vector<std::vector<Vec2>>& loops, const Rect2& rect,
                                                 std::int64_t width, std::int64_t height) {
    std::vector<std::uint8_t> inside(static_cast<std::size_t>(std::max<std::int64_t>(0, width * height)), 0);
    if (width <= 0 || height <= 0) return inside;
    const double cw = (rect.maxX - rect.minX) / static_cast<double>(width);
    const double ch = (rect.maxY - rect.minY) / static_cast<double>(height);
    const auto last = static_cast<double>(width - 1);
    std::vector<double> crossings;
    for (std::int64_t r = 0; r < height; ++r) {
        const double y = rect.maxY - (static_cast<double>(r) + 0.5) * ch;
        crossings.clear();
        for (const auto& loop : loops) {
            if (loop.size() <= 2) continue;
            for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
                const Vec2 pi = loop[i], pj = loop[j];
                // The half-open comparison counts a vertex lying exactly on the row once for a
                // boundary passing through it, so crossings stay paired. It also skips horizontal
                // edges, which would divide by zero.
                if ((y < pi.y) != (y < pj.y)) crossings.push_back((pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y) + pi.x);
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Column bounds stay in doubles until they are inside the grid.
            const double first = std::max(0.0, std::ceil((crossings[k] - rect.minX) / cw - 0.5));
            // A center on the left crossing is inside and one on the right crossing is outside.
            // With minX 0 and cells 1 wide, crossings 2.3 and 5.5 give first = 2 and end = 4; cell
            // 5, centered at 5.5, is excluded.
            const double end = std::min(last, std::ceil((crossings[k + 1] - rect.minX) / cw - 0.5) - 1);
            // A span that falls between two centers holds no cell: 2.6 to 2.9 gives first = 3 and
            // end = 2.
            if (!(first <= end)) continue;
            std::uint8_t* row = inside.data() + r * width;
            std::fill(row + static_cast<std::int64_t>(first), row + static_cast<std::int64_t>(end) + 1, 1);
        }
    }
    return inside;
}

// Compares each frame and its group before and after an edit, and removes the part of the model
// that the edit cut away. Models without a frame in either list are skipped, and the returned ids
// are those whose refit succeeded.
std::vector<Uuid> ModelTrim::trimModelsReshaped(Design edited, const std::vector<VectorPath>& before) {
    std::vector<Uuid> trimmed;
    // Refits rewrite the model list, so models are visited by id.
    std::vector<std::pair<Uuid, Uuid>> models;
    for (const PlacedModel& m : edited.models) models.emplace_back(m.id, m.frameID);
    for (const auto& [modelID, frameID] : models) {
        const VectorPath* oldFrame = findPath(before, frameID);
        if (!oldFrame || !findPath(edited.paths, frameID)) continue;
        const std::vector<VectorPath> oldMembers = frameMembers(before, frameID, oldFrame->groupID);
        // Both lists are gathered with the group id from before the edit, so a path that joined or
        // left that group shows up as a difference.
        const std::vector<VectorPath> newMembers = frameMembers(edited.paths, frameID, oldFrame->groupID);
        if (oldMembers == newMembers) continue;
        // A group that was only moved carries its model along.
        if (oldMembers.size() == newMembers.size())
            if (const auto shift = commonShift(oldMembers, newMembers); shift && shift->length() > 1e-9) continue;

        const std::optional<Region> oldRegion = footprintRegion(before, frameID);
        const std::optional<Region> newRegion = footprintRegion(edited.paths, frameID);
        if (!oldRegion || !newRegion) continue;
        const auto model = std::find_if(edited.models.begin(), edited.models.end(),
                                        [id = modelID](const PlacedModel& m) { return m.id == id; });
        const std::optional<HeightMap> map = readMap(*model);
        if (!map) continue;
        // The map still spans the old frame's rectangle; laying it over the edited frame's bounds
        // would shift or stretch the cells against the loops.
        const Rect2 rect = oldFrame->bounds();
        if (!hasArea(rect)) continue;

        const auto oldInside = cellsInside(loopsOf(*oldRegion), rect, map->width, map->height);
        const auto newInside = cellsInside(loopsOf(*newRegion), rect, map->width, map->height);
        HeightMap::Mask mask = map->coverage();
        // A cell is cleared only if it was inside the old footprint and is outside the new one.
        // Covered cells that a traced outline already missed are therefore not lost, and areas
        // added by the edit gain no coverage.
        for (std::size_t i = 0; i < mask.size(); ++i)
            if (mask[i] && oldInside[i] && !newInside[i]) mask[i] = 0;
        if (refitModel(edited, modelID, map->withMask(std::move(mask)), rect)) trimmed.push_back(modelID);
    }
    return trimmed;
}

// Removes what lies inside the loop, the reverse of keeping what lies inside a footprint. The
// bounding rectangles rule out distant models before their heights have to be decoded.
std::vector<Uuid> ModelTrim::trimModelsInsideLoop(Design design, const std::vector<Vec2>& loop) {
    std::vector<Uuid> trimmed;
    if (loop.size() < 3) return trimmed;
    const Rect2 reach = points::bounds(loop);
    std::vector<std::pair<Uuid, Uuid>> models;
    for (const PlacedModel& m : design.models) models.emplace_back(m.id, m.frameID);
    for (const auto& [modelID, frameID] : models) {
        const VectorPath* frame = findPath(design.paths, frameID);
        if (!frame) continue;
        const Rect2 rect = frame->bounds();
        if (!hasArea(rect) || reach.minX > rect.maxX || rect.minX > reach.maxX || reach.minY > rect.maxY ||
            rect.minY > reach.maxY)
            continue;
        const auto model = std::find_if(design.models.begin(), design.models.end(),
                                        [id = modelID](const PlacedModel& m) { return m.id == id; });
        const std::optional<HeightMap> map = readMap(*model);
        if (!map) continue;
        const auto inLoop = cellsInside({loop}, rect, map->width, map->height);
        HeightMap::Mask mask = map->coverage();
        bool any = false;
        for (std::size_t i = 0; i < mask.size(); ++i)
            if (mask[i] && inLoop[i]) {
                mask[i] = 0;
                any = true;
            }
        // Without a cleared cell the model is left alone, because a refit would still drop specks
        // and replace its frame and holes.
        if (!any) continue;
        if (refitModel(design, modelID, map->withMask(std::move(mask)), rect)) trimmed.push_back(modelID);
    }
    return trimmed;
}

// Returns the share of the covered area that was removed, 0 when the opening changes nothing, and
// no value when the input is unusable or the refit fails.
std::optional<double> ModelTrim::cleanModelEdges(Design design, const Uuid& modelID, double width) {
    if (!(width > 0) || !std::isfinite(width)) return std::nullopt;
    const auto model = std::find_if(design.models.begin(), design.models.end(),
                                    [id = modelID](const PlacedModel& m) { return m.id == id; });
    if (model == design.models.end()) return std::nullopt;
    const VectorPath* frame = findPath(design.paths, model->frameID);
    if (!frame) return std::nullopt;
    const std::optional<HeightMap> map = readMap(*model);
    if (!map || map->width <= 0 || map->height <= 0) return std::nullopt;
    const Rect2 rect = frame->bounds();
    if (!(rect.width() > 0) || !(rect.height() > 0)) return std::nullopt;

    const double cell = std::min(rect.width() / static_cast<double>(map->width),
                                 rect.height() / static_cast<double>(map->height));
    // Half the width converted to cells, but at least one. With cells of 0.5 and a width of 3, the
    // radius is 3 and keepArea below is 9 / 0.25 = 36.
    const std::int64_t radius = std::max<std::int64_t>(1, roundedCount(0.5 * width / cell));
    // A square of the bump width, in cells.
    const std::int64_t keepArea = roundedCount(width * width / (cell * cell));
    const double before = map->coveredFraction();
    const HeightMap opened = map->openedFootprint(radius, keepArea);
    if (map->mask && std::equal(map->mask->begin(), map->mask->end(), opened.mask->begin(),
                                [](std::uint8_t a, std::uint8_t b) { return (a != 0) == (b != 0); }))
        return 0.0;
    if (!refitModel(design, modelID, opened, rect)) return std::nullopt;
    // Specks are dropped here just as in the refit, so the share describes the model as stored. A
    // fraction going from 0.80 to 0.76 gives 0.05, and the small floor on the divisor prevents
    // division by zero.
    const double after = opened.withoutSpecks(speckFraction).coveredFraction();
    const double removed = 1 - after / std::max(1e-12, before);
    return removed >= 0 ? removed : 0.0;
}

} // namespace quarn
