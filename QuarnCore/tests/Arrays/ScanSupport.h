/*
 * Turns rectangles into an 8-bit grey image and returns the text of each symbol zbar finds in it,
 * so tests can check a drawing by reading it.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <zbar.h>

#include "QuarnCore/Geometry/Rect2.h"

namespace quarn::testing {

// Rasterises drawn rectangles, 4 pixels per module, on a light page with a
// margin, and returns what zbar reads. Raw bytes for QR codes.
inline std::vector<std::string> scan(const std::vector<Rect2>& rects, double moduleSize) {
    Rect2 all = Rect2::empty;
    // The image is laid out from the common bounds, so the drawing's position on the page doesn't
    // matter.
    for (const Rect2& r : rects) all = all.unionWith(r);
    const double scale = 4 / moduleSize;
    const int margin = 40;
    const int w = static_cast<int>(std::lround(all.width() * scale)) + 2 * margin;
    const int h = static_cast<int>(std::lround(all.height() * scale)) + 2 * margin;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h, 255);
    for (const Rect2& r : rects) {
        const long x0 = std::lround((r.minX - all.minX) * scale) + margin;
        const long x1 = std::lround((r.maxX - all.minX) * scale) + margin;
        // Image rows run downwards while y points up in the drawing, so the top edge, maxY, gives
        // the first row.
        const long y0 = std::lround((all.maxY - r.maxY) * scale) + margin;
        const long y1 = std::lround((all.maxY - r.minY) * scale) + margin;
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x) pixels[static_cast<std::size_t>(y) * w + x] = 0;
    }
    zbar::ImageScanner scanner;
    // Everything is switched off first, so no other symbology can add a stray result.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Without binary mode zbar may convert the bytes to another character set.
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    scanner.set_config(zbar::ZBAR_CODE128, zbar::ZBAR_CFG_ENABLE, 1);
    scanner.set_config(zbar::ZBAR_CODE39, zbar::ZBAR_CFG_ENABLE, 1);
    scanner.set_config(zbar::ZBAR_CODE39, zbar::ZBAR_CFG_MIN_LEN, 1);
    zbar::Image image(static_cast<unsigned>(w), static_cast<unsigned>(h), "Y800", pixels.data(), pixels.size());
    scanner.scan(image);
    std::vector<std::string> out;
    for (auto s = image.symbol_begin(); s != image.symbol_end(); ++s) out.push_back(s->get_data());
    // Detaches the image from pixels, which the vector still owns.
    image.set_data(nullptr, 0);
    return out;
}

} // namespace quarn::testing
