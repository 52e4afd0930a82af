#include "FuzzTarget.h"

#include <cstdlib>

#include "QuarnPlatform/Images/QtImageThumbnailer.h"

// Picture files of every kind Qt reads, made into the small chips of the
// library, the chat and the import sheets: a thumbnail is a PNG no larger
// than asked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const QtImageThumbnailer thumbnailer;
    const auto png = thumbnailer.thumbnailPNG(fuzz::bytes(data, size), 64);
    if (!png) return 0;
    if (png->size() < 24 || (*png)[1] != 'P' || (*png)[2] != 'N' || (*png)[3] != 'G') std::abort();
    const auto side = [&](std::size_t at) {
        return (std::uint32_t{(*png)[at]} << 24) | (std::uint32_t{(*png)[at + 1]} << 16) |
               (std::uint32_t{(*png)[at + 2]} << 8) | std::uint32_t{(*png)[at + 3]};
    };
    if (side(16) == 0 || side(20) == 0 || side(16) > 64 || side(20) > 64) std::abort();
    return 0;
}
