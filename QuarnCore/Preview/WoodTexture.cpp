#include "QuarnCore/Preview/WoodTexture.h"

#include <cmath>

namespace quarn {

int WoodTexture::fold(std::int64_t index, int n) {
    if (n <= 0) return 0;
    const std::int64_t period = 2 * static_cast<std::int64_t>(n);
    std::int64_t k = index % period;
    if (k < 0) k += period;
    if (k >= n) k = period - 1 - k;
    return static_cast<int>(k);
}

StockLighting::Rgb WoodTexture::color(double x, double y) const {
    if (width <= 0 || height <= 0) return {};
    const double s = width / mmAcross;
    const double across = grain == GrainDirection::x ? x : y;
    const double along = grain == GrainDirection::x ? y : x;
    const int c = fold(static_cast<std::int64_t>(std::floor(across * s)), width);
    const int r = fold(static_cast<std::int64_t>(std::floor(along * s)), height);
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(r) * width + c) * 4;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

StockLighting::Rgb WoodTexture::averageColor() const {
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    if (n <= 0) return {};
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

std::vector<std::string> WoodTexture::candidateNames(WoodSpecies species, SawCut cut) {
    if (species == WoodSpecies::generic) return {};
    const std::string name(species.rawValue());
    if (!species.supportsCut()) return {name};
    return {name + "-" + std::string(cut.rawValue()), name};
}

} // namespace quarn
