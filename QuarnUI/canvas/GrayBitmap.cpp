#include "QuarnUI/canvas/GrayBitmap.h"

#include <algorithm>
#include <cmath>

namespace quarn {

std::uint8_t grayByte(float value) {
    if (!(value >= 0)) return 0; // negative or NaN
    return static_cast<std::uint8_t>(std::round(std::min(value, 1.0f) * 255.0f));
}

QImage grayBitmap(const GrayImage& image, const std::vector<std::uint8_t>* mask) {
    const std::int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX ||
        image.pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return {};
    const std::size_t count = image.pixels.size();
    const bool masked = mask && mask->size() == count;
    QImage out(static_cast<int>(w), static_cast<int>(h),
               masked ? QImage::Format_ARGB32_Premultiplied : QImage::Format_Grayscale8);
    if (out.isNull()) return {};
    for (std::int64_t y = 0; y < h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        if (masked) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
            for (std::int64_t x = 0; x < w; ++x) {
                const std::size_t i = row + static_cast<std::size_t>(x);
                const int v = grayByte(image.pixels[i]);
                line[x] = (*mask)[i] ? qRgba(v, v, v, 255) : qRgba(0, 0, 0, 0);
            }
        } else {
            auto* line = out.scanLine(static_cast<int>(y));
            for (std::int64_t x = 0; x < w; ++x) line[x] = grayByte(image.pixels[row + static_cast<std::size_t>(x)]);
        }
    }
    return out;
}

} // namespace quarn
