/*
 * Builds a small version of the raster a picture engraving burns and writes the size and time
 * texts shown with it. The full output size is worked out first, then shrunk so that its longer
 * side fits the limit, and the same tone and dither code runs on the smaller picture. The figures
 * in the texts come from the full size and not from the preview.
 */
#include "QuarnCore/Laser/LaserImagePreview.h"

#include "QuarnCore/GenerationContext/GenerationContext.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Project/PlacedImage.h"

namespace quarn {

namespace IP = LaserImageProcessing;

LaserImagePreview LaserImagePreview::make(const PlacedImage& image, const Rect2& frame, const ParameterValues& values,
                                          std::int64_t maxSide) {
    // A render that was superseded stops between its stages.
    const auto stopIfCancelled = [] {
        // Without a current context there is nothing to cancel and the work carries on.
        if (const auto context = GenerationContext::current()) context->checkCancelled();
    };
    stopIfCancelled();
    const GrayImage source = LaserImageStrategy::sourceImage(image, frame, values);
    stopIfCancelled();
    // Uses the full size and the full cell limit, so a picture with too many dots raises its error
    // here although the preview itself would be small.
    const auto [columns, rows] =
        LaserImageStrategy::outputSize(source, image.name, frame, values, LaserImageStrategy::maxCells);
    const double largest = static_cast<double>(std::max(columns, rows));
    // The preview is reduced but not enlarged: 4000 by 3000 dots with a limit of 1000 gives 0.25,
    // hence 1000 by 750.
    const double scale = static_cast<double>(maxSide) < largest ? static_cast<double>(maxSide) / largest : 1.0;
    // At least one dot stays on each side, as a very thin picture could otherwise round down to
    // none and the cell sizes below would divide by zero.
    const auto pc = std::max<std::int64_t>(1, std::llround(static_cast<double>(columns) * scale));
    const auto pr = std::max<std::int64_t>(1, std::llround(static_cast<double>(rows) * scale));
    const double step = std::max(values.doubleValue(LaserImageStrategy::interval()), 0.04);
    const IP::Mode m = LaserImageStrategy::style(values);
    const bool sameSize = source.width == pc && source.height == pr;
    const GrayImage sized = sameSize ? source : source.resampled(pc, pr);
    stopIfCancelled();

    LaserImagePreview p;
    p.raster.columns = pc;
    p.raster.rows = pr;
    // The screen's pixel size grows with the reduction, so halftone cells keep
    // their size on the material.
    p.raster.darkness = IP::darkness(m == IP::Mode::passThrough && sameSize ? source : sized, m,
                                     LaserImageStrategy::adjustments(values),
                                     values.doubleValue(LaserImageStrategy::threshold()),
                                     {values.doubleValue(LaserImageStrategy::halftoneLPI()),
                                      values.doubleValue(LaserImageStrategy::halftoneAngle()), step / scale});
    // The frame is shared among the reduced counts, so the preview's cells are larger than the
    // real dots but cover the same area.
    p.raster.cellWidth = (frame.maxX - frame.minX) / static_cast<double>(pc);
    p.raster.cellHeight = (frame.maxY - frame.minY) / static_cast<double>(pr);
    p.raster.mode = m;
    p.source = scale < 1 || !sameSize ? sized : source;
    p.outputColumns = columns;
    p.outputRows = rows;
    // Taken from the full row count, because the dpi figure is derived from it.
    p.cellHeight = rows >= 1 ? (frame.maxY - frame.minY) / static_cast<double>(rows) : 0;
    p.reduced = scale < 1;
    return p;
}

std::string LaserImagePreview::grouped(std::int64_t n) {
    // Adding one before negating keeps the lowest 64-bit value from overflowing; -1234 becomes
    // 1233 and then 1234.
    const std::string digits = std::to_string(n < 0 ? -(n + 1) + 1ULL : static_cast<unsigned long long>(n));
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets
        // one with six left and one with three left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string LaserImagePreview::sizeText() const {
    const long long d = cellHeight > 0 ? std::llround(25.4 / cellHeight) : 0;
    return grouped(outputColumns) + " \u00d7 " + grouped(outputRows) + " dots at " + fmt::format("{}", d) + " dpi";
}

// Multiplies line length by line count and divides by the speed per minute. A 100 mm wide frame
// with 500 rows, 5 mm overscan and a feed of 6000 gives 55000 mm and 550 s. Scanning one way adds
// the same distance at the rapid rate, and speeds below 1 count as 1.
double LaserImagePreview::estimateSeconds(std::int64_t columns, std::int64_t rows, const Rect2& frame,
                                          double feedRate, double rapidRate, bool vertical, bool bidirectional,
                                          double overscan, std::int64_t passes) {
    const double line = (vertical ? frame.maxY - frame.minY : frame.maxX - frame.minX) + 2 * std::max(overscan, 0.0);
    const double distance = line * static_cast<double>(vertical ? columns : rows);
    const double burn = feedRate >= 1 ? distance / feedRate : distance;
    const double perPass = bidirectional ? burn : burn + distance / std::max(rapidRate, 1.0);
    return static_cast<double>(std::max<std::int64_t>(passes, 1)) * perPass * 60;
}

// Rounds before choosing the unit, so 59.6 s reads "about 1 min" and not 60 s.
std::string LaserImagePreview::timeText(double s) {
    if (!std::isfinite(s) || s < 0.5) return "under 1 s";
    const double n = std::round(s);
    if (n <= 59) return fmt::format("about {:.0f} s", n);
    if (n <= 3599) {
        const auto whole = static_cast<long long>(n);
        const long long m = whole / 60, rest = whole - 60 * m;
        return rest != 0 ? fmt::format("about {} min {} s", m, rest) : fmt::format("about {} min", m);
    }
    // Rounding to whole minutes before the split keeps 7199 s from reading as 1 h 60 min; it gives
    // 2 h 00 min.
    const double t = std::round(s / 60);
    return fmt::format("about {:.0f} h {:02.0f} min", std::floor(t / 60), std::fmod(t, 60));
}

// A calculated time replaces the estimate whenever there is one, even if an estimate is also
// given.
std::string LaserImagePreview::captionText(const std::string& size, const std::string& estimate,
                                           std::optional<double> calculatedSeconds) {
    if (calculatedSeconds) return size + ", " + timeText(*calculatedSeconds);
    if (estimate.empty()) return size;
    return size + ", " + estimate + " (estimate)";
}

bool LaserImagePreview::stacksPictureAboveSettings(double width, bool upright) {
    return upright || width < sideBySideWidth;
}

} // namespace quarn
