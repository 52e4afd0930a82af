#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Images/ReadPictures.h"

#include <cmath>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

namespace quarn {

namespace {

// Pictures past these are refused before decoding. libjpeg decodes a JPEG at
// a power-of-two fraction of its size, so only about the thumbnail is held
// besides libjpeg's own buffers (charged against the other cap); the other
// readers hold the whole picture (4 bytes a pixel) before it is scaled.
constexpr qint64 maxScaledWhileReadPixels = qtpictures::maxScaledJpegPixels;
constexpr qint64 maxPixels = qtpictures::maxLoadedPixels;

// The pixels of `image` (which must outlive it) without its text: Qt writes a
// picture's text back as PNG text chunks, and libpng refuses to write the
// keywords real files carry (empty, or with a leading space or a control
// character), so the thumbnail would fail though the picture was read.
QImage withoutText(const QImage& image) {
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    bare.setColorTable(image.colorTable());
    bare.setColorSpace(image.colorSpace());
    return bare;
}


// The picture read at about `maxSide` by Qt's reader, turned upright.
std::optional<QImage> readScaled(std::span<const std::uint8_t> data, int maxSide, PictureRefusal* why) {
    const auto refuse = [why](PictureRefusal reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    const auto source = qtpictures::PictureReader::open(data, pictureFormats::brought, true, why);
    if (!source) return std::nullopt;
    QImageReader& reader = source->reader();
    QSize size = source->size();
    if (!size.isValid() || size.isEmpty()) return refuse(PictureRefusal::damaged);
    if (source->format() == PictureFormat::jpeg) {
        if (qint64(size.width()) * qint64(size.height()) > maxScaledWhileReadPixels) return refuse(PictureRefusal::tooLarge);
    } else if (const auto refusal = source->wholeReadRefusal(qtpictures::wholeReadCap(data, maxPixels))) {
        return refuse(*refusal);
    }
    // The reader scales before turning; a quarter turn swaps the sides.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    if (source->heldPixels() > qtpictures::maxHeldJpegPixels) return refuse(PictureRefusal::tooLarge);
    if (std::max(size.width(), size.height()) > maxSide) {
        QSize scaled = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) scaled.transpose();
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return refuse(PictureRefusal::damaged);
    return image;
}

} // namespace

std::optional<std::vector<std::uint8_t>> QtImageThumbnailer::thumbnailPNG(std::span<const std::uint8_t> data,
                                                                          int maxSide) const {
    return thumbnailPNG(data, maxSide, nullptr);
}

std::optional<std::vector<std::uint8_t>> QtImageThumbnailer::thumbnailPNG(std::span<const std::uint8_t> data,
                                                                          int maxSide, PictureRefusal* why) const {
    const auto refuse = [why](PictureRefusal reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    QImage image;
    if (sniffPicture(data) == PictureFormat::heif) {
        if (maxSide < 1) return refuse(PictureRefusal::tooLarge);
        // libheif decodes only whole, turned upright: the colour path scales it from there.
        PictureRefusal refused = PictureRefusal::damaged;
        auto colour = QtImageCodec().decodeColor(data, std::int64_t{maxSide} * maxSide, &refused);
        if (!colour) return refuse(refused);
        image = imageOf(std::move(*colour));
        if (image.isNull()) return refuse(PictureRefusal::needsMemory);
        // Fitted by its pixels, it may be a little past the side: rounded, not
        // cut, to the proportions it came in.
        const int longer = std::max(image.width(), image.height());
        if (longer > maxSide) {
            const auto fit = [&](int n) { return std::max(1, int(std::lround(double(n) * maxSide / longer))); };
            image = image.scaled(fit(image.width()), fit(image.height()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (image.isNull()) return refuse(PictureRefusal::needsMemory);
        }
    } else if (auto read = readScaled(data, maxSide, why)) {
        image = std::move(*read);
    } else {
        return std::nullopt;
    }
    // A reader may ignore the scaled size, or its header may announce another size
    // than the picture it holds: the thumbnail is fitted again once it is read.
    if (std::max(image.width(), image.height()) > maxSide) {
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) return refuse(PictureRefusal::needsMemory);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!withoutText(image).save(&out, "PNG")) return refuse(PictureRefusal::needsMemory);
    return std::vector<std::uint8_t>(png.begin(), png.end());
}

} // namespace quarn
