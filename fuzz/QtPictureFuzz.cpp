#include "FuzzTarget.h"

#include <memory>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"

// Pictures through the codec and thumbnailer the application installs: Qt's
// readers over the system libraries, in grey as placed pictures are read and in
// colour as thumbnails and attachments are.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const QtImageCodec codec;
    const auto bytes = fuzz::bytes(data, size);
    try {
        GrayImage::decode(bytes, 512, &codec);
    } catch (const Error&) {
    }
    if (const auto colour = codec.decodeColor(bytes, 1 << 20))
        if (colour->width * colour->height > (1 << 20) || colour->rgba.size() != std::size_t(colour->width * colour->height * 4))
            __builtin_trap();
    (void)QtImageThumbnailer().thumbnailPNG(bytes, 128);
    return 0;
}
