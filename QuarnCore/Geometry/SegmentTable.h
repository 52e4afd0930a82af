#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace quarn {

// Outline segments as flat single-precision columns, ready for many
// point-to-segment distance tests. All five columns have one entry per segment.
struct SegmentTable {
    std::vector<float> ax, ay;  // start point
    std::vector<float> ex, ey;  // end minus start
    std::vector<float> invL2;   // 1 / squared length; 0 for a zero-length segment

    SegmentTable() = default;
    // Start and end coordinates of the segments; the four lists must have equal
    // lengths (std::invalid_argument otherwise). Differences and squared lengths
    // are taken in double precision, then rounded.
    SegmentTable(const std::vector<double>& ax, const std::vector<double>& ay, const std::vector<double>& bx,
                 const std::vector<double>& by);

    std::size_t count() const { return ax.size(); }

    // Squared distance from (x, y) to segment i, in single precision, evaluated
    // exactly in this order so every caller gets the same bits.
    float distance2(std::size_t i, float x, float y) const {
        if (i >= ax.size()) throw std::out_of_range("segment index outside the table");
        return distance2(ax[i], ay[i], ex[i], ey[i], invL2[i], x, y);
    }

    // The same from one segment's terms, for callers that keep them elsewhere.
    // A NaN term gives NaN, which loses every comparison.
    static float distance2(float sx, float sy, float sex, float sey, float sInvL2, float x, float y) {
        const float dx = x - sx;
        const float dy = y - sy;
        float t = (dx * sex + dy * sey) * sInvL2;
        t = t < 0 ? 0.0f : (t < 1 ? t : 1.0f);
        const float qx = dx - t * sex;
        const float qy = dy - t * sey;
        return qx * qx + qy * qy;
    }

    bool operator==(const SegmentTable&) const = default;
};

} // namespace quarn
