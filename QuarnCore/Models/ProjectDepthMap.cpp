/*
 * Renders one model's height map as a PNG sized by the bounds of its frame path, and gives nothing
 * when no model has the id or its frame path is missing.
 */
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Models/DepthMapImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

std::optional<std::vector<std::uint8_t>> Project::depthMapPNG(const Uuid& modelID,
                                                              const DepthMapImage::Options& options) const {
    const PlacedModel* model = nullptr;
    for (const PlacedModel& m : *models)
        if (m.id == modelID) {
            model = &m;
            break;
        }
    if (!model) return std::nullopt;
    for (const VectorPath& path : *paths) {
        if (path.id != model->frameID) continue;
        // A path's curve, where it has one, decides the bounds instead of its points.
        const Rect2 frame = path.curve() ? path.curve()->bounds() : points::bounds(path.points());
        return DepthMapImage::pngData(model->heightMap(), frame.width(), frame.height(), model->depth, options);
    }
    return std::nullopt;
}

} // namespace quarn
