#include "FuzzTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Tracing/BitmapTracer.h"

// A grey picture and the settings of a trace, as the Image to Vectors sheet
// and the assistant hand them over: sizes and grey levels from the input, the
// settings from its head, out-of-range ones included. The picture is traced
// padded by one pixel of background, so every point lies within half a pixel
// of it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    if (size < 7) return 0;
    const std::int64_t width = data[0] % 96 + 1, height = data[1] % 96 + 1;
    const auto level = [&](std::uint8_t b) { return static_cast<double>(b) / 255.0; };
    const TraceOptions options(level(data[2]) * 1.2 - 0.1, data[3] & 1, level(data[4]) * 4, level(data[5]) * 40,
                               level(data[6]) * 3);
    std::vector<float> pixels(static_cast<std::size_t>(width * height), 1.0f);
    for (std::size_t i = 7; i < size && i - 7 < pixels.size(); ++i) pixels[i - 7] = static_cast<float>(level(data[i]));
    const GrayImage image(width, height, std::move(pixels));
    const TraceResult result = BitmapTracer::trace(image, options);
    for (const auto& loop : result.loops) {
        if (loop.size() < 3) std::abort();
        for (const Vec2 p : loop)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < -0.5 || p.y < -0.5 ||
                p.x > static_cast<double>(width) + 0.5 || p.y > static_cast<double>(height) + 0.5)
                std::abort();
    }
    return 0;
}
