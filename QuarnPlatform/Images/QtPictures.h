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

// QImage::loadFromData for outside bytes of one of `allowed`.
bool load(QImage& image, std::span<const std::uint8_t> data, PictureFormats allowed);
bool load(QImage& image, const QByteArray& data, PictureFormats allowed);

} // namespace quarn::qtpictures
