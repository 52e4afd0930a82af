/*
 * Traces a model's height map into closed outlines laid over its frame, all under one new group
 * id. The paths are returned, not added to the project; an unknown model or frame gives an empty
 * list.
 */
#include <algorithm>

#include "QuarnCore/Geometry/CurveFitter.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

std::vector<VectorPath> Project::tracedLevelPaths(const Uuid& modelID,
                                                  const ReliefTrace::LevelOptions& options) const {
    const auto m = std::find_if(models->begin(), models->end(), [&](const PlacedModel& x) { return x.id == modelID; });
    if (m == models->end()) return {};
    const auto frame = std::find_if(paths.begin(), paths.end(), [&](const VectorPath& p) { return p.id == m->frameID; });
    if (frame == paths.end()) return {};
    const HeightMap map = m->heightMap();
    const Rect2 rect = (*frame).bounds();
    // Negated so that NaN sizes are refused too; the map's sizes are divisors below.
    if (!(rect.width() > 0) || !(rect.height() > 0) || map.width <= 0 || map.height <= 0) return {};
    const Uuid group = Uuid::random();
    // The finer cell size of the two directions: a 200 by 100 frame with a 400 by 100 map gives
    // min(1, 0.5) = 0.5.
    const double cell = std::min(rect.height() / double(map.height), rect.width() / double(map.width));

    std::vector<VectorPath> out;
    for (auto& loop : ReliefTrace::contours(map, m->depth, options, rect, 0)) {
        VectorPath path(Uuid::random(), loop, true, group);
        // Loops of fewer than four points stay as traced; longer ones are fitted with curves,
        // using half a cell.
        if (loop.size() >= 4) path = path.withOutline(CurveFitter::fit(loop, true, cell / 2, 40), true);
        out.push_back(std::move(path));
    }
    return out;
}

} // namespace quarn
