#include "QuarnUI/trace/ImageTraceInput.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/OfferedPicture.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/ReadPictures.h"

namespace quarn {

namespace {

std::vector<std::uint8_t> bytesOf(const QByteArray& a) { return {a.begin(), a.end()}; }

std::optional<std::vector<std::uint8_t>> encodedPNG(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || out.isEmpty()) return std::nullopt;
    return bytesOf(out);
}

std::optional<std::string> firstLocalFile(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile().toStdString();
    return std::nullopt;
}

// GNOME Files puts "copy" or "cut" on the first line, then one URL a line.
std::optional<std::string> gnomeCopiedFile(const QMimeData& mime) {
    const QByteArray raw = mime.data("x-special/gnome-copied-files");
    if (raw.isEmpty()) return std::nullopt;
    QList<QUrl> urls;
    const QList<QByteArray> lines = raw.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty()) urls.push_back(QUrl::fromEncoded(lines[i].trimmed()));
    return firstLocalFile(urls);
}

} // namespace

std::optional<std::vector<std::uint8_t>> ImageTraceInput::png(const std::vector<std::uint8_t>& bytes) {
    // A small file may describe a huge picture: refused from its header past
    // what its bytes can code, before the reading program decodes it.
    // The picture comes back whole in colour, so here its file's size still
    // caps it, as it would in process; its header is read by the reading
    // program, as the picture is.
    const std::int64_t cap = GrayImage::maxPixelsOf(bytes, QtImageCodec{});
    const auto facts = readPictureFacts(bytes, cap);
    if (!facts || facts->wholeReadRefusal) return std::nullopt;
    auto decoded = readColourPicture(bytes, cap);
    if (!decoded || decoded->width <= 0 || decoded->height <= 0) return std::nullopt;
    QImage image(int(decoded->width), int(decoded->height), QImage::Format_RGBA8888);
    if (image.isNull()) return std::nullopt;
    const auto rowBytes = static_cast<std::size_t>(decoded->width) * 4;
    bool seeThrough = false;
    for (std::size_t i = 3; i < decoded->rgba.size() && !seeThrough; i += 4) seeThrough = decoded->rgba[i] != 255;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), decoded->rgba.data() + rowBytes * std::size_t(y), rowBytes);
    // An opaque picture is saved without an alpha channel, as it came.
    return encodedPNG(seeThrough ? image : image.convertToFormat(QImage::Format_RGB32));
}

namespace {

// Pasted or dropped bytes of a picture format go on as they came: the trace
// decodes them once, through the platform's codec.
std::optional<std::vector<std::uint8_t>> asBrought(std::vector<std::uint8_t> bytes) {
    if (!admitPicture(bytes, pictureFormats::brought)) return std::nullopt;
    return bytes;
}

} // namespace

std::optional<ImageTraceInput> ImageTraceInput::pasted(const QMimeData& mime) {
    if (mime.hasUrls())
        if (auto path = firstLocalFile(mime.urls())) return file(*path);
    if (auto path = gnomeCopiedFile(mime)) return file(*path);
    if (mime.hasFormat("image/png")) {
        const QByteArray data = mime.data("image/png");
        if (!data.isEmpty()) return bitmap(bytesOf(data), "Pasted image");
    }
    // Bytes of a picture format go on as they came; failing those, the first
    // picture offered goes to the reading program to be read or refused.
    for (const QString& format : mime.formats()) {
        if (!format.startsWith(QLatin1String("image/"))) continue;
        if (auto data = asBrought(bytesOf(mime.data(format)))) return bitmap(std::move(*data), "Pasted image");
    }
    if (const auto offered = offeredPicture(mime); offered && !offered->bytes.isEmpty())
        return bitmap(bytesOf(offered->bytes), "Pasted image");
    return std::nullopt;
}

bool ImageTraceInput::acceptsDrop(const QMimeData& mime) {
    if (mime.hasUrls() && firstLocalFile(mime.urls())) return true;
    return offersPicture(mime);
}

std::optional<ImageTraceInput> ImageTraceInput::dropped(const QMimeData& mime) {
    if (mime.hasUrls())
        if (auto path = firstLocalFile(mime.urls())) return file(*path);
    // Only the first picture format is tried, its bytes as they came.
    for (const QString& format : mime.formats()) {
        if (!format.startsWith(QLatin1String("image/"))) continue;
        const QByteArray raw = mime.data(format);
        if (raw.isEmpty()) return std::nullopt;
        return bitmap(bytesOf(raw), "Dropped image");
    }
    return std::nullopt;
}

} // namespace quarn
