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
    fuzz::startInput();
    const ReadingImageCodec codec(fuzz::readingProgram());
    // A program that ended by itself traps: its report is kept.
    const auto checked = [](const auto& read) { fuzz::trapUnlessLimited(read); };
    const auto thumbnail = [](std::span<const std::uint8_t> bytes, int side) {
        return fuzz::readingProgram()->thumbnailPNG(bytes, side);
    };
#else
    const QtImageCodec codec;
    const auto checked = [](const auto&) {};
    const auto thumbnail = [](std::span<const std::uint8_t> bytes, int side) {
        return QtImageThumbnailer().thumbnailPNG(bytes, side);
    };
#endif
    const auto bytes = fuzz::bytes(data, size);
    for (const std::int64_t side : greySides) {
        try {
            const GrayImage image = GrayImage::decode(bytes, side, &codec);
            if (std::max(image.width, image.height) > side) __builtin_trap();
        } catch (const GrayImage::DecodeError& refused) {
            checked(ReadResult<bool>(refused.reason()));
        } catch (const Error&) {
        }
    }
    const auto colour = codec.readColour(bytes, colourPixels);
    checked(colour);
    if (colour && (colour->width * colour->height > colourPixels ||
                   colour->rgba.size() != std::size_t(colour->width * colour->height * 4)))
        __builtin_trap();
    (void)thumbnail(bytes, thumbnailSide);
    return 0;
}
