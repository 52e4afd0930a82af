#pragma once

#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {

// Reads the pictures users bring: PNG through the core's own codec, HEIC through
// libheif, and JPEG, TIFF, WebP and the rest through Qt's image readers.
// Colours become grey with the Rec. 709 luminance weights, as the PNG codec does.
class QtImageCodec final : public ImageCodec {
public:
    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data,
                                      std::int64_t maxPixels = defaultMaxPixels) const override;
    // JPEG, PNG and the rest through Qt's readers, scaled while reading.
    std::optional<DecodedColor> decodeColor(std::span<const std::uint8_t> data,
                                            std::int64_t maxPixels) const override;
};

} // namespace quarn
