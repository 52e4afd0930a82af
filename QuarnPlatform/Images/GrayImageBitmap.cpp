/*
 * Converts floating-point grey pictures into Qt images, with or without a mask. Both routes first
 * check that the size and the pixel count agree, then convert each value through the same byte
 * rounding, so a pixel gets the same grey either way.
 */
#include "QuarnPlatform/Images/GrayImageBitmap.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quarn::GrayImageBitmap {

namespace {

bool drawable(const GrayImage& image) {
    // A quarter of the int range lets four bytes per pixel fit an int row length, and keeps width
    // × height within 64 bits.
    constexpr std::int64_t side = std::numeric_limits<int>::max() / 4;
    return image.width > 0 && image.height > 0 && image.width <= side && image.height <= side &&
           static_cast<std::int64_t>(image.pixels.size()) == image.width * image.height;
}

} // namespace

std::uint8_t pixelByte(float v) {
    // Written as a negation so that NaN, which fails every comparison, lands here too.
    if (!(v >= 0)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::min(v, 1.0f) * 255.0f));
}

QImage plain(const GrayImage& image) {
    if (!drawable(image)) return {};
    QImage out(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_Grayscale8);
    if (out.isNull()) return {};
    const float* src = image.pixels.data();
    for (int y = 0; y < out.height(); ++y) {
        // Fetched for each row because Qt pads rows to four bytes, while the source has no gaps.
        uchar* row = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) row[x] = pixelByte(*src++);
    }
    return out;
}

QImage masked(const GrayImage& image, const std::optional<std::vector<bool>>& mask) {
    if (!mask || mask->size() != image.pixels.size()) return plain(image);
    if (!drawable(image)) return {};
    // Qt has no grey-plus-alpha format: the grey goes into all three channels.
    QImage out(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return {};
    std::size_t i = 0;
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x, ++i) {
            const int g = pixelByte(image.pixels[i]);
            // Premultiplied form needs zero colour where alpha is 0; at 255 the grey stays
            // unchanged.
            row[x] = (*mask)[i] ? qRgba(g, g, g, 255) : qRgba(0, 0, 0, 0);
        }
    }
    return out;
}

} // namespace quarn::GrayImageBitmap
