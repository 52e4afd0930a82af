#pragma once

#include <algorithm>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "QuarnCore/Platform/PictureRefusal.h"
#include "QuarnCore/Platform/ReadResult.h"

namespace quarn {

// A decoded picture reduced to grey: one 16-bit level per pixel (0 black,
// 65535 white), row 0 at the top, and, when the picture has transparency, one
// 16-bit alpha per pixel (0 transparent). Colour pictures are turned grey by the
// decoder's own rules.
struct DecodedGray {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint16_t> grey;
    std::vector<std::uint16_t> alpha; // empty when every pixel is opaque
};

// A decoded picture in colour: 4 bytes per pixel (red, green, blue, alpha),
// 8 bits each, sRGB, row 0 at the top.
struct DecodedColor {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> rgba;
    // Read past damage in its data, which the decoder filled in as it could.
    bool damaged = false;
};

// A picture turned upright for showing, RGBA rows without padding; alpha is
// 255 throughout when `opaque` (its format has no alpha channel).
struct UprightPicture {
    DecodedColor colour;
    bool opaque = false;
};

// What a picture's header tells before it is read.
struct PictureFacts {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string format; // "png", "jpeg", "webp", "gif", "tiff", "bmp" or "heif"
    bool upright = true; // no orientation to apply
    std::optional<bool> alpha; // whether its pixel format has alpha, where that tells
    // Read whole at its size it stays within the loading caps.
    bool fitsWhole = false;
    // Why it may not be read whole within the cap asked with; none when it may.
    std::optional<PictureRefusal> wholeReadRefusal;
};

// A picture as the grey path keeps it (GrayImage::decode): drawn over white,
// scaled to fit a side, row 0 at the top, each level one of 256 steps from 0
// (black) to 1.
struct KeptGrey {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<float> levels;
};

// A grey picture handed over row by row, top row first: `begin` once with the
// size and whether there is transparency, then each row's levels and alphas
// (alphas empty when opaque), `width` values each. Answering false abandons
// the picture. A codec that refuses the picture tells `refused` why, when it is set.
struct GrayRowSink {
    std::function<bool(std::int64_t width, std::int64_t height, bool alpha)> begin;
    std::function<bool(std::int64_t row, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha)> row;
    std::function<void(PictureRefusal)> refused;

    // Tells `refused` and answers false, for a codec to return.
    bool refuse(PictureRefusal why) const {
        if (refused) refused(why);
        return false;
    }
};

// A picture cap that grows with the file: `base` pixels for a file of up to
// a megabyte and `base` more for every further started megabyte, never past
// `ceiling`. Decoding costs what the pixels cost, whatever the file's size, so
// a small file of a huge plain picture is held to `base`, while a real photo
// of many megapixels, which is several megabytes, still reads.
inline std::int64_t pixelsForFile(std::int64_t base, std::size_t bytes, std::int64_t ceiling) {
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    const auto started = static_cast<std::int64_t>(bytes / megabyte + (bytes % megabyte != 0));
    const std::int64_t megabytes = std::max<std::int64_t>(1, started);
    return megabytes > ceiling / std::max<std::int64_t>(base, 1) ? ceiling : std::min(ceiling, base * megabytes);
}

// Pixels every file is given on the grey path, whatever its size (1024 × 1024,
// 8 MB there): past it a file is given what its bytes can code, so a tiny file
// declaring a huge picture is not given the whole share of a real photo's.
inline constexpr std::int64_t pixelFloorOfAFile = std::int64_t{1} << 20;

// The floor and `pixelsPerByte` pixels for each of `bytes` bytes.
inline std::int64_t pixelsItsBytesCode(std::size_t bytes, std::int64_t pixelsPerByte) {
    constexpr std::int64_t most = std::int64_t{1} << 40;
    const auto n = static_cast<std::int64_t>(std::min<std::size_t>(bytes, std::size_t{1} << 40));
    if (pixelsPerByte > 0 && n > most / pixelsPerByte) return most;
    return pixelFloorOfAFile + n * std::max<std::int64_t>(pixelsPerByte, 0);
}

// Deflate codes a match of 258 bytes in 2 bits at best.
inline constexpr std::int64_t deflateBytesPerByte = 1032;

// The most pixels a byte of a PNG codes: deflate's ceiling over rows of the
// pixels its header packs into a byte (8 of a 1-bit grey picture); 0 for
// what is no PNG.
std::int64_t pngPixelsPerByte(std::span<const std::uint8_t> data);

// Decoding of picture files users bring. QuarnCore decodes PNG itself; the
// platform layer installs a codec that also reads JPEG, TIFF, WebP and HEIC.
class ImageCodec {
public:
    // Pictures with more pixels than this are refused before anything is
    // allocated for them (16384 x 16384).
    static constexpr std::int64_t defaultMaxPixels = std::int64_t{1} << 28;

    virtual ~ImageCodec() = default;

    // The first image of `data`, or nothing when it cannot be decoded or has
    // more than `maxPixels` pixels.
    virtual std::optional<DecodedGray> decode(std::span<const std::uint8_t> data,
                                              std::int64_t maxPixels = defaultMaxPixels) const = 0;

    // The first image of `data` row by row into `sink`, never held whole in
    // grey: false when it cannot be decoded, has more than `maxPixels` pixels or
    // the sink abandons it. By default through decode().
    virtual bool decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) const;

    // The most pixels a byte of `data` codes in a real picture of its format,
    // the plainest one its coding allows, told from its header: the grey path
    // gives a file no more than that for its size (see pixelsItsBytesCode).
    // By default a PNG's (pngPixelsPerByte).
    virtual std::int64_t pixelsPerByte(std::span<const std::uint8_t> data) const { return pngPixelsPerByte(data); }

    // The first image of `data` in colour, scaled down (keeping its proportions)
    // to at most `maxPixels` pixels without ever holding it larger; nothing when
    // it cannot be decoded or the codec has no colour decoding.
    virtual std::optional<DecodedColor> decodeColor(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
        (void)data;
        (void)maxPixels;
        return std::nullopt;
    }

    // decodeColor with the reason when there is no picture; by default a
    // codec without colour decoding stands for a reader not installed.
    virtual ReadResult<DecodedColor> readColour(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
        auto read = decodeColor(data, maxPixels);
        if (!read) return PictureRefusal::readerMissing;
        return std::move(*read);
    }
    // The first image of `data` turned upright, its longer side at most
    // `maxSide`, for showing.
    virtual ReadResult<UprightPicture> readUpright(std::span<const std::uint8_t> data, int maxSide) const {
        (void)data;
        (void)maxSide;
        return PictureRefusal::readerMissing;
    }
    // What the header of `data` tells, and whether it may be read whole
    // within `wholeReadCap` pixels.
    virtual ReadResult<PictureFacts> readFacts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) const {
        (void)data;
        (void)wholeReadCap;
        return PictureRefusal::readerMissing;
    }

    // Whether this codec decodes in a process of its own bounded in memory and
    // time (the reading program): a file's size then no longer caps what the
    // grey path gives it, only the path's own cap does.
    virtual bool boundsItsDecode() const { return false; }

    // Whether keptGrey makes the grey path's picture where this codec
    // decodes, so that only the kept picture reaches the caller.
    virtual bool keepsGrey() const { return false; }
    // GrayImage::decode's picture of `data` at `maxSide`, for a codec that
    // keepsGrey(); refused by any other.
    virtual ReadResult<KeptGrey> keptGrey(std::span<const std::uint8_t> data, std::int64_t maxSide) const {
        (void)data;
        (void)maxSide;
        return PictureRefusal::notAPicture;
    }

    // The codec pictures are decoded with: the PNG codec until the platform
    // installs its own. Safe to call from any thread.
    static std::shared_ptr<const ImageCodec> current();
    static void install(std::shared_ptr<const ImageCodec> codec);

protected:
    // decode() gathered from decodeRows(), for codecs that decode by rows.
    std::optional<DecodedGray> gatherRows(std::span<const std::uint8_t> data, std::int64_t maxPixels) const;
};

} // namespace quarn
