#pragma once

#include <functional>

#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {

// Reads the pictures users bring: PNG through the core's own codec, HEIC through
// libheif, and JPEG, TIFF, WebP, BMP and GIF through Qt's readers, each held to
// the format its signature names; anything else is refused unread.
// Colours become grey with the Rec. 709 luminance weights, as the PNG codec does.
class QtImageCodec final : public ImageCodec {
public:
    // HEIF pictures coding more than this many pixels (2^26, room for a
    // 48-megapixel phone photo of 8064 x 6048) are refused from their streams'
    // headers on every path: libheif decodes only at full size, holding the
    // decoder's planes and the RGBA picture (about 5.5 bytes a pixel). HEVC
    // codes a phone photo of 16 megapixels in well under a megabyte, so the
    // file's size tells nothing of what it costs: the coded pixels do.
    static constexpr std::int64_t defaultMaxHeifPixels = std::int64_t{1} << 26;

    explicit QtImageCodec(std::int64_t maxHeifPixels = defaultMaxHeifPixels) : maxHeifPixels_(maxHeifPixels) {}
    // In the reading program, whose limits bound each decode.
    struct InBoundedProcess {};
    explicit QtImageCodec(InBoundedProcess) : maxHeifPixels_(defaultMaxHeifPixels), bounded_(true) {}
    bool boundsItsDecode() const override { return bounded_; }

    std::optional<DecodedGray> decode(std::span<const std::uint8_t> data,
                                      std::int64_t maxPixels = defaultMaxPixels) const override;
    bool decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const override;
    // JPEG, PNG and the rest through Qt's readers, scaled while reading; HEIF
    // scaled from libheif's picture, which is the one full-size copy held.
    std::optional<DecodedColor> decodeColor(std::span<const std::uint8_t> data,
                                            std::int64_t maxPixels) const override;
    // The same, telling `why` the reason when there is none.
    std::optional<DecodedColor> decodeColor(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                            PictureRefusal* why) const;
    // Where a picture of width × height RGBA pixels goes (rows without
    // padding), or null to give it up; asked again when the reader chose a
    // picture of its own after all (one turned upright).
    using ColourRoom = std::function<std::uint8_t*(std::int64_t width, std::int64_t height)>;
    // decodeColor's pixels written into the room asked for once their size is known.
    bool decodeColorInto(std::span<const std::uint8_t> data, std::int64_t maxPixels, const ColourRoom& room,
                         PictureRefusal* why = nullptr) const;
    ReadResult<DecodedColor> readColour(std::span<const std::uint8_t> data, std::int64_t maxPixels) const override;
    // qtpictures::readUpright's picture.
    ReadResult<UprightPicture> readUpright(std::span<const std::uint8_t> data, int maxSide) const override;
    // qtpictures::factsOf.
    ReadResult<PictureFacts> readFacts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) const override;
    // Each format's ceiling, by its header where its coding tells one (see
    // picturePixelsPerByte); 0 for what no path reads.
    std::int64_t pixelsPerByte(std::span<const std::uint8_t> data) const override;

private:
    std::int64_t maxHeifPixels_;
    bool bounded_ = false;
};

} // namespace quarn
