#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/PictureRefusal.h"

namespace quarn {

class ImageCodec;

// A grey picture, row 0 at the top, 0 black to 1 white.
struct GrayImage {
    // Each refusal says its reason; `maxPixels` is the cap a picture too large
    // was refused by.
    class DecodeError : public Error {
    public:
        DecodeError();
        explicit DecodeError(PictureRefusal reason, std::int64_t maxPixels = 0);
        PictureRefusal reason() const { return reason_; }

    private:
        PictureRefusal reason_ = PictureRefusal::notAPicture;
    };

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<float> pixels;

    // Rows and columns resampled per task.
    static constexpr std::int64_t rowSlice = 16;
    static constexpr std::int64_t columnSlice = 16;

    // 5792 x 5792 (32 megapixels), more than any placed or traced picture is
    // drawn at. Decoding holds the picture narrowed to `maxSide` in float (4
    // bytes a pixel at most) beside what the decoder itself keeps: nothing for
    // PNG read by rows, the whole picture (up to 4 bytes a pixel) for the
    // formats Qt and libheif decode at once. At this cap that stays within 256 MB.
    // It holds for a file of up to a megabyte; a larger file, a real scan or
    // photo, may hold a megabyte's worth more for each further megabyte, up
    // to `maxDecodedPixelsOfLargeFiles` (8192 x 8192, about 512 MB: past 2 MB
    // the goal allows 256 MB a megabyte). Below these a file is given no more
    // than its bytes can code (ImageCodec::pixelsPerByte) above a small floor.
    static constexpr std::int64_t maxDecodedPixels = std::int64_t{1} << 25;
    static constexpr std::int64_t maxDecodedPixelsOfLargeFiles = std::int64_t{1} << 26;
    // The pixels `data` may hold on the grey path as `codec` reads it, for every
    // reader that turns a picture to grey (or to PNG for it) first: the
    // large files' cap whatever the file's size for a codec that bounds its
    // decode in a process of its own.
    static std::int64_t maxPixelsOf(std::span<const std::uint8_t> data, const ImageCodec& codec);

    GrayImage() = default;
    // Precondition: pixels holds width * height values.
    GrayImage(std::int64_t width, std::int64_t height, std::vector<float> pixels);

    // The first image of a picture file drawn into grey, no larger than
    // `maxSide` on its longer side (never enlarged); transparent parts become
    // white. Decodes with ImageCodec::current() unless a codec is given.
    // Throws DecodeError with the codec's reason, also for pictures of more than
    // `maxDecodedPixels` (for the file's size), refused from their header: a
    // small file of a huge plain picture would otherwise take gigabytes. Rows are narrowed as the codec hands them over.
    static GrayImage decode(std::span<const std::uint8_t> data, std::int64_t maxSide,
                            const ImageCodec* codec = nullptr);

    float operator()(std::int64_t x, std::int64_t y) const { return pixels.at(static_cast<std::size_t>(y * width + x)); }
    bool operator==(const GrayImage&) const = default;
    std::size_t hashValue() const;

    // An 8-bit grey PNG; nothing when encoding fails.
    std::optional<std::vector<std::uint8_t>> pngData() const;
    bool isBilevel() const;
    // Quarter turns clockwise; -1 acts as 3.
    GrayImage rotated(int quarterTurns) const;
    GrayImage flippedHorizontally() const;
    GrayImage flippedVertically() const;
    // Gaussian blur with sigma in pixels; 0.05 or less returns the image unchanged.
    GrayImage blurred(double sigma) const;
    // White margins added until width / height equals `aspect`.
    GrayImage padded(double aspect) const;
    // In parallel on the generation's workers, with the same result for any count.
    GrayImage resampled(std::int64_t newWidth, std::int64_t newHeight) const;
    // Area average when shrinking, linear interpolation when enlarging.
    static std::vector<float> resample(std::span<const float> values, std::int64_t count);
};

} // namespace quarn
