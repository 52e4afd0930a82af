#pragma once

#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Platform/PictureRefusal.h"

namespace quarn {

// Thumbnails through Qt's image readers, turned upright by the file's own
// orientation. Pictures of more than 64 megapixels are not decoded.
class QtImageThumbnailer final : public ImageThumbnailer {
public:
    std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data,
                                                          int maxSide) const override;
    // As above; `why` is told why none was made.
    std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data, int maxSide,
                                                          PictureRefusal* why) const;
};

} // namespace quarn
