#pragma once

#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {

// Reads the pictures users bring: PNG through the core's own codec, HEIC through
// libheif, and JPEG, TIFF, WebP, BMP and GIF through Qt's readers, each held to
// the format its signature names; anything else is refused unread.
// Colours become grey with the Rec. 709 luminance weights, as the PNG codec does.
class QtImageCodec final : public ImageCodec {
public:
    // HEIF pictures past this many pixels (4096 x 3072, room for a 12-megapixel
    // phone photo of 4032 x 3024) are refused from their header on every path:
    // libheif decodes only at full size, holding the decoder's planes and the
    // RGBA picture (about 5.5 bytes a pixel), and placing such a picture takes
    // 0.8 to 0.9 s of CPU.
    // That is for a file of up to a megabyte; a larger one (a real photo of
    // more megapixels is several megabytes) may have as much again for every
    // further megabyte, up to `maxHeifPixelsOfLargeFiles`, room for a
    // 48-megapixel photo of 8064 x 6048.
    static constexpr std::int64_t defaultMaxHeifPixels = std::int64_t{4096} * 3072;
    static constexpr std::int64_t maxHeifPixelsOfLargeFiles = std::int64_t{1} << 26;

    explicit QtImageCodec(std::int64_t maxHeifPixels = defaultMaxHeifPixels) : maxHeifPixels_(maxHeifPixels) {}

    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data,
                                      std::int64_t maxPixels = defaultMaxPixels) const override;
    bool decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const override;
    // JPEG, PNG and the rest through Qt's readers, scaled while reading; HEIF
    // scaled from libheif's picture, which is the one full-size copy held.
    std::optional<DecodedColor> decodeColor(std::span<const std::uint8_t> data,
                                            std::int64_t maxPixels) const override;
    // Each format's ceiling, by its header where its coding tells one (see
    // picturePixelsPerByte); 0 for what no path reads.
    std::int64_t pixelsPerByte(std::span<const std::uint8_t> data) const override;

private:
    // The HEIF cap for a file of this many bytes.
    std::int64_t heifCap(std::size_t bytes) const {
        return pixelsForFile(maxHeifPixels_, bytes, std::max(maxHeifPixels_, maxHeifPixelsOfLargeFiles));
    }

    std::int64_t maxHeifPixels_;
};

} // namespace quarn
