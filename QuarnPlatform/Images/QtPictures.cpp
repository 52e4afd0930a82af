#include "QuarnPlatform/Images/QtPictures.h"

namespace quarn::qtpictures {

namespace {

std::span<const std::uint8_t> spanOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

} // namespace

PictureReader::PictureReader(std::span<const std::uint8_t> data, PictureFormat format, bool upright)
    : format_(format),
      bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()))),
      buffer_(&bytes_) {
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
    reader_.setFormat(qtReaderFormat(format));
    // Without these Qt falls back to asking every plug-in when the named one fails.
    reader_.setAutoDetectImageFormat(false);
    reader_.setDecideFormatFromContent(false);
    reader_.setAutoTransform(upright);
}

std::unique_ptr<PictureReader> PictureReader::open(std::span<const std::uint8_t> data, PictureFormats allowed,
                                                   bool upright) {
    const auto format = admitPicture(data, allowed);
    if (!format || !qtReaderFormat(*format)) return nullptr;
    std::unique_ptr<PictureReader> out(new PictureReader(data, *format, upright));
    if (*format == PictureFormat::jpeg) {
        const auto scans = countJpegScans(data);
        if (!scans) return nullptr;
        out->jpegHeldBytes_ = scans->heldBytes;
    }
    return out;
}

std::unique_ptr<PictureReader> PictureReader::open(const QByteArray& data, PictureFormats allowed, bool upright) {
    return open(spanOf(data), allowed, upright);
}

bool load(QImage& image, std::span<const std::uint8_t> data, PictureFormats allowed, std::int64_t maxPixels) {
    const auto source = PictureReader::open(data, allowed);
    if (!source) return false;
    const QSize size = source->reader().size();
    if (size.isValid() && (size.isEmpty() || std::int64_t{size.width()} > maxPixels / size.height() ||
                           !source->fitsWhole(std::int64_t{size.width()} * size.height(), maxPixels)))
        return false;
    QImage read = source->reader().read();
    if (read.isNull()) return false;
    image = std::move(read);
    return true;
}

bool load(QImage& image, const QByteArray& data, PictureFormats allowed, std::int64_t maxPixels) {
    return load(image, spanOf(data), allowed, maxPixels);
}

} // namespace quarn::qtpictures
