/*
 * Builds the sheet's comparison key from a picture's size, full hash and evenly spaced pixels; a
 * null picture leaves just the options set.
 */
#include "QuarnUI/trace/TraceKey.h"

namespace quarn {

TraceKey::TraceKey(const GrayImage* image, std::uint64_t hash, const TraceOptions& o) : options(o) {
    if (!image) return;
    size = {image->width, image->height};
    pixelHash = hash;
    const auto n = static_cast<std::int64_t>(image->pixels.size());
    // 1000 pixels give a step of 15 and 67 samples.
    const std::int64_t s = step(n);
    sample.reserve(static_cast<std::size_t>((n + s - 1) / s));
    for (std::int64_t i = 0; i < n; i += s) sample.push_back(image->pixels[static_cast<std::size_t>(i)]);
}

TraceKey::TraceKey(const std::optional<GrayImage>& image, const TraceOptions& o)
    : TraceKey(image ? &*image : nullptr, image ? pixelHashOf(*image) : 0, o) {}

} // namespace quarn
