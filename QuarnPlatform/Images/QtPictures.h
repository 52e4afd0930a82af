#pragma once

#include <cstdint>
#include <span>

#include <QByteArray>
#include <QImage>

#include "QuarnCore/Platform/PngCodec.h"

namespace quarn::qtpictures {

// Outside picture bytes reach Qt's readers only after this: a PNG declaring a
// chunk longer than the file would have libpng allocate that much first (see
// PngCodec::chunksFit). Qt's PNG reader reads chunks even to tell the size.
inline bool fit(std::span<const std::uint8_t> data) { return PngCodec::chunksFit(data); }
inline bool fit(const QByteArray& data) {
    return PngCodec::chunksFit(
        std::span(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())));
}

// QImage::loadFromData for outside bytes.
inline bool load(QImage& image, std::span<const std::uint8_t> data, const char* format = nullptr) {
    if (!fit(data)) return false;
    return image.loadFromData(data.data(), static_cast<int>(data.size()), format);
}
inline bool load(QImage& image, const QByteArray& data, const char* format = nullptr) {
    if (!fit(data)) return false;
    return image.loadFromData(data, format);
}

} // namespace quarn::qtpictures
