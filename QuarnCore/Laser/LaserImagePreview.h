/*
 * Holds a preview raster together with the figures of the full engraving, so that texts and
 * estimates describe the real job while the picture stays small.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarnCore/Laser/LaserImageStrategy.h"

namespace quarn {

// A reduced copy of the raster a picture engraving burns, with its texts.
struct LaserImagePreview {
    // A width of exactly 700 still goes side by side.
    static constexpr double sideBySideWidth = 700;

    LaserImageRaster raster;
    GrayImage source;
    // The dot counts of the full engraving, which may exceed those in raster.
    std::int64_t outputColumns = 0;
    std::int64_t outputRows = 0;
    // Height of one full-size row in mm, or 0 when there are no rows; dpi and sizeText test for
    // that before dividing.
    double cellHeight = 0;
    bool reduced = false;

    double dpi() const { return cellHeight > 0 ? 25.4 / cellHeight : 0; }
    std::string sizeText() const;

    // Throws GrayImage::DecodeError and the too-many-dots ToolpathError.
    static LaserImagePreview make(const PlacedImage& image, const Rect2& frame, const ParameterValues& values,
                                  std::int64_t maxSide);
    static double estimateSeconds(std::int64_t columns, std::int64_t rows, const Rect2& frame, double feedRate,
                                  double rapidRate, bool vertical, bool bidirectional, double overscan,
                                  std::int64_t passes);
    static std::string timeText(double seconds);
    static std::string captionText(const std::string& size, const std::string& estimate,
                                   std::optional<double> calculatedSeconds);
    static std::string grouped(std::int64_t n);
    static bool stacksPictureAboveSettings(double width, bool upright);
};

} // namespace quarn
