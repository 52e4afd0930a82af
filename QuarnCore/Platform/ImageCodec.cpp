/*
 * Converts between the two ways a codec hands over grey pictures: decodeRows() replays a whole
 * picture from decode() row by row, and gatherRows() collects rows from decodeRows() into a whole
 * one. A codec must therefore supply at least one side itself, because a decode() built on
 * gatherRows() over the default decodeRows() would call itself without end.
 */
#include "QuarnCore/Platform/ImageCodec.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace quarn {

bool ImageCodec::decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const {
    const auto picture = decode(data, maxPixels);
    if (!picture || picture->width <= 0 || picture->height <= 0) return false;
    const bool alpha = !picture->alpha.empty();
    if (!sink.begin(picture->width, picture->height, alpha)) return false;
    const auto w = static_cast<std::size_t>(picture->width);
    for (std::int64_t y = 0; y < picture->height; ++y) {
        // Grey and alpha share this offset. The spans point into picture, so they hold only until
        // this function returns.
        const auto at = static_cast<std::size_t>(y) * w;
        const std::span<const std::uint16_t> grey(picture->grey.data() + at, w);
        const auto alphas = alpha ? std::span<const std::uint16_t>(picture->alpha.data() + at, w)
                                  : std::span<const std::uint16_t>();
        if (!sink.row(y, grey, alphas)) return false;
    }
    return true;
}

std::int64_t pngPixelsPerByte(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature (8), chunk length and type (8) and header data (13) make 29 bytes, which covers
    // the depth and colour type read below.
    if (data.size() < 29 || !std::equal(std::begin(signature), std::end(signature), data.begin())) return 0;
    const int depth = data[24];
    const int channels = data[25] == 2 ? 3 : data[25] == 4 ? 2 : data[25] == 6 ? 4 : 1;
    // 1-bit grey gives 1032 * 8 / 1 = 8256, 8-bit RGBA 8256 / 32 = 258. The inner max keeps a zero
    // depth from dividing by zero.
    return std::max<std::int64_t>(1, deflateBytesPerByte * 8 / std::max(1, depth * channels));
}

std::optional<DecodedGray> ImageCodec::gatherRows(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    DecodedGray out;
    GrayRowSink sink;
    sink.begin = [&out](std::int64_t width, std::int64_t height, bool alpha) {
        try {
            out.width = width;
            out.height = height;
            out.grey.resize(static_cast<std::size_t>(width * height));
            if (alpha) out.alpha.resize(out.grey.size());
        } catch (const std::bad_alloc&) {
            // Running out of memory ends as a picture that can't be decoded, not as an exception.
            return false;
        }
        return true;
    };
    sink.row = [&out](std::int64_t row, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha) {
        // Needs the width that begin stored.
        const auto at = static_cast<std::size_t>(row * out.width);
        std::copy(grey.begin(), grey.end(), out.grey.begin() + static_cast<std::ptrdiff_t>(at));
        if (!alpha.empty()) std::copy(alpha.begin(), alpha.end(), out.alpha.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    };
    if (!decodeRows(data, maxPixels, sink)) return std::nullopt;
    return out;
}

} // namespace quarn
