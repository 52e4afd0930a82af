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
#include "QuarnPlatform/Images/QtPictures.h"

namespace quarn {

namespace {

std::uint16_t luminance(double r, double g, double b) {
    return static_cast<std::uint16_t>(std::lround(0.2126 * r + 0.7152 * g + 0.0722 * b));
}

bool isPng(std::span<const std::uint8_t> data) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return data.size() >= 8 && std::memcmp(data.data(), signature, 8) == 0;
}

bool tooLarge(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
    return width <= 0 || height <= 0 || width > maxPixels / height;
}

// The primary image of a HEIF file as interleaved RGBA, or none. Pictures of
// more than `maxPixels` are refused from the header.
struct HeifPixels {
    std::int64_t width = 0, height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> rgba; // top row first
};

std::optional<HeifPixels> decodeHeifPixels(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx) return std::nullopt;
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    const std::int64_t width = heif_image_handle_get_width(handle.get());
    const std::int64_t height = heif_image_handle_get_height(handle.get());
    if (tooLarge(width, height, maxPixels)) return std::nullopt;
    HeifPixels out;
    out.width = width;
    out.height = height;
    out.alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height)
        return std::nullopt;
    out.rgba.resize(static_cast<std::size_t>(width * height * 4));
    for (std::int64_t y = 0; y < height; ++y)
        std::memcpy(out.rgba.data() + y * width * 4, plane + y * stride, static_cast<std::size_t>(width) * 4);
    return out;
}

std::optional<DecodedGray> decodeHeif(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    const auto pixels = decodeHeifPixels(data, maxPixels);
    if (!pixels) return std::nullopt;
    DecodedGray out;
    out.width = pixels->width;
    out.height = pixels->height;
    out.grey.resize(static_cast<std::size_t>(out.width * out.height));
    if (pixels->alpha) out.alpha.resize(out.grey.size());
    for (std::size_t i = 0; i < out.grey.size(); ++i) {
        const std::uint8_t* p = pixels->rgba.data() + 4 * i;
        out.grey[i] = luminance(p[0] * 257.0, p[1] * 257.0, p[2] * 257.0);
        if (pixels->alpha) out.alpha[i] = static_cast<std::uint16_t>(p[3] * 257);
    }
    return out;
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

// The picture as RGBA bytes, scaled down to at most `maxPixels` pixels.
DecodedColor colourOf(QImage image, std::int64_t maxPixels) {
    if (tooLarge(image.width(), image.height(), maxPixels)) {
        // Qt's smooth scaling fails on a picture thinned to one pixel; sampling does not.
        const QSize to = fitted(image.width(), image.height(), maxPixels);
        image = image.scaled(to, Qt::IgnoreAspectRatio,
                             std::min(to.width(), to.height()) > 1 ? Qt::SmoothTransformation : Qt::FastTransformation);
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    DecodedColor out;
    out.width = rgba.width();
    out.height = rgba.height();
    out.rgba.resize(static_cast<std::size_t>(out.width * out.height * 4));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * out.width * 4, rgba.constScanLine(y),
                    static_cast<std::size_t>(out.width) * 4);
    return out;
}

// Photos beyond this many times the colour cap are refused rather than
// decoded whole and scaled down: HEIF cannot decode at a smaller size.
constexpr std::int64_t heifDownscaleReach = 4;

// Qt's image reader over bytes it does not own.
struct ByteReader {
    QByteArray bytes;
    QBuffer buffer;
    QImageReader reader;
    explicit ByteReader(std::span<const std::uint8_t> data)
        : bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()))),
          buffer(&bytes) {
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setAutoTransform(false);
    }
};

std::optional<DecodedGray> decodeQt(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    if (!qtpictures::fit(data)) return std::nullopt;
    ByteReader source(data);
    QImageReader& reader = source.reader;
    // Refuse oversized pictures from their header, before any pixel memory is taken.
    const QSize announced = reader.size();
    // A header announcing no width or no height holds no picture (and no scale fits it).
    if (announced.isValid() && announced.isEmpty()) return std::nullopt;
    if (announced.isValid() && tooLarge(announced.width(), announced.height(), maxPixels)) return std::nullopt;
    const QImage image = reader.read();
    if (image.isNull() || tooLarge(image.width(), image.height(), maxPixels)) return std::nullopt;

    const bool alpha = image.hasAlphaChannel();
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA64);
    DecodedGray out;
    out.width = rgba.width();
    out.height = rgba.height();
    out.grey.resize(static_cast<std::size_t>(out.width * out.height));
    if (alpha) out.alpha.resize(out.grey.size());
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgba64*>(rgba.constScanLine(y));
        for (int x = 0; x < rgba.width(); ++x) {
            const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x);
            out.grey[i] = luminance(row[x].red(), row[x].green(), row[x].blue());
            if (alpha) out.alpha[i] = row[x].alpha();
        }
    }
    return out;
}

} // namespace

std::optional<DecodedGray> QtImageCodec::decode(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    if (data.empty()) return std::nullopt;
    if (isPng(data)) return PngCodec().decode(data, maxPixels);
    const int probe = static_cast<int>(std::min<std::size_t>(data.size(), 64));
    if (heif_check_filetype(data.data(), probe) == heif_filetype_yes_supported) return decodeHeif(data, maxPixels);
    return decodeQt(data, maxPixels);
}

std::optional<DecodedColor> QtImageCodec::decodeColor(std::span<const std::uint8_t> data,
                                                     std::int64_t maxPixels) const {
    if (data.empty() || maxPixels < 1) return std::nullopt;
    const int probe = static_cast<int>(std::min<std::size_t>(data.size(), 64));
    if (heif_check_filetype(data.data(), probe) == heif_filetype_yes_supported) {
        const std::int64_t reach =
            maxPixels > std::numeric_limits<std::int64_t>::max() / heifDownscaleReach ? maxPixels : maxPixels * heifDownscaleReach;
        auto pixels = decodeHeifPixels(data, reach);
        if (!pixels) return std::nullopt;
        DecodedColor out;
        if (!tooLarge(pixels->width, pixels->height, maxPixels)) {
            out.width = pixels->width;
            out.height = pixels->height;
            out.rgba = std::move(pixels->rgba);
            return out;
        }
        const QImage full(pixels->rgba.data(), int(pixels->width), int(pixels->height), int(pixels->width * 4),
                          QImage::Format_RGBA8888);
        return colourOf(full, maxPixels);
    }
    if (!qtpictures::fit(data)) return std::nullopt;
    ByteReader source(data);
    QImageReader& reader = source.reader;
    // A huge photo is scaled by the reader itself, so its full size is never held.
    const QSize announced = reader.size();
    // A header announcing no width or no height holds no picture (and no scale fits it).
    if (announced.isValid() && announced.isEmpty()) return std::nullopt;
    if (announced.isValid() && tooLarge(announced.width(), announced.height(), maxPixels))
        reader.setScaledSize(fitted(announced.width(), announced.height(), maxPixels));
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return colourOf(image, maxPixels);
}

} // namespace quarn
