#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {

// Lossless PNG through libpng: greyscale pictures, and colour for thumbnails.
class PngCodec final : public ImageCodec {
public:
    struct Metadata {
        // Pixels per metre along x and y (pHYs, unit metre).
        std::optional<std::pair<std::uint32_t, std::uint32_t>> pixelsPerMetre;
        // The tEXt "Description" entry.
        std::optional<std::string> description;
    };

    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data,
                                      std::int64_t maxPixels = defaultMaxPixels) const override;
    // Rows as libpng reads them; an interlaced picture is held whole (1 to 4
    // bytes a pixel) until its last pass.
    bool decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const override;

    // False for a PNG with a chunk declared longer than what is left of the
    // file (or than PNG allows); true for anything else. libpng allocates an
    // ancillary chunk at its declared length before reading it, so a 278-byte
    // file declaring a 2 GB text chunk would take 2 GB: every decoder of
    // outside pictures, ours or Qt's, asks this first.
    static bool chunksFit(std::span<const std::uint8_t> data);

    // A greyscale PNG of bit depth 8 (samples 0...255) or 16, no alpha, rows
    // from the top. Nothing when the encoder fails or the size is unusable.
    static std::optional<std::vector<std::uint8_t>> encodeGray8(std::int64_t width, std::int64_t height,
                                                                std::span<const std::uint8_t> samples,
                                                                const Metadata& meta = {});
    static std::optional<std::vector<std::uint8_t>> encodeGray16(std::int64_t width, std::int64_t height,
                                                                 std::span<const std::uint16_t> samples,
                                                                 const Metadata& meta = {});

    // Fills one row of samples (bytes for depth 8, native 16-bit values for
    // depth 16); answering false abandons the picture.
    using RowSource = std::function<bool(std::int64_t row, std::uint8_t* samples)>;
    // Encodes row by row, so no whole-picture sample buffer is needed.
    static std::optional<std::vector<std::uint8_t>> encodeGrayRows(std::int64_t width, std::int64_t height,
                                                                   int bitDepth, const RowSource& rows,
                                                                   const Metadata& meta = {});
    // A colour PNG of bit depth 8, row by row: red, green, blue and, with
    // `alpha`, a straight (not premultiplied) alpha per pixel.
    static std::optional<std::vector<std::uint8_t>> encodeColorRows(std::int64_t width, std::int64_t height,
                                                                    bool alpha, const RowSource& rows);
};

} // namespace quarn
