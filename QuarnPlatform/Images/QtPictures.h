#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "QuarnPlatform/Images/PictureFormat.h"

namespace quarn::qtpictures {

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

    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

private:
    PictureReader(std::span<const std::uint8_t> data, PictureFormat format, bool upright);

    PictureFormat format_;
    QByteArray bytes_;
    QBuffer buffer_;
    QImageReader reader_;
};

// Pictures `load` reads whole at most: 32 megapixels, 128 MB as 32-bit pixels.
inline constexpr std::int64_t maxLoadedPixels = std::int64_t{1} << 25;

// QImage::loadFromData for outside bytes of one of `allowed`; a picture whose
// header announces more than `maxPixels` is refused before it is read.
bool load(QImage& image, std::span<const std::uint8_t> data, PictureFormats allowed,
          std::int64_t maxPixels = maxLoadedPixels);
bool load(QImage& image, const QByteArray& data, PictureFormats allowed, std::int64_t maxPixels = maxLoadedPixels);

} // namespace quarn::qtpictures
