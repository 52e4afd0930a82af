#include "FuzzTarget.h"

#include <memory>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#ifdef QUARN_FUZZ_THROUGH_READER
#include "ReaderProgram.h"
#endif

// Pictures through the codec and thumbnailer the application installs: Qt's
// readers over the system libraries, in grey as placed pictures are read and in
// colour as thumbnails and attachments are. With QUARN_FUZZ_APPLICATION_LIMITS
// at the sizes the application asks for: placed pictures at 3000 pixels a side
// and laser pictures at 8192, chat photos at 2048 × 2048 pixels and cloud
// thumbnails at 256 a side. With QUARN_FUZZ_THROUGH_READER each is read by
// the reading program the application starts.
namespace {
#ifdef QUARN_FUZZ_APPLICATION_LIMITS
constexpr std::int64_t greySides[] = {3000, 8192};
constexpr std::int64_t colourPixels = std::int64_t{2048} * 2048;
constexpr int thumbnailSide = 256;
#else
constexpr std::int64_t greySides[] = {512};
constexpr std::int64_t colourPixels = 1 << 20;
constexpr int thumbnailSide = 128;
#endif
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
#ifdef QUARN_FUZZ_THROUGH_READER
    const ReadingImageCodec codec(fuzz::readingProgram());
    const ReadingThumbnailer thumbnailer(fuzz::readingProgram());
#else
    const QtImageCodec codec;
    const QtImageThumbnailer thumbnailer;
#endif
    const auto bytes = fuzz::bytes(data, size);
    for (const std::int64_t side : greySides) {
        try {
            const GrayImage image = GrayImage::decode(bytes, side, &codec);
            if (std::max(image.width, image.height) > side) __builtin_trap();
        } catch (const Error&) {
        }
    }
    if (const auto colour = codec.decodeColor(bytes, colourPixels))
        if (colour->width * colour->height > colourPixels ||
            colour->rgba.size() != std::size_t(colour->width * colour->height * 4))
            __builtin_trap();
    (void)thumbnailer.thumbnailPNG(bytes, thumbnailSide);
    return 0;
}
