/*
 * Turns a height map into grey levels, either as an array of doubles or as an 8 or 16 bit
 * greyscale PNG. Both paths go through greyRow, which samples the map for one output row, so they
 * agree on masking, interpolation and inversion. For a PNG, pixelSize first settles the
 * dimensions; the encoder then calls back for each row, which is sampled, scaled to the bit depth
 * and written into its buffer.
 */
#include "QuarnCore/Models/DepthMapImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Platform/PngCodec.h"

namespace quarn::DepthMapImage {

namespace {

// One output row of grey levels; the rows are independent, so pictures are
// written a row at a time without a whole-picture buffer.
void greyRow(const HeightMap& map, std::int64_t W, std::int64_t H, bool invert, std::int64_t i, double* out) {
    auto cell = [&map](std::int64_t x, std::int64_t y) {
        const auto k = static_cast<std::size_t>(y * map.width + x);
        // Masked cells read as 0, the same as the lowest height. Inversion comes later, so they
        // turn white in an inverted picture.
        if (map.mask && !(*map.mask)[k]) return 0.0;
        return static_cast<double>(map.values[k]);
    };
    // At the map's own size the cells are taken directly, without interpolation.
    const bool exact = W == map.width && H == map.height;
    double sy = 0, fy = 0;
    std::int64_t y0 = i, y1 = i;
    if (!exact) {
        // Maps the centre of the output row to map rows. With 2 map rows and 4 output rows, row 1
        // gives 1.5 / 4 * 2 - 0.5 = 0.25, a quarter of the way from map row 0 to row 1. Row 0
        // gives -0.25, which the next line lifts to 0.
        sy = (static_cast<double>(i) + 0.5) / static_cast<double>(H) * static_cast<double>(map.height) - 0.5;
        sy = std::max(std::min(sy, static_cast<double>(map.height - 1)), 0.0);
        y0 = static_cast<std::int64_t>(sy);
        // On the last map row both neighbours are the same row, which keeps the read inside the
        // map.
        y1 = std::min(y0 + 1, map.height - 1);
        fy = sy - static_cast<double>(y0);
    }
    for (std::int64_t j = 0; j < W; ++j) {
        double value;
        if (exact) {
            value = cell(j, i);
        } else {
            double sx = (static_cast<double>(j) + 0.5) / static_cast<double>(W) * static_cast<double>(map.width) - 0.5;
            sx = std::max(std::min(sx, static_cast<double>(map.width - 1)), 0.0);
            const auto x0 = static_cast<std::int64_t>(sx);
            const std::int64_t x1 = std::min(x0 + 1, map.width - 1);
            const double fx = sx - static_cast<double>(x0);
            value = ((1 - fx) * cell(x0, y0) + fx * cell(x1, y0)) * (1 - fy) +
                    ((1 - fx) * cell(x0, y1) + fx * cell(x1, y1)) * fy;
        }
        // Clamped before inversion, so the result stays within 0 to 1 either way and pngData can
        // scale it without overflow.
        value = std::clamp(value, 0.0, 1.0);
        out[j] = invert ? 1 - value : value;
    }
}

} // namespace

std::optional<BitDepth> bitDepth(int raw) {
    if (raw == 8) return BitDepth::eight;
    if (raw == 16) return BitDepth::sixteen;
    return std::nullopt;
}

int levels(BitDepth depth) { return depth == BitDepth::eight ? 255 : 65535; }

PixelSize pixelSize(const HeightMap& map, double width, double height, std::optional<double> dpi) {
    // Without a usable resolution or size, one pixel stands for one map cell. The negated
    // comparisons catch NaN as well.
    if (!dpi || !std::isfinite(*dpi) || !(width > 0) || !(height > 0)) return {map.width, map.height};
    const double d = std::clamp(*dpi, minDpi, maxDpi);
    // Sizes beyond any picture are cut to the side limit below; keep the
    // conversion to integers defined on the way.
    auto pixels = [d](double mm) { return static_cast<std::int64_t>(std::min(std::round(d * mm / 25.4), 1e12)); };
    std::int64_t w = pixels(width), h = pixels(height);
    const std::int64_t longest = std::max(w, h);
    if (longest > maxSide) {
        // Both sides use the longest side measured before the change, which keeps the proportions.
        w = w * maxSide / longest;
        h = h * maxSide / longest;
    }
    // A very thin side can come out as 0 pixels, hence the minimum of 1.
    return {std::max<std::int64_t>(w, 1), std::max<std::int64_t>(h, 1)};
}

std::vector<double> grey(const HeightMap& map, std::int64_t width, std::int64_t height, bool invert) {
    if (width <= 0 || height <= 0 || map.width <= 0 || map.height <= 0) return {};
    std::vector<double> out(static_cast<std::size_t>(width * height));
    for (std::int64_t i = 0; i < height; ++i) greyRow(map, width, height, invert, i, out.data() + i * width);
    return out;
}

std::optional<std::vector<std::uint8_t>> pngData(const HeightMap& map, double width, double height, double depth,
                                                 const Options& options, const std::atomic<bool>* cancelled) {
    if (map.width < 1 || map.height < 1 || !(width > 0) || !(height > 0)) return std::nullopt;
    const PixelSize size = pixelSize(map, width, height, options.dpi);
    // Taken from the final pixel count and not from the requested resolution, so the stored
    // density still gives the true size after rounding or the side limit. 1000 pixels over 100 mm
    // are 254 dpi, or 10000 pixels per metre.
    const double dpiX = static_cast<double>(size.width) / (width / 25.4);
    const double dpiY = static_cast<double>(size.height) / (height / 25.4);
    auto perMetre = [](double dpi) {
        return static_cast<std::uint32_t>(std::clamp(std::round(dpi / 0.0254), 0.0, 2147483647.0));
    };
    PngCodec::Metadata meta;
    meta.pixelsPerMetre = std::pair{perMetre(dpiX), perMetre(dpiY)};
    meta.description = fmt::format("Depth map, {}. {:.3f} mm deep from black to white; {:.3f} \u00D7 {:.3f} mm.",
                                   options.invert ? "white = deep" : "white = high", depth, width, height);
    // One buffer serves all rows, so the encoder has to ask for them one at a time.
    std::vector<double> row(static_cast<std::size_t>(size.width));
    const bool sixteen = options.bitDepth == BitDepth::sixteen;
    const double scale = levels(options.bitDepth);
    return PngCodec::encodeGrayRows(
        size.width, size.height, sixteen ? 16 : 8,
        [&](std::int64_t r, std::uint8_t* out) {
            // Checked once per row, so a cancel takes effect at the next row, which is left
            // unfilled.
            if (cancelled && cancelled->load(std::memory_order_relaxed)) return false;
            greyRow(map, size.width, size.height, options.invert, r, row.data());
            for (std::size_t j = 0; j < row.size(); ++j) {
                // Rounds to the nearest level: 0.5 at 8 bits is 127.5 and becomes 128.
                const long v = std::lround(row[j] * scale);
                if (sixteen) {
                    const auto s = static_cast<std::uint16_t>(v);
                    // Copies the sample in the host's byte order; memcpy needs no alignment of the
                    // output.
                    std::memcpy(out + 2 * j, &s, 2);
                } else {
                    out[j] = static_cast<std::uint8_t>(v);
                }
            }
            return true;
        },
        meta);
}

} // namespace quarn::DepthMapImage
