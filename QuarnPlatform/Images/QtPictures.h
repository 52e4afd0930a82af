#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "QuarnPlatform/Images/PictureFormat.h"

namespace quarn::qtpictures {

// Pictures `load` reads whole at most: 32 megapixels, 128 MB as 32-bit pixels.
// Paths that read a picture scaled hold it to this charge too.
inline constexpr std::int64_t maxLoadedPixels = std::int64_t{1} << 25;
// JPEG pixels a path that reads scaled may walk: libjpeg decodes at a
// power-of-two fraction of the size, so only about the scaled picture is held,
// and the scans' block visits bound the time.
inline constexpr std::int64_t maxScaledJpegPixels = std::int64_t{1} << 28;

// Qt's image reader over outside bytes it does not own, held to the one format
// the bytes were admitted as (see admitPicture): Qt never picks a plug-in by
// content. The bytes must outlive the reader.
class PictureReader {
public:
    // Nothing when the bytes are not one of `allowed`, fail that format's own
    // checks, or are HEIF (which Qt does not read here). `upright` applies the
    // picture's orientation while reading.
    static std::unique_ptr<PictureReader> open(std::span<const std::uint8_t> data, PictureFormats allowed,
                                               bool upright = false);
    static std::unique_ptr<PictureReader> open(const QByteArray& data, PictureFormats allowed, bool upright = false);

    QImageReader& reader() { return reader_; }
    PictureFormat format() const { return format_; }

    // What libjpeg holds at the picture's full size however small it is read
    // (see JpegScans::heldBytes), in pixels of 4 bytes; nothing for the other
    // formats. A path reading the picture whole holds these and its pixels to
    // its cap (at least `maxLoadedPixels`, so a caller's cap of exactly the
    // picture's size still reads it); a path reading it scaled holds these
    // to `maxLoadedPixels`, what reading it whole would have been allowed.
    std::int64_t heldPixels() const { return (jpegHeldBytes_ + 3) / 4; }
    bool fitsWhole(std::int64_t pixels, std::int64_t maxPixels) const {
        return pixels + heldPixels() <= std::max(maxPixels, maxLoadedPixels);
    }

    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

private:
    PictureReader(std::span<const std::uint8_t> data, PictureFormat format, bool upright);

    PictureFormat format_;
    std::int64_t jpegHeldBytes_ = 0;
    QByteArray bytes_;
    QBuffer buffer_;
    QImageReader reader_;
};

// QImage::loadFromData for outside bytes of one of `allowed`; a picture whose
// header announces more than `maxPixels`, or a JPEG libjpeg would hold more
// for (see PictureReader::fitsWhole), is refused before it is read.
bool load(QImage& image, std::span<const std::uint8_t> data, PictureFormats allowed,
          std::int64_t maxPixels = maxLoadedPixels);
bool load(QImage& image, const QByteArray& data, PictureFormats allowed, std::int64_t maxPixels = maxLoadedPixels);

} // namespace quarn::qtpictures
