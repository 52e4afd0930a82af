#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {

// Lossless greyscale PNG through libpng.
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

    // A greyscale PNG of bit depth 8 (samples 0...255) or 16, no alpha, rows
    // from the top. Nothing when the encoder fails or the size is unusable.
    static std::optional<std::vector<std::uint8_t>> encodeGray8(std::int64_t width, std::int64_t height,
                                                                std::span<const std::uint8_t> samples,
                                                                const Metadata& meta = {});
    static std::optional<std::vector<std::uint8_t>> encodeGray16(std::int64_t width, std::int64_t height,
                                                                 std::span<const std::uint16_t> samples,
                                                                 const Metadata& meta = {});
};

} // namespace quarn
