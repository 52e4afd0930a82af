/*
 * Finds, for each cell, the exact squared distance to the nearest outside cell by splitting the
 * plane problem into two one-dimensional passes, first down the columns and then along the rows of
 * the column results. Both passes run the same lower-envelope routine, so the time grows with the
 * number of cells and not with the distances. The scratch arrays are sized once for the longer
 * side and reused for every line. A ring of outside cells, when asked for, is laid round the grid
 * before the passes and cut off afterwards.
 */
#include "QuarnCore/Models/DistanceTransform.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace quarn {

namespace {

// One line of the lower envelope of parabolas (Felzenszwalb and
// Huttenlocher): d[q] = min over p of (q - p)² + f[p].
void envelope(const double* f, double* d, std::int64_t* v, double* z, std::int64_t n) {
    if (n <= 0) return;
    constexpr double inf = std::numeric_limits<double>::infinity();
    // v lists the kept parabolas from left to right, and number k is the lowest between z[k] and
    // z[k + 1], so z needs n + 1 entries.
    std::int64_t k = 0;
    v[0] = 0;
    z[0] = -inf;
    z[1] = inf;
    for (std::int64_t q = 1; q < n; ++q) {
        const auto fq = f[q] + static_cast<double>(q * q);
        // Where the new parabola crosses the last one kept: with f = 0 at p = 0 and f = 9 at q = 3
        // this is (9 + 9 - 0) / 6 = 3.
        auto meet = [&] {
            const std::int64_t p = v[k];
            return (fq - (f[p] + static_cast<double>(p * p))) / static_cast<double>(2 * q - 2 * p);
        };
        double s = meet();
        // A kept parabola that is overtaken at or before its own start is lowest nowhere, so it is
        // dropped.
        while (s <= z[k]) {
            // z[0] is -inf, so k never leaves the list; the test only keeps
            // the index in range.
            if (--k < 0) break;
            s = meet();
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = inf;
    }
    k = 0;
    // k only moves forward as q grows, which keeps this sweep linear.
    for (std::int64_t q = 0; q < n; ++q) {
        while (z[k + 1] < static_cast<double>(q)) ++k;
        const std::int64_t p = v[k];
        d[q] = static_cast<double>((q - p) * (q - p)) + f[p];
    }
}

} // namespace

std::vector<double> DistanceTransform::squaredDistanceToOutside(std::span<const std::uint8_t> inside,
                                                                std::int64_t width, std::int64_t height,
                                                                bool edgeIsOutside) {
    if (width <= 0 || height <= 0) return {};
    assert(static_cast<std::int64_t>(inside.size()) >= width * height && "one flag per cell");
    const std::int64_t p = edgeIsOutside ? 1 : 0;
    const std::int64_t w = width + 2 * p, h = height + 2 * p;
    // Larger than any real squared distance: a 3 x 2 grid gives 17, while its farthest cells are 5
    // apart. It is finite because infinity minus infinity in the envelope would be NaN.
    const double far = static_cast<double>(width * width + height * height + 4);
    const auto available = static_cast<std::int64_t>(inside.size());

    std::vector<double> grid(static_cast<std::size_t>(w * h), 0.0);
    for (std::int64_t y = 0; y < height; ++y) {
        double* row = grid.data() + (y + p) * w + p;
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t i = y * width + x;
            row[x] = i < available && inside[static_cast<std::size_t>(i)] ? far : 0.0;
        }
    }

    const std::int64_t longest = std::max(w, h);
    // Columns are gathered a block at a time, so each row is read and
    // written one cache line at a time instead of one value per line.
    constexpr std::int64_t block = 16;
    std::vector<double> f(static_cast<std::size_t>(block * longest)), d(static_cast<std::size_t>(longest));
    std::vector<std::int64_t> v(static_cast<std::size_t>(longest));
    std::vector<double> z(static_cast<std::size_t>(longest + 1));

    for (std::int64_t c0 = 0; c0 < w; c0 += block) {
        const std::int64_t nc = std::min(block, w - c0);
        for (std::int64_t r = 0; r < h; ++r) {
            const double* row = grid.data() + r * w + c0;
            for (std::int64_t j = 0; j < nc; ++j) f[static_cast<std::size_t>(j * h + r)] = row[j];
        }
        for (std::int64_t j = 0; j < nc; ++j) {
            double* column = f.data() + j * h;
            envelope(column, d.data(), v.data(), z.data(), h);
            std::copy_n(d.data(), h, column);
        }
        for (std::int64_t r = 0; r < h; ++r) {
            double* row = grid.data() + r * w + c0;
            for (std::int64_t j = 0; j < nc; ++j) row[j] = f[static_cast<std::size_t>(j * h + r)];
        }
    }
    // The row pass adds the sideways part: an outside cell one up and one across gives 1 from its
    // column, then 1 + 1 = 2 here.
    for (std::int64_t r = 0; r < h; ++r) {
        double* row = grid.data() + r * w;
        // The row is copied out because the envelope still reads f while it writes d.
        std::copy_n(row, w, f.data());
        envelope(f.data(), row, v.data(), z.data(), w);
    }

    if (p == 0) return grid;
    std::vector<double> out(static_cast<std::size_t>(width * height));
    for (std::int64_t y = 0; y < height; ++y)
        std::copy_n(grid.data() + (y + 1) * w + 1, width, out.data() + y * width);
    return out;
}

} // namespace quarn
