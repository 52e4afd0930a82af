#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Tracing/BitmapTracer.h"

namespace quarn {

// Identifies one picture and its trace options: the sheet traces again
// whenever the key changes. The samples alone miss pictures that differ only
// between sampled pixels, so a hash of every pixel, taken once when the
// picture is set, is part of the key too.
struct TraceKey {
    std::vector<std::int64_t> size; // [width, height], empty without a picture
    std::vector<float> sample;      // every step-th pixel; NaN never equals
    std::uint64_t pixelHash = 0;
    TraceOptions options;

    TraceKey() = default;
    // `pixelHash` is pixelHashOf(*image), passed in so that option changes
    // do not read every pixel again.
    TraceKey(const GrayImage* image, std::uint64_t pixelHash, const TraceOptions& options);
    TraceKey(const std::optional<GrayImage>& image, const TraceOptions& options);

    static std::uint64_t pixelHashOf(const GrayImage& image) { return image.hashValue(); }
    // max(n, 64) ÷ 64 for n pixels.
    static std::int64_t step(std::int64_t pixelCount) { return std::max<std::int64_t>(pixelCount, 64) / 64; }

    bool operator==(const TraceKey&) const = default;
};

} // namespace quarn
