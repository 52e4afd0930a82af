/*
 * Opens a picture's bytes with the one Qt reader named for their format and judges the read from
 * the header before pixels are decoded. load, readUpright and factsOf go through
 * PictureReader::open, which admits the bytes, swaps in widened bytes for some TIFFs and notes
 * what libjpeg will hold for a JPEG. They then take the size and check it against their caps, and
 * the first two read. Qt's allocation limit and the message handler are set once for the process,
 * while the count of JPEG complaints is kept per thread.
 */
#include "QuarnPlatform/Images/QtPictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <QPixelFormat>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnPlatform/Images/GreyAlphaTiff.h"

namespace quarn::qtpictures {

namespace {

// The span borrows the array's bytes, so the array must outlive it unchanged.
std::span<const std::uint8_t> spanOf(const QByteArray& data) {
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

void setQtAllocationLimit() {
    // The initialiser of a function's static runs once even when several threads open readers
    // together; later calls find it done.
    static const bool set = [] {
        QImageReader::setAllocationLimit(qtAllocationLimitMB);
        return true;
    }();
    (void)set;
}

// libjpeg's warnings, which Qt's JPEG reader logs in this category on the
// thread that reads; counted there and handed on to whoever logged before.
thread_local std::uint64_t jpegComplaints = 0;
QtMessageHandler handedOn = nullptr;

// Messages are passed on whether counted or not, so watching for damage hides nothing from the
// log. The category may be null, hence the test before strcmp.
void countJpegComplaints(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && context.category && std::strcmp(context.category, "qt.gui.imageio.jpeg") == 0)
        ++jpegComplaints;
    if (handedOn) handedOn(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

// The handler goes in before the count is taken, so build the watch before the read and ask it on
// the same thread.
DamageWatch::DamageWatch() {
    static std::once_flag installed;
    std::call_once(installed, [] { handedOn = qInstallMessageHandler(countJpegComplaints); });
    start_ = jpegComplaints;
}

// The counter isn't reset, so watches may overlap: one that started at 5 sees damage once the
// count is 6, whatever another started from.
bool DamageWatch::seen() const { return jpegComplaints != start_; }

// fromRawData copies nothing, which is why the outside bytes must outlive the reader. bytes_ is
// declared ahead of buffer_, which keeps its address.
PictureReader::PictureReader(std::span<const std::uint8_t> data, PictureFormat format, bool upright)
    : format_(format),
      bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()))),
      buffer_(&bytes_) {
    setQtAllocationLimit();
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
    reader_.setFormat(qtReaderFormat(format));
    // Without these Qt falls back to asking every plug-in when the named one fails.
    reader_.setAutoDetectImageFormat(false);
    reader_.setDecideFormatFromContent(false);
    reader_.setAutoTransform(upright);
}

std::unique_ptr<PictureReader> PictureReader::open(std::span<const std::uint8_t> data, PictureFormats allowed,
                                                   bool upright, PictureRefusal* why) {
    const auto admitted = admitPicture(data, allowed);
    // A format can be admitted and still have no Qt reader; that is told as notAPicture, while a
    // failed admission passes on its own reason.
    if (!admitted || !qtReaderFormat(*admitted)) {
        if (why) *why = admitted ? PictureRefusal::notAPicture : admitted.refusal;
        return nullptr;
    }
    std::unique_ptr<PictureReader> out(new PictureReader(data, *admitted, upright));
    if (*admitted == PictureFormat::tiff) {
        // Held to what the largest whole read of any path may hold, and to what its bytes can code.
        auto widened = widenedGreyAlphaTiff(data, wholeReadCap(data, maxHeldJpegPixels));
        if (widened.refusal) {
            if (why) *why = *widened.refusal;
            return nullptr;
        }
        // Without widened bytes or a refusal, the reader stays on the outside bytes.
        if (widened.bytes) out->hold(std::move(*widened.bytes));
    }
    if (*admitted == PictureFormat::jpeg) {
        const auto scans = countJpegScans(data);
        // libjpeg would fill what a file cut short lacks with grey.
        if (!scans || scans->cutShort) {
            if (why) *why = PictureRefusal::damaged;
            return nullptr;
        }
        out->jpegHeldBytes_ = scans->heldBytes;
    }
    return out;
}

// The buffer is closed first because QBuffer ignores setBuffer while open. Setting the device
// again makes the reader drop what it had begun on the old bytes.
void PictureReader::hold(QByteArray bytes) {
    buffer_.close();
    bytes_ = std::move(bytes);
    buffer_.setBuffer(&bytes_);
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
}

std::unique_ptr<PictureReader> PictureReader::open(const QByteArray& data, PictureFormats allowed, bool upright,
                                                   PictureRefusal* why) {
    return open(spanOf(data), allowed, upright, why);
}

QSize PictureReader::size() {
    QSize size = reader_.size();
    // A height of -480 becomes 480. The lowest int has no positive counterpart, so it stays
    // negative and callers refuse the size as invalid.
    if (format_ == PictureFormat::bmp && size.height() < 0 && size.height() > std::numeric_limits<int>::min())
        size.setHeight(-size.height());
    return size;
}

std::optional<PictureRefusal> PictureReader::wholeReadRefusal(std::int64_t maxPixels) {
    QSize size = this->size();
    // What the header does not tell cannot be charged.
    if (!size.isValid() || size.isEmpty()) return PictureRefusal::damaged;
    // Qt's GIF reader announces the extent of the frames, but draws them on a
    // picture the size of the logical screen, however small they are.
    if (format_ == PictureFormat::gif) {
        if (bytes_.size() < 10) return PictureRefusal::damaged;
        const auto* d = reinterpret_cast<const std::uint8_t*>(bytes_.constData());
        // Bytes 6 to 9 hold the screen's width and height, low byte first: 0x40 0x01 is 320.
        size = size.expandedTo(QSize(d[6] | d[7] << 8, d[8] | d[9] << 8));
    }
    const int bits = QImage::toPixelFormat(reader_.imageFormat()).bitsPerPixel();
    const std::int64_t bytes = std::max(4, (bits + 7) / 8);
    const std::int64_t pixels = std::int64_t{size.width()} * size.height();
    // The cap counts pixels of 4 bytes, so wider ones lower it: a cap of 2^25 admits 2^24 pixels
    // at 8 bytes each. Narrower formats are charged 4 bytes all the same. Dividing first keeps the
    // product from overflowing.
    if (pixels > std::max<std::int64_t>(maxPixels, 0) / bytes * 4) return PictureRefusal::tooLarge;
    // The pixel count has passed a stricter test by now, so what can still refuse here is
    // libjpeg's held memory.
    if (!fitsWhole(pixels, maxPixels)) return PictureRefusal::tooLarge;
    return std::nullopt;
}

std::int64_t wholeReadCap(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    const auto format = sniffPicture(data);
    // Unrecognised bytes keep the caller's cap, since opening them is what refuses them.
    if (!format) return maxPixels;
    return std::min(maxPixels, pixelsItsBytesCode(data.size(), picturePixelsPerByte(*format, data)));
}

// `image` is assigned only on success and `why` only on failure. The picture's orientation is not
// applied.
bool load(QImage& image, std::span<const std::uint8_t> data, PictureFormats allowed, std::int64_t maxPixels,
          PictureRefusal* why) {
    PictureRefusal refused = PictureRefusal::notAPicture;
    const auto source = PictureReader::open(data, allowed, false, &refused);
    std::optional<PictureRefusal> header;
    if (source && !(header = source->wholeReadRefusal(maxPixels))) {
        QImage read = source->reader().read();
        if (!read.isNull()) {
            image = std::move(read);
            return true;
        }
        refused = PictureRefusal::damaged;
    }
    if (header) refused = *header;
    if (why) *why = refused;
    return false;
}

bool load(QImage& image, const QByteArray& data, PictureFormats allowed, std::int64_t maxPixels) {
    return load(image, spanOf(data), allowed, maxPixels);
}

std::optional<QImage> readUpright(std::span<const std::uint8_t> data, int maxSide, PictureRefusal* why) {
    const auto source = PictureReader::open(data, pictureFormats::brought, true, why);
    if (!source || maxSide < 1) return std::nullopt;
    const auto refuse = [why](PictureRefusal reason) {
        if (why) *why = reason;
        return std::nullopt;
    };
    QImageReader& reader = source->reader();
    QSize size = source->size();
    if (!size.isValid() || size.isEmpty()) return refuse(PictureRefusal::damaged);
    // A JPEG read scaled still walks its full size and holds libjpeg's full-size buffers.
    if (source->format() == PictureFormat::jpeg &&
        (std::int64_t{size.width()} * size.height() > maxScaledJpegPixels || source->heldPixels() > maxHeldJpegPixels))
        return refuse(PictureRefusal::tooLarge);
    if (source->format() != PictureFormat::jpeg)
        if (const auto refusal = source->wholeReadRefusal(wholeReadCap(data, maxLoadedPixels))) return refuse(*refusal);
    // This bit is set in the 270-degree turn and the mirrored quarter turns too, so it tells
    // whether the sides swap. For a stored 4000 x 3000 with maxSide 1000, the upright 3000 x 4000
    // scales to 750 x 1000, and the reader is asked for 1000 x 750, which it then turns.
    const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (quarterTurn) size.transpose();
    if (std::max(size.width(), size.height()) > maxSide) {
        // A 10000 x 1 strip fitted to 100 would come out 100 x 0; the floor makes it 100 x 1.
        QSize scaled = size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        // The reader scales before it turns.
        if (quarterTurn) scaled.transpose();
        reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull()) return refuse(PictureRefusal::damaged);
    return image;
}

// Answers from the header without decoding pixels. The reader is opened without turning, so width
// and height are the stored ones and `upright` tells whether a turn is still due.
ReadResult<PictureFacts> factsOf(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) {
    PictureRefusal why = PictureRefusal::damaged;
    const auto source = PictureReader::open(data, pictureFormats::brought, false, &why);
    if (!source) return why;
    QImageReader& reader = source->reader();
    if (!reader.canRead()) return PictureRefusal::damaged;
    const QSize size = source->size();
    if (!size.isValid() || size.isEmpty()) return PictureRefusal::damaged;
    PictureFacts facts;
    facts.width = size.width();
    facts.height = size.height();
    facts.format = reader.format().toStdString();
    facts.upright = reader.transformation() == QImageIOHandler::TransformationNone;
    const QImage::Format announced = reader.imageFormat();
    // A palette may or may not hold transparency.
    if (announced != QImage::Format_Invalid && announced != QImage::Format_Indexed8 &&
        announced != QImage::Format_Mono && announced != QImage::Format_MonoLSB)
        facts.alpha = QImage(1, 1, announced).hasAlphaChannel();
    // This weighs the announced pixel count and libjpeg's memory alone; the charge for wide
    // samples and a GIF's screen enters through wholeReadRefusal below.
    facts.fitsWhole = source->fitsWhole(facts.width * facts.height, maxLoadedPixels);
    if (wholeReadCap > 0) facts.wholeReadRefusal = source->wholeReadRefusal(wholeReadCap);
    return facts;
}

} // namespace quarn::qtpictures
