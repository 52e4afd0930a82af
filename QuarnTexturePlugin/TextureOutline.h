#pragma once

#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// The exact outline of the shapes a texture fills, for the questions the height
// field answers only to within a cell: is a point inside (even-odd, like the
// field), and how near is the outline. Edges sit in a bucket grid along their
// length; read-only after construction, so any number of threads may ask.
class TextureOutline {
public:
    static constexpr std::int64_t maxBuckets = 4'000'000;

    // `bucket` (mm) is the distance most questions ask about; it grows when the
    // grid would need more than `maxBuckets` buckets.
    TextureOutline(const std::vector<std::vector<Vec2>>& loops, double bucket);

    bool inside(Vec2 p) const;
    // Distance to the nearest edge, or `reach` when no edge is nearer.
    double distance(Vec2 p, double reach) const;

private:
    struct Edge {
        Vec2 a, b;
    };

    std::int64_t column(double x) const;
    std::int64_t row(double y) const;
    std::size_t bucketIndex(std::int64_t c, std::int64_t r) const {
        return static_cast<std::size_t>(r * columns_ + c);
    }

    std::vector<Edge> edges_;
    Vec2 origin_;
    double bucket_ = 1;
    std::int64_t columns_ = 0, rows_ = 0;
    std::vector<std::uint32_t> first_; // bucket k holds items_[first_[k] .. first_[k + 1])
    std::vector<std::uint32_t> items_;
};

} // namespace quarn
