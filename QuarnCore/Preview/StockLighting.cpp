/*
 * Shades a height grid texel by texel and writes the colours into an RGBA image. `tables` builds
 * the light, sky and gamma constants on first use; `bake` rescales them and works through the
 * rectangle in bands of rows handed to a parallel loop. Each band smooths the heights at two
 * radii, then takes each texel from slope to normal, light, depth, gamma and occlusion before
 * multiplying in the albedo. Bands only read the shared inputs and write separate image rows, so
 * they need no lock.
 */
#include "QuarnCore/Preview/StockLighting.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "QuarnCore/GenerationContext/detail/PreviewParallel.h"

namespace quarn {

namespace {

constexpr int lightBandRows = 64;

StockLighting::Normal unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

double dot(const StockLighting::Normal& a, const StockLighting::Normal& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double srgbToLinear(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }

// The sky dome seen by a surface whose normal has z = a.
double skyEntry(int i) {
    // Entry 0 faces down, 32 sideways and 64 up. The loops sample the hemisphere around the normal
    // at cell midpoints, weighted by the cosine of incidence and the solid angle.
    const double a = 2.0 * i / 64.0 - 1.0;
    const double b = std::sqrt(std::max(1.0 - a * a, 0.0));
    double sum = 0, weights = 0;
    for (int j = 0; j < 32; ++j) {
        const double theta = (j + 0.5) / 32.0 * std::numbers::pi / 2.0;
        const double w = std::cos(theta) * std::sin(theta);
        for (int k = 0; k < 64; ++k) {
            const double phi = (k + 0.5) / 64.0 * 2.0 * std::numbers::pi;
            // The height of the sampled direction, clamped because rounding past ±1 would make
            // acos return NaN. Brightness runs from 0.95 straight up to 0.4 straight down and is
            // made linear before it is averaged.
            const double f = std::clamp(a * std::cos(theta) - std::cos(phi) * std::sin(theta) * b, -1.0, 1.0);
            const double s = 0.95 - 0.55 * std::acos(f) / std::numbers::pi;
            sum += srgbToLinear(s) * w;
            weights += w;
        }
    }
    return sum / weights;
}

double skyAt(const std::array<double, 65>& sky, double nz) {
    const double t = (1.0 + nz) * 0.5 * 64.0;
    // For nz = 1, t is 64: the index stays at 63 with fraction 1, which reads entry 64 and nothing
    // beyond it.
    const int index = std::clamp(static_cast<int>(std::floor(t)), 0, 63);
    const double fraction = t - index;
    return sky[index] * (1.0 - fraction) + sky[index + 1] * fraction;
}

// Box average of radius r over rows mr0…mr1 and columns mc0…mc1 of the grid,
// edge texels repeated outside it; separable, with running sums.
std::vector<float> boxAverage(const std::vector<float>& h, int width, int height, int mc0, int mc1, int mr0, int mr1,
                              int r) {
    const int cols = mc1 - mc0 + 1;
    // Only the rows the second pass reads are averaged; its clamped row index stays within
    // hr0…hr1.
    const int hr0 = std::max(mr0 - r, 0);
    const int hr1 = std::min(mr1 + r, height - 1);
    const double n = 2.0 * r + 1.0;
    std::vector<double> across(static_cast<std::size_t>(hr1 - hr0 + 1) * cols);
    std::vector<double> prefix(static_cast<std::size_t>(cols + 2 * r + 1));
    for (int row = hr0; row <= hr1; ++row) {
        const float* src = h.data() + static_cast<std::size_t>(row) * width;
        prefix[0] = 0;
        for (int k = 0; k < cols + 2 * r; ++k) {
            const int c = std::clamp(mc0 - r + k, 0, width - 1);
            prefix[k + 1] = prefix[k] + src[c];
        }
        double* out = across.data() + static_cast<std::size_t>(row - hr0) * cols;
        // The difference of two prefix sums covers 2r + 1 texels, so the cost per texel does not
        // grow with r. With r = 1, out[0] is (prefix[3] - prefix[0]) / 3, the mean of columns mc0
        // - 1 to mc0 + 1.
        for (int j = 0; j < cols; ++j) out[j] = (prefix[j + 2 * r + 1] - prefix[j]) / n;
    }
    const int rows = mr1 - mr0 + 1;
    std::vector<float> result(static_cast<std::size_t>(rows) * cols);
    std::vector<double> column(static_cast<std::size_t>(rows + 2 * r + 1));
    for (int j = 0; j < cols; ++j) {
        column[0] = 0;
        for (int k = 0; k < rows + 2 * r; ++k) {
            const int row = std::clamp(mr0 - r + k, 0, height - 1);
            column[k + 1] = column[k] + across[static_cast<std::size_t>(row - hr0) * cols + j];
        }
        for (int i = 0; i < rows; ++i)
            result[static_cast<std::size_t>(i) * cols + j] = static_cast<float>((column[i + 2 * r + 1] - column[i]) / n);
    }
    return result;
}

} // namespace

const StockLighting::Tables& StockLighting::tables() {
    static const Tables t = [] {
        Tables v{};
        // The directions of PreviewScene::lights in job axes, where scene y is job z and scene z
        // is minus job y.
        v.key = unit(-1, -0.7, 0.9);
        v.fill = unit(1, 0.4, 0.5);
        v.keyWeight = 0.5704815954749093;
        v.fillWeight = v.keyWeight * 900.0 / 2800.0;
        for (int i = 0; i <= 64; ++i) v.skyLight[static_cast<std::size_t>(i)] = skyEntry(i);
        // Equals rawLight of (0, 0, 1), so the weights, directions and sky table must be filled
        // before it.
        v.flatLight = v.fillWeight * std::max(v.fill[2], 0.0) + v.keyWeight * std::max(v.key[2], 0.0) + v.skyLight[64];
        v.gamma[0] = 0;
        // Entry i is for light i / 1024: the table spans 0 to 2, and entry 1024 is 1.
        for (int i = 1; i <= 2048; ++i)
            v.gamma[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(i / 1024.0, 0.45454545454545453));
        return v;
    }();
    return t;
}

double StockLighting::rawLight(const Normal& n) {
    const Tables& t = tables();
    const double sky = skyAt(t.skyLight, n[2]);
    return t.fillWeight * std::max(dot(t.fill, n), 0.0) + t.keyWeight * std::max(dot(t.key, n), 0.0) + sky;
}

int StockLighting::radius(double mm) const {
    const long r = std::lround(mm / std::min(texelX, texelY));
    if (r < 2) return 1;
    return static_cast<int>(std::min<long>(r, 48));
}

void StockLighting::bake(const std::vector<float>& heights, int c0, int r0, int c1, int r1, const Albedo& albedo,
                         std::vector<std::uint8_t>& image) const {
    const std::size_t cells = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    if (heights.size() != cells || image.size() != cells * 4)
        throw std::invalid_argument("StockLighting::bake: heights or image of the wrong size");
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, width - 1);
    r1 = std::min(r1, height - 1);
    if (c0 > c1 || r0 > r1) return;

    const Tables& t = tables();
    const int rs = radius(0.5);
    const int rl = radius(2.5);
    const double m = std::min(texelX, texelY);
    // Height differences at which each occlusion term saturates, half its radius in mm. With 0.1
    // mm texels rs is 5 and rl 25, giving 0.25 mm and 1.25 mm.
    const double hs = rs * m / 2.0;
    const double hl = rl * m / 2.0;
    // Scales key, fill and sky to add up to 0.7 on a flat top; the constant 0.3 added per texel
    // completes 1. Changing either number means changing the other.
    const double c = 0.7 / t.flatLight;
    const double keyW = t.keyWeight * c;
    const double fillW = t.fillWeight * c;
    std::array<double, 65> sky{};
    for (std::size_t i = 0; i < sky.size(); ++i) sky[i] = t.skyLight[i] * c;
    const double depthLimit = std::max(static_cast<double>(deepest), 0.5);
    const int ws = std::max(wallSpread, 1);
    const int bands = (r1 - r0) / lightBandRows + 1;

    preview::forEachRow(bands, [&](std::int64_t band) {
        const int b0 = r0 + static_cast<int>(band) * lightBandRows;
        const int b1 = std::min(b0 + lightBandRows - 1, r1);
        // Widened by ws because the steep-wall branch reads the averages ws texels away; with a
        // smaller window `avg` would index outside its arrays.
        const int mc0 = std::max(c0 - ws, 0);
        const int mc1 = std::min(c1 + ws, width - 1);
        const int mr0 = std::max(b0 - ws, 0);
        const int mr1 = std::min(b1 + ws, height - 1);
        const int mcols = mc1 - mc0 + 1;
        const std::vector<float> fine = boxAverage(heights, width, height, mc0, mc1, mr0, mr1, rs);
        const std::vector<float> coarse = boxAverage(heights, width, height, mc0, mc1, mr0, mr1, rl);
        auto h = [&](int col, int row) { return heights[static_cast<std::size_t>(row) * width + col]; };
        auto avg = [&](const std::vector<float>& a, int col, int row) {
            return a[static_cast<std::size_t>(row - mr0) * mcols + (col - mc0)];
        };
        for (int i = b0; i <= b1; ++i) {
            for (int j = c0; j <= c1; ++j) {
                double z = h(j, i);
                // Slopes over the nearest neighbours and over the wide window.
                const int jl = std::max(j - 1, 0), jr = std::min(j + 1, width - 1);
                const int il = std::max(i - 1, 0), ir = std::min(i + 1, height - 1);
                // At the grid's edge the difference is one-sided and divided by its true span; a
                // grid one texel wide has slope 0.
                double gx = jr > jl ? (h(jr, i) - h(jl, i)) / ((jr - jl) * texelX) : 0.0;
                double gy = ir > il ? (h(j, ir) - h(j, il)) / ((ir - il) * texelY) : 0.0;
                const int wl = std::max(j - ws, 0), wr = std::min(j + ws, width - 1);
                const int wb = std::max(i - ws, 0), wt = std::min(i + ws, height - 1);
                const double wx = wr > wl ? (h(wr, i) - h(wl, i)) / ((wr - wl) * texelX) : 0.0;
                const double wy = wt > wb ? (h(j, wt) - h(j, wb)) / ((wt - wb) * texelY) : 0.0;
                // The steeper of the two slopes decides, so a wall spread over several texels
                // still counts. The limit is 2.5 squared, about 68° from level.
                const double s2 = std::max(gx * gx + gy * gy, wx * wx + wy * wy);
                if (s2 > 6.25) {
                    // A steep wall: the smoothed heights give a steadier normal
                    // than single texels on the staircase of the grid.
                    const double ax =
                        wr > wl ? (avg(fine, wr, i) - avg(fine, wl, i)) / ((wr - wl) * texelX) : 0.0;
                    const double ay =
                        wt > wb ? (avg(fine, j, wt) - avg(fine, j, wb)) / ((wt - wb) * texelY) : 0.0;
                    const double len = std::sqrt(ax * ax + ay * ay);
                    if (len > 1e-9) {
                        // Smoothing flattens the wall, so only the direction comes from the
                        // averages and the length is restored to the measured slope. Without a
                        // usable direction the single-texel slope stays.
                        const double k = std::sqrt(s2) / len;
                        gx = ax * k;
                        gy = ay * k;
                    }
                    // With z equal to the fine average, `os` below becomes 0, so a steep texel
                    // gets no occlusion.
                    z = avg(fine, j, i);
                }
                const double nl = std::sqrt(1.0 + gx * gx + gy * gy);
                const Normal n{-gx / nl, -gy / nl, 1.0 / nl};
                const double light = keyW * std::max(dot(t.key, n), 0.0) + 0.3 + fillW * std::max(dot(t.fill, n), 0.0) +
                                     skyAt(sky, n[2]);
                const double os = std::clamp((avg(fine, j, i) - z) / hs, 0.0, 1.0);
                const double ol = std::clamp((avg(coarse, j, i) - z) / hl, 0.0, 1.0);
                // The coarse term only strengthens the fine one. With os = 1, ol = 0 gives 0.5,
                // while ol = 1 gives 0.2, which is lifted to 0.35.
                const double ao = std::max(1.0 - (0.5 + 0.3 * ol) * os, 0.35);
                const double depth = std::max(-z, 0.0);
                // Darkens in proportion to depth, by 5 % at depthLimit and no further below it.
                const double dark = 1.0 - std::min(depth, depthLimit) * 0.05 / depthLimit;
                // Position in the gamma table, where light 1 is 1024. Capping x at 2048 and g0 at
                // 2047 keeps g0 + 1 on the last entry for light of 2 or more.
                const float x = std::min(static_cast<float>(light * dark * 1024.0), 2048.0f);
                const int g0 = std::min(static_cast<int>(x), 2047);
                const float f = x - static_cast<float>(g0);
                const float tone = t.gamma[static_cast<std::size_t>(g0)] * (1.0f - f) +
                                   t.gamma[static_cast<std::size_t>(g0 + 1)] * f;
                const float shade = tone * static_cast<float>(ao);
                const Rgb a = albedo(j, i);
                auto byte = [shade](float v) {
                    // Clamping first keeps the cast within a byte; the fraction is cut off, so
                    // 0.78 becomes 198.
                    return static_cast<std::uint8_t>(std::clamp(v * shade, 0.0f, 1.0f) * 255.0f);
                };
                std::uint8_t* px = image.data() + (static_cast<std::size_t>(height - 1 - i) * width + j) * 4;
                px[0] = byte(a.r);
                px[1] = byte(a.g);
                px[2] = byte(a.b);
            }
        }
    });
}

} // namespace quarn
