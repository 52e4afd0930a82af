/*
 * Treats one photo as an endless board surface, repeated in both directions by mirroring so that
 * no seam shows at its edges. fold() is the base of this: color() and tileImage() both turn any
 * pixel index, negative ones too, into one inside the photo through it. color() samples a single
 * point in mm, while tileImage() renders one whole mirrored repeat for drawing. Both place the
 * photo's columns along the grain direction, so the two views agree. Pixels are read as four bytes
 * each, and the fourth is ignored.
 */
#include "QuarnCore/Preview/WoodTexture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {

// The period is 2n, with its second half running backwards. For n = 4, indexes 0 to 3 stay, 4
// gives 3, 7 gives 0 and 8 starts again at 0.
int WoodTexture::fold(std::int64_t index, int n) {
    if (n <= 0) return 0;
    const std::int64_t period = 2 * static_cast<std::int64_t>(n);
    std::int64_t k = index % period;
    // The remainder of a negative index is negative in C++, so it is moved up by one period: for n
    // = 4, -1 becomes 7 and folds to 0.
    if (k < 0) k += period;
    if (k >= n) k = period - 1 - k;
    return static_cast<int>(k);
}

StockLighting::Rgb WoodTexture::color(double x, double y) const {
    if (width <= 0 || height <= 0) return {};
    // Pixels per mm, used for rows as well because the pixels are square.
    const double s = width / mmAcross;
    const double across = grain == GrainDirection::x ? x : y;
    const double along = grain == GrainDirection::x ? y : x;
    // floor rather than a plain cast, which would round -0.5 up to 0 and make the pixel at the
    // origin twice as wide.
    const int c = fold(static_cast<std::int64_t>(std::floor(across * s)), width);
    const int r = fold(static_cast<std::int64_t>(std::floor(along * s)), height);
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(r) * width + c) * 4;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

StockLighting::Rgb WoodTexture::averageColor() const {
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    if (n <= 0) return {};
    // Large photos are sampled at an even stride: 50,000 pixels give a step of 2 and 25,000
    // samples. The count stays below 40,000 at any size.
    const std::int64_t step = n < 20000 ? 1 : n / 20000;
    double r = 0, g = 0, b = 0;
    std::int64_t samples = 0;
    for (std::int64_t k = 0; k < n; k += step, ++samples) {
        const std::uint8_t* p = pixels.data() + k * 4;
        r += p[0];
        g += p[1];
        b += p[2];
    }
    const double d = samples < 2 ? 255.0 : 255.0 * static_cast<double>(samples);
    return {static_cast<float>(r / d), static_cast<float>(g / d), static_cast<float>(b / d)};
}

std::optional<WoodTexture::TileImage> WoodTexture::tileImage(int maxSide) const {
    if (width <= 0 || height <= 0 || maxSide < 1 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::nullopt;
    const double fullW = 2.0 * width, fullH = 2.0 * height;
    // With a 3000 × 2000 photo and maxSide 1536 the full tile is 6000 × 4000, f is 0.256 and the
    // result 1536 × 1024.
    const double f = std::min(maxSide / (2.0 * std::max(width, height)), 1.0);
    const int ow = std::max(1, static_cast<int>(std::lround(fullW * f)));
    const int oh = std::max(1, static_cast<int>(std::lround(fullH * f)));
    // Each output pixel averages the full tile's pixels under it.
    auto span = [](int i, int out, double full) {
        const auto a = static_cast<std::int64_t>(std::floor(i * full / out));
        const auto b = static_cast<std::int64_t>(std::ceil((i + 1) * full / out));
        // At least one source pixel per output pixel, so the division by n below never meets zero.
        return std::pair{a, std::max(b, a + 1)};
    };
    TileImage tile;
    tile.width = ow;
    tile.height = oh;
    tile.rgba.resize(static_cast<std::size_t>(ow) * oh * 4);
    for (int a = 0; a < oh; ++a) {
        const auto [y0, y1] = span(a, oh, fullH);
        for (int i = 0; i < ow; ++i) {
            const auto [x0, x1] = span(i, ow, fullW);
            double sum[3] = {0, 0, 0};
            for (std::int64_t y = y0; y < y1; ++y) {
                const int r = fold(y, height);
                for (std::int64_t x = x0; x < x1; ++x) {
                    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(r) * width + fold(x, width)) * 4;
                    for (int k = 0; k < 3; ++k) sum[k] += p[k];
                }
            }
            const double n = static_cast<double>((y1 - y0) * (x1 - x0));
            std::uint8_t* out = tile.rgba.data() + (static_cast<std::size_t>(a) * ow + i) * 4;
            for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(std::lround(sum[k] / n));
            out[3] = 255;
        }
    }
    // The tile is transposed, row and column changing places, so that the photo's columns run
    // along y as they do in color().
    if (grain == GrainDirection::y) {
        TileImage turned;
        turned.width = oh;
        turned.height = ow;
        turned.rgba.resize(tile.rgba.size());
        for (int a = 0; a < oh; ++a)
            for (int i = 0; i < ow; ++i)
                std::copy_n(tile.rgba.data() + (static_cast<std::size_t>(a) * ow + i) * 4, 4,
                            turned.rgba.data() + (static_cast<std::size_t>(i) * oh + a) * 4);
        return turned;
    }
    return tile;
}

std::vector<std::string> WoodTexture::candidateNames(WoodSpecies species, SawCut cut) {
    if (species == WoodSpecies::generic) return {};
    const std::string name(species.rawValue());
    if (!species.supportsCut()) return {name};
    // The photo of the exact cut comes before the species' general one.
    return {name + "-" + std::string(cut.rawValue()), name};
}

} // namespace quarn
