#include "QuarnCore/Models/ModelFootprint.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Tracing/BitmapTracer.h"

namespace quarn {

namespace {

// Ray to +x against the outer loop, the edge from point j to point i with j
// one behind i (starting with the last point).
bool insideLoop(const std::vector<Vec2>& loop, Vec2 p) {
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Vec2 a = loop[i], b = loop[j];
        if ((a.y > p.y) == (b.y > p.y)) continue;
        const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x > p.x) inside = !inside;
    }
    return inside;
}

} // namespace

std::optional<ModelFootprint::Outline> ModelFootprint::outline(std::span<const std::uint8_t> mask, std::int64_t width,
                                                               std::int64_t height, const Rect2& rect) {
    if (width < 2 || height < 2) return std::nullopt;
    const std::int64_t n = width * height;
    if (static_cast<std::int64_t>(mask.size()) != n) return std::nullopt;
    if (!(rect.minX < rect.maxX) || !(rect.minY < rect.maxY)) return std::nullopt;

    std::int64_t covered = 0;
    std::int64_t minCol = width, maxCol = -1, minRow = height, maxRow = -1;
    std::vector<float> pixels(static_cast<std::size_t>(n), 1.0f);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * width + x);
            if (!mask[i]) continue;
            pixels[i] = 0.0f;
            ++covered;
            minCol = std::min(minCol, x);
            maxCol = std::max(maxCol, x);
            minRow = std::min(minRow, y);
            maxRow = std::max(maxRow, y);
        }
    // A footprint this full is framed by its rectangle.
    if (covered == 0 || static_cast<double>(covered) >= 0.995 * static_cast<double>(n)) return std::nullopt;

    // The smallest kept area keeps speckle out, so the hole tests stay cheap.
    const TraceOptions options(0.5, false, 0.7, std::max(0.0001 * static_cast<double>(n), 4.0), 0.5);
    TraceResult traced = BitmapTracer::trace(GrayImage(width, height, std::move(pixels)), options);
    if (traced.loops.empty()) return std::nullopt;

    std::size_t outerIndex = 0;
    double largest = -1;
    for (std::size_t k = 0; k < traced.loops.size(); ++k) {
        const auto& loop = traced.loops[k];
        const double area = loop.size() < 3 ? 0.0 : std::abs(points::signedArea(loop));
        if (area > largest) {
            largest = area;
            outerIndex = k;
        }
    }
    const std::vector<Vec2>& outer = traced.loops[outerIndex];
    if (points::signedArea(outer) == 0) return std::nullopt;

    // The outline must reach to within two pixels of the footprint's extreme
    // cells on every side (row r lies at y = height - 1 - r).
    const Rect2 b = points::bounds(outer);
    const auto top = static_cast<double>(height - 1);
    if (!(b.minX <= static_cast<double>(minCol) + 2 && b.maxX >= static_cast<double>(maxCol) - 2 &&
          b.minY <= top - static_cast<double>(maxRow) + 2 && b.maxY >= top - static_cast<double>(minRow) - 2 &&
          b.width() > 0 && b.height() > 0))
        return std::nullopt;

    auto place = [&](const std::vector<Vec2>& loop) {
        std::vector<Vec2> out;
        out.reserve(loop.size());
        for (const Vec2 p : loop) {
            const double tx = (p.x - b.minX) / b.width(), ty = (p.y - b.minY) / b.height();
            const double qx = rect.minX * (1 - tx) + rect.maxX * tx, qy = rect.minY * (1 - ty) + rect.maxY * ty;
            out.push_back({std::min(std::max(qx, rect.minX), rect.maxX), std::min(std::max(qy, rect.minY), rect.maxY)});
        }
        return out;
    };

    Outline result;
    result.outer = place(outer);
    for (std::size_t k = 0; k < traced.loops.size(); ++k) {
        const auto& loop = traced.loops[k];
        if (k == outerIndex || loop.size() < 3 || !insideLoop(outer, loop.front())) continue;
        result.holes.push_back(place(loop));
    }
    // Holds unless a coordinate is not finite.
    if (points::bounds(result.outer) != rect) return std::nullopt;
    return result;
}

} // namespace quarn
