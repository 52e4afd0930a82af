#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

// Small PNG pictures of picture files for chips and previews. QuarnCore has
// none of its own: until the platform installs one, nothing is made.
class ImageThumbnailer {
public:
    virtual ~ImageThumbnailer() = default;
    // The first image of `data`, decoded in full (never an embedded preview),
    // turned upright, its longer side at most `maxSide` pixels, as PNG; none
    // when the data cannot be decoded.
    virtual std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data,
                                                                  int maxSide) const = 0;

    // Safe from any thread.
    static std::shared_ptr<const ImageThumbnailer> current();
    static void install(std::shared_ptr<const ImageThumbnailer> thumbnailer);
};

} // namespace quarn
