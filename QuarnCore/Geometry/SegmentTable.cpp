#include "QuarnCore/Geometry/SegmentTable.h"

namespace quarn {

SegmentTable::SegmentTable(const std::vector<double>& sx, const std::vector<double>& sy,
                           const std::vector<double>& bx, const std::vector<double>& by) {
    const std::size_t n = sx.size();
    if (sy.size() != n || bx.size() != n || by.size() != n)
        throw std::invalid_argument("segment coordinate lists differ in length");
    ax.resize(n);
    ay.resize(n);
    ex.resize(n);
    ey.resize(n);
    invL2.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = bx[i] - sx[i];
        const double dy = by[i] - sy[i];
        ax[i] = static_cast<float>(sx[i]);
        ay[i] = static_cast<float>(sy[i]);
        ex[i] = static_cast<float>(dx);
        ey[i] = static_cast<float>(dy);
        const double l2 = dx * dx + dy * dy;
        invL2[i] = l2 > 0 ? static_cast<float>(1.0 / l2) : 0.0f;
    }
}

} // namespace quarn
