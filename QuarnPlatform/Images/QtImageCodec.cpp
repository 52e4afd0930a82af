#include "QuarnPlatform/Images/QtImageCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <memory>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <libheif/heif.h>

#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnPlatform/Images/HeifCoding.h"
#include "QuarnPlatform/Images/PictureFormat.h"
#include "QuarnPlatform/Images/QtPictures.h"

namespace quarn {

namespace {

std::uint16_t luminance(double r, double g, double b) {
    return static_cast<std::uint16_t>(std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b));
}

bool tooLarge(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    return width <= 0 || height <= 0 || width > maxPixels / height;
}

// The primary image of a HEIF file as libheif decoded it, interleaved RGBA,
// refused from its header past `maxPixels`; `why` says why there is none.
struct HeifPicture {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context{nullptr, heif_context_free};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image{nullptr, heif_image_release};
    std::int64_t width = 0, height = 0;
    bool alpha = false;
    const std::uint8_t* plane = nullptr;
    int stride = 0;
    const std::uint8_t* row(std::int64_t y) const { return plane + y * stride; }
};

std::optional<HeifPicture> decodeHeifPicture(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                             PictureRefusal* why = nullptr) {
    // The streams' own sizes, not the declared one, are what the decoder
    // allocates: read before libheif reads the file (its reading of many
    // tiles costs seconds too), each declared size agreeing with its
    // stream's, and the picture the boxes name the one libheif finds.
    // Refused at once when libheif could not read its items within the
    // reading program's time, before any of them is read.
    if (const auto items = heifItemCount(data); items && *items > maxHeifItems) {
        if (why) *why = PictureRefusal::tooManyItems;
        return std::nullopt;
    }
    const auto coding = readHeifCoding(data);
    if (why) *why = PictureRefusal::damaged;
    if (!coding) return std::nullopt;
    if (coding->charge > maxPixels) {
        if (why) *why = PictureRefusal::tooLarge;
        return std::nullopt;
    }
    HeifPicture out;
    out.context.reset(heif_context_alloc());
    if (!out.context) return std::nullopt;
    if (heif_context_read_from_memory_without_copy(out.context.get(), data.data(), data.size(), nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(out.context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    out.width = heif_image_handle_get_width(handle.get());
    out.height = heif_image_handle_get_height(handle.get());
    if (tooLarge(out.width, out.height, maxPixels)) {
        if (why) *why = PictureRefusal::tooLarge;
        return std::nullopt;
    }
    if (coding->declaredWidth != heif_image_handle_get_ispe_width(handle.get()) ||
        coding->declaredHeight != heif_image_handle_get_ispe_height(handle.get()))
        return std::nullopt;
    out.alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    out.image.reset(rawImage);
    out.plane = heif_image_get_plane_readonly(out.image.get(), heif_channel_interleaved, &out.stride);
    if (!out.plane || heif_image_get_width(out.image.get(), heif_channel_interleaved) != out.width ||
        heif_image_get_height(out.image.get(), heif_channel_interleaved) != out.height)
        return std::nullopt;
    return out;
}

bool heifRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) {
    PictureRefusal refused = PictureRefusal::damaged;
    const auto picture = decodeHeifPicture(data, maxPixels, &refused);
    if (!picture) return sink.refuse(refused);
    const auto w = static_cast<std::size_t>(picture->width);
    std::vector<std::uint16_t> grey(w), alpha(picture->alpha ? w : 0);
    if (!sink.begin(picture->width, picture->height, picture->alpha)) return false;
    for (std::int64_t y = 0; y < picture->height; ++y) {
        const std::uint8_t* p = picture->row(y);
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            grey[x] = luminance(p[0] * 257.0, p[1] * 257.0, p[2] * 257.0);
            if (picture->alpha) alpha[x] = static_cast<std::uint16_t>(p[3] * 257);
        }
        if (!sink.row(y, grey, alpha)) return false;
    }
    return true;
}

// A size of at most `maxPixels` pixels in the proportions of width × height (both
// above 0): a side scaled below one pixel stays one, and the other gives way.
QSize fitted(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    const double f = std::sqrt(static_cast<double>(maxPixels) / (double(width) * double(height)));
    std::int64_t w = std::max<std::int64_t>(1, std::int64_t(double(width) * f));
    std::int64_t h = std::max<std::int64_t>(1, std::int64_t(double(height) * f));
    w = std::min(w, std::max<std::int64_t>(1, maxPixels / h));
    h = std::min(h, std::max<std::int64_t>(1, maxPixels / w));
    return QSize(int(w), int(h));
}

// Rows converted to RGBA at a time: a band stays in the cache, and no
// second whole picture is made on the way to where the pixels go.
constexpr int colourBandRows = 32;

// Qt's 32-bit pixels (0xAARRGGBB, in the machine's order) as RGBA bytes, in place.
void swizzleToRgba(std::uint8_t* pixels, std::size_t count, bool opaque) {
    const std::uint32_t alpha = opaque ? 0xff000000u : 0u;
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        std::uint32_t p;
        std::memcpy(&p, pixels, 4);
        const std::uint8_t rgba[4] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p),
                                      std::uint8_t((p | alpha) >> 24)};
        std::memcpy(pixels, rgba, 4);
    }
}

// The picture as RGBA bytes into `room`, scaled down to at most `maxPixels` pixels.
bool colourOf(QImage image, std::int64_t maxPixels, const QtImageCodec::ColourRoom& room) {
    if (tooLarge(image.width(), image.height(), maxPixels)) {
        // Qt's smooth scaling fails on a picture thinned to one pixel; sampling does not.
        const QSize to = fitted(image.width(), image.height(), maxPixels);
        image = image.scaled(to, Qt::IgnoreAspectRatio,
                             std::min(to.width(), to.height()) > 1 ? Qt::SmoothTransformation : Qt::FastTransformation);
    }
    if (image.isNull()) return false;
    std::uint8_t* out = room(image.width(), image.height());
    if (!out) return false;
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    for (int y0 = 0; y0 < image.height(); y0 += colourBandRows) {
        const int rows = std::min(colourBandRows, image.height() - y0);
        // The band's rows as they are, not copied; an indexed picture keeps its colours.
        QImage band(image.constScanLine(y0), image.width(), rows, image.bytesPerLine(), image.format());
        band.setColorTable(image.colorTable());
        const QImage rgba = band.convertToFormat(QImage::Format_RGBA8888);
        if (rgba.isNull()) return false;
        for (int k = 0; k < rows; ++k)
            std::memcpy(out + rowBytes * static_cast<std::size_t>(y0 + k), rgba.constScanLine(k), rowBytes);
    }
    return true;
}

// Qt's rows come out in colour; they are turned to 16-bit in bands of this
// many, so no 8-byte-a-pixel copy of the whole picture is made.
constexpr int qtBandRows = 64;

bool qtRows(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink) {
    PictureRefusal refused = PictureRefusal::notAPicture;
    const auto source = qtpictures::PictureReader::open(data, pictureFormats::brought, false, &refused);
    if (!source) return sink.refuse(refused);
    QImageReader& reader = source->reader();
    // Refuse oversized pictures from their header, before any pixel memory is taken.
    if (const auto header = source->wholeReadRefusal(maxPixels)) return sink.refuse(*header);
    const QImage image = reader.read();
    if (image.isNull()) return sink.refuse(PictureRefusal::damaged);
    if (tooLarge(image.width(), image.height(), maxPixels)) return sink.refuse(PictureRefusal::tooLarge);

    const bool alpha = image.hasAlphaChannel();
    const auto w = static_cast<std::size_t>(image.width());
    std::vector<std::uint16_t> grey(w), alphas(alpha ? w : 0);
    if (!sink.begin(image.width(), image.height(), alpha)) return false;
    // The common formats are read as they are; 8-bit samples widen to 16 bits
    // exactly as Qt's own conversion does (times 257).
    const QImage::Format format = image.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 || format == QImage::Format_Grayscale8) {
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (std::size_t x = 0; x < w; ++x) {
                if (format == QImage::Format_Grayscale8) {
                    const double g = line[x] * 257.0;
                    grey[x] = luminance(g, g, g);
                    continue;
                }
                const QRgb p = reinterpret_cast<const QRgb*>(line)[x];
                grey[x] = luminance(qRed(p) * 257.0, qGreen(p) * 257.0, qBlue(p) * 257.0);
                if (alpha) alphas[x] = static_cast<std::uint16_t>(qAlpha(p) * 257);
            }
            if (!sink.row(y, grey, alphas)) return false;
        }
        return true;
    }
    for (int y0 = 0; y0 < image.height(); y0 += qtBandRows) {
        const QImage band =
            image.copy(0, y0, image.width(), std::min(qtBandRows, image.height() - y0)).convertToFormat(QImage::Format_RGBA64);
        if (band.isNull()) return false;
        for (int k = 0; k < band.height(); ++k) {
            const auto* row = reinterpret_cast<const QRgba64*>(band.constScanLine(k));
            for (std::size_t x = 0; x < w; ++x) {
                grey[x] = luminance(row[x].red(), row[x].green(), row[x].blue());
                if (alpha) alphas[x] = row[x].alpha();
            }
            if (!sink.row(y0 + k, grey, alphas)) return false;
        }
    }
    return true;
}

} // namespace

std::optional<DecodedGray> QtImageCodec::decode(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    return gatherRows(data, maxPixels);
}

bool QtImageCodec::decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                              const GrayRowSink& sink) const {
    const auto format = admitPicture(data, pictureFormats::brought);
    if (!format) return sink.refuse(format.refusal);
    if (*format == PictureFormat::png) return PngCodec().decodeRows(data, maxPixels, sink);
    if (*format == PictureFormat::heif) return heifRows(data, std::min(maxPixels, maxHeifPixels_), sink);
    return qtRows(data, maxPixels, sink);
}

std::int64_t QtImageCodec::pixelsPerByte(std::span<const std::uint8_t> data) const {
    const auto format = sniffPicture(data);
    return format ? picturePixelsPerByte(*format, data) : 0;
}

std::optional<DecodedColor> QtImageCodec::decodeColor(std::span<const std::uint8_t> data,
                                                     std::int64_t maxPixels) const {
    return decodeColor(data, maxPixels, nullptr);
}

ReadResult<DecodedColor> QtImageCodec::readColour(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    PictureRefusal why = PictureRefusal::damaged;
    auto read = decodeColor(data, maxPixels, &why);
    if (!read) return why;
    return std::move(*read);
}

ReadResult<UprightPicture> QtImageCodec::readUpright(std::span<const std::uint8_t> data, int maxSide) const {
    PictureRefusal why = PictureRefusal::damaged;
    const qtpictures::DamageWatch damage;
    const auto read = qtpictures::readUpright(data, maxSide, &why);
    if (!read) return why;
    UprightPicture out;
    out.colour.damaged = damage.seen();
    out.opaque = !read->hasAlphaChannel();
    const QImage image = read->convertToFormat(out.opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    if (image.isNull()) return PictureRefusal::needsMemory;
    out.colour.width = image.width();
    out.colour.height = image.height();
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    out.colour.rgba.resize(rowBytes * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.colour.rgba.data() + rowBytes * std::size_t(y), image.constScanLine(y), rowBytes);
    return out;
}

ReadResult<PictureFacts> QtImageCodec::readFacts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) const {
    return qtpictures::factsOf(data, wholeReadCap);
}

std::optional<DecodedColor> QtImageCodec::decodeColor(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                                     PictureRefusal* why) const {
    DecodedColor out;
    const qtpictures::DamageWatch damage;
    const bool read = decodeColorInto(
        data, maxPixels,
        [&out](std::int64_t width, std::int64_t height) {
            out.width = width;
            out.height = height;
            out.rgba.resize(static_cast<std::size_t>(width * height) * 4);
            return out.rgba.data();
        },
        why);
    if (!read) return std::nullopt;
    out.damaged = damage.seen();
    return out;
}

bool QtImageCodec::decodeColorInto(std::span<const std::uint8_t> data, std::int64_t maxPixels, const ColourRoom& room,
                                   PictureRefusal* why) const {
    const auto refuse = [why](PictureRefusal reason) {
        if (why) *why = reason;
        return false;
    };
    if (data.empty() || maxPixels < 1) return false;
    const auto format = admitPicture(data, pictureFormats::brought);
    if (!format) return refuse(format.refusal);
    if (*format == PictureFormat::heif) {
        // libheif cannot decode smaller: a photo within the HEIF cap is decoded
        // whole and scaled straight from libheif's plane, however far below it
        // the colour cap lies (a 48-megapixel phone photo sent to the chat).
        const auto picture = decodeHeifPicture(data, maxHeifPixels_, why);
        if (!picture) return false;
        if (tooLarge(picture->width, picture->height, maxPixels)) {
            const QImage full(picture->plane, int(picture->width), int(picture->height), picture->stride,
                              QImage::Format_RGBA8888);
            return colourOf(full, maxPixels, room);
        }
        std::uint8_t* out = room(picture->width, picture->height);
        if (!out) return false;
        const auto rowBytes = static_cast<std::size_t>(picture->width) * 4;
        for (std::int64_t y = 0; y < picture->height; ++y)
            std::memcpy(out + static_cast<std::size_t>(y) * rowBytes, picture->row(y), rowBytes);
        return true;
    }
    const auto source = qtpictures::PictureReader::open(data, pictureFormats::brought, false, why);
    if (!source) return false;
    QImageReader& reader = source->reader();
    // A huge photo is scaled by the reader itself, so its full size is never held.
    const QSize announced = source->size();
    // A header announcing no width or no height holds no picture (and no scale fits it).
    if (announced.isValid() && announced.isEmpty()) return false;
    // A JPEG read scaled still walks its full size and holds libjpeg's full-size buffers.
    if (source->format() == PictureFormat::jpeg && announced.isValid() &&
        (tooLarge(announced.width(), announced.height(), qtpictures::maxScaledJpegPixels) ||
         source->heldPixels() > qtpictures::maxHeldJpegPixels))
        return refuse(PictureRefusal::tooLarge);
    if (announced.isValid() && tooLarge(announced.width(), announced.height(), maxPixels))
        reader.setScaledSize(fitted(announced.width(), announced.height(), maxPixels));
    // Only libjpeg decodes smaller; the other readers hold the whole picture first.
    if (source->format() != PictureFormat::jpeg)
        if (const auto refusal =
                source->wholeReadRefusal(qtpictures::wholeReadCap(data, std::max(maxPixels, qtpictures::maxLoadedPixels))))
            return refuse(*refusal);
    // A picture Qt reads as 32-bit pixels is read straight into the room and
    // turned to RGBA where it lies: no second whole picture is made.
    const QSize read = reader.scaledSize().isValid() ? reader.scaledSize() : announced;
    const QImage::Format pixels = reader.imageFormat();
    if (read.isValid() && !tooLarge(read.width(), read.height(), maxPixels) &&
        (pixels == QImage::Format_RGB32 || pixels == QImage::Format_ARGB32)) {
        std::uint8_t* into = room(read.width(), read.height());
        if (!into) return false;
        QImage image(into, read.width(), read.height(), read.width() * 4, pixels);
        if (!reader.read(&image) || image.isNull()) return false;
        if (image.constBits() == into && image.size() == read && image.format() == pixels) {
            swizzleToRgba(into, std::size_t(read.width()) * std::size_t(read.height()), pixels == QImage::Format_RGB32);
            return true;
        }
        // Read into a picture of its own after all (turned upright, say).
        return colourOf(image, maxPixels, room);
    }
    const QImage image = reader.read();
    if (image.isNull()) return false;
    return colourOf(image, maxPixels, room);
}

} // namespace quarn
