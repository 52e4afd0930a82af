/*
 * Turns picture and PDF bytes from outside into colour pixels, QImages, facts or text through
 * whichever reader is installed. The picture functions ask ImageCodec::current() and pdfText::read
 * asks DocumentText::current(), so the same calls work in this process or through another reader.
 * A refusal is passed on as a value, or as no picture from readShownPicture. Pixels are moved from
 * the codec's vector into the QImage and not copied, and the image frees them.
 */
#include "QuarnPlatform/Images/ReadPictures.h"

#include <cstring>
#include <vector>

#include "QuarnCore/Platform/DocumentText.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Pdf/PdfText.h"

namespace quarn {

namespace {

// Calls pdfText::extract directly. Going through pdfText::read would come back here by way of
// DocumentText::current() and never end.
class PopplerDocumentText final : public DocumentText {
public:
    ReadResult<DocumentTextRead> pdfText(std::span<const std::uint8_t> data,
                                         const DocumentTextLimits& limits) const override {
        auto read = pdfText::extract(data, limits);
        if (!read) return PictureRefusal::damaged;
        return std::move(*read);
    }
};

} // namespace

QImage imageOf(DecodedColor picture, bool opaque) {
    // An empty picture gives a null QImage before anything is allocated.
    if (picture.width <= 0 || picture.height <= 0) return {};
    // The vector moves to the heap because QImage only borrows the pixels: they must stay at one
    // address until the last copy of the image runs the cleanup function.
    auto* pixels = new std::vector<std::uint8_t>(std::move(picture.rgba));
    return QImage(pixels->data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                  static_cast<qsizetype>(picture.width * 4), opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888,
                  [](void* held) { delete static_cast<std::vector<std::uint8_t>*>(held); }, pixels);
}

ReadResult<DecodedColor> readColourPicture(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    return ImageCodec::current()->readColour(data, maxPixels);
}

ReadResult<QImage> readUprightPicture(std::span<const std::uint8_t> data, int maxSide, bool* damaged) {
    auto read = ImageCodec::current()->readUpright(data, maxSide);
    if (!read) return read.refusal();
    if (damaged) *damaged = read->colour.damaged;
    QImage image = imageOf(std::move(read->colour), read->opaque);
    // A null image here covers a picture without width or height as well as one QImage would not
    // take.
    if (image.isNull()) return PictureRefusal::needsMemory;
    return image;
}

ReadResult<PictureFacts> readPictureFacts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) {
    return ImageCodec::current()->readFacts(data, wholeReadCap);
}

std::optional<QImage> readShownPicture(std::span<const std::uint8_t> data, PictureFormats allowed) {
    // The format is checked before any decoding, so bytes of another kind don't reach the codec.
    if (!admitPicture(data, allowed)) return std::nullopt;
    // Large enough never to scale: the whole-read cap holds the picture first.
    constexpr int unscaled = 1 << 15;
    auto read = ImageCodec::current()->readUpright(data, unscaled);
    if (!read) return std::nullopt;
    DecodedColor& picture = read->colour;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width * picture.height) * 4)
        return std::nullopt;
    // Turned to Qt's 32-bit pixels where they lie: a second picture of that
    // size would double what showing it costs at its peak.
    std::uint8_t* p = picture.rgba.data();
    // Qt expects the top byte of an RGB32 pixel to be 0xff, so an opaque picture has it forced
    // whatever the codec left there.
    const std::uint32_t opaque = read->opaque ? 0xff000000u : 0u;
    for (std::size_t i = 0, n = picture.rgba.size() / 4; i < n; ++i, p += 4) {
        // Bytes 10 20 30 80 (hex, RGBA) become 0x80102030, or 0xff102030 when opaque. Copying the
        // whole number back stores it in the machine's own byte order, as Qt's 32-bit formats
        // want.
        const std::uint32_t argb = (std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]) | opaque;
        std::memcpy(p, &argb, 4);
    }
    auto* pixels = new std::vector<std::uint8_t>(std::move(picture.rgba));
    QImage shown(pixels->data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                 static_cast<qsizetype>(picture.width * 4), read->opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32,
                 [](void* held) { delete static_cast<std::vector<std::uint8_t>*>(held); }, pixels);
    if (shown.isNull()) return std::nullopt;
    return shown;
}

void installInProcessReading() {
    ImageCodec::install(std::make_shared<QtImageCodec>());
    ImageThumbnailer::install(std::make_shared<QtImageThumbnailer>());
    DocumentText::install(std::make_shared<PopplerDocumentText>());
}

ReadResult<pdfText::Extracted> pdfText::read(std::span<const std::uint8_t> data, const Limits& limits) {
    return DocumentText::current()->pdfText(data, limits);
}

} // namespace quarn
