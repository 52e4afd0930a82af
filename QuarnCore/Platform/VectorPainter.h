#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Straight colour components 0...1.
struct PaintColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// Polylines in pixels, origin at the bitmap's lower-left corner, y up.
struct PaintPath {
    struct Subpath {
        std::size_t start = 0;
        std::size_t count = 0;
        bool closed = false;
    };
    std::vector<Vec2> points;
    std::vector<Subpath> subpaths;

    void add(std::span<const Vec2> polyline, bool closed) {
        subpaths.push_back({points.size(), polyline.size(), closed});
        points.insert(points.end(), polyline.begin(), polyline.end());
    }
    bool empty() const { return subpaths.empty(); }
};

// One bitmap being drawn. Not shared between threads.
class VectorCanvas {
public:
    virtual ~VectorCanvas() = default;
    // Covers every pixel with the colour.
    virtual void clear(PaintColor color) = 0;
    // Even-odd rule, so a ring inside a ring stays open.
    virtual void fillEvenOdd(const PaintPath& path, PaintColor color) = 0;
    // Round joins; round or flat caps.
    virtual void stroke(const PaintPath& path, PaintColor color, double width, bool roundCaps) = 0;
    // The bitmap as one PNG image; none when it cannot be encoded.
    virtual std::optional<std::vector<std::uint8_t>> png() = 0;
};

// Makes bitmaps to draw vector paths into, with anti-aliasing, in sRGB.
class VectorPainter {
public:
    virtual ~VectorPainter() = default;
    // A cleared bitmap: fully transparent, or opaque without alpha (black
    // until cleared). None when it cannot be made.
    virtual std::unique_ptr<VectorCanvas> canvas(int width, int height, bool opaque) const = 0;

    // The painter the platform installed, or none before it did. Any thread.
    static std::shared_ptr<const VectorPainter> current();
    static void install(std::shared_ptr<const VectorPainter> painter);
};

} // namespace quarn
