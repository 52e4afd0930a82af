#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include <QByteArray>

#include "QuarnCore/Platform/PictureRefusal.h"

namespace quarn {

// libtiff's RGBA reading, which Qt's TIFF reader falls back on, refuses grey
// with an alpha channel of 1, 2 or 4 bits a sample. Such a TIFF's first
// picture, read through libtiff's own strips, as an uncompressed TIFF of 8-bit
// RGBA that Qt reads with its alpha; nothing for any other picture, or with
// the reason when this one cannot be read within `maxPixels`.
struct WidenedTiff {
    std::optional<QByteArray> bytes;
    std::optional<PictureRefusal> refusal;
};
WidenedTiff widenedGreyAlphaTiff(std::span<const std::uint8_t> data, std::int64_t maxPixels);

} // namespace quarn
