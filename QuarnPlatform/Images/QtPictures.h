#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnPlatform/Images/PictureFormat.h"

namespace quarn::qtpictures {

// Pictures `load` reads whole at most: 32 megapixels, 128 MB as 32-bit pixels.
// Paths that read a picture scaled hold it to this charge too.
inline constexpr std::int64_t maxLoadedPixels = std::int64_t{1} << 25;
// What libjpeg may hold besides the pixels read (see JpegScans::heldBytes),
// in pixels of 4 bytes: the largest whole read of any path (256 MB). A
// progressive photo of 48 megapixels at 4:2:0 holds 144 MB of coefficients.
inline constexpr std::int64_t maxHeldJpegPixels = std::int64_t{1} << 26;
// JPEG pixels a path that reads scaled may walk: libjpeg decodes at a
// power-of-two fraction of the size, so only about the scaled picture is held,
// and the scans' block visits bound the time.
inline constexpr std::int64_t maxScaledJpegPixels = std::int64_t{1} << 28;

// Qt's image reader over outside bytes it does not own, held to the one format
// the bytes were admitted as (see admitPicture): Qt never picks a plug-in by
// content. The bytes must outlive the reader.
class PictureReader {
public:
    // Nothing when the bytes are not one of `allowed`, fail that format's own
    // checks, or are HEIF (which Qt does not read here), with the reason in
    // `why` when given. `upright` applies the picture's orientation while reading.
    static std::unique_ptr<PictureReader> open(std::span<const std::uint8_t> data, PictureFormats allowed,
                                               bool upright = false, PictureRefusal* why = nullptr);
    static std::unique_ptr<PictureReader> open(const QByteArray& data, PictureFormats allowed, bool upright = false,
                                               PictureRefusal* why = nullptr);

    QImageReader& reader() { return reader_; }
    PictureFormat format() const { return format_; }

    // The size the header announces, a top-down BMP's (a negative height, as
    // DIB sections and the clipboard write them) turned the right way up;
    // invalid when the header tells none.
    QSize size();
    // What libjpeg holds at the picture's full size however small it is read
    // (see JpegScans::heldBytes), in pixels of 4 bytes; nothing for the other
    // formats. A path holds these to `maxHeldJpegPixels`, apart from the
    // pixels it reads, which a path reading the picture whole holds to its
    // cap (at least `maxLoadedPixels`, so a caller's cap of exactly the
    // picture's size still reads it).
    std::int64_t heldPixels() const { return (jpegHeldBytes_ + 3) / 4; }
    bool fitsWhole(std::int64_t pixels, std::int64_t maxPixels) const {
        return pixels <= std::max(maxPixels, maxLoadedPixels) && heldPixels() <= maxHeldJpegPixels;
    }
    // Why the picture may not be read whole within `maxPixels` pixels of 4
    // bytes, from its header: the memory Qt takes for it in the pixel format it
    // announces (8 bytes a pixel for 16-bit samples) or, for a JPEG, with what
    // libjpeg holds besides (fitsWhole), or a header that tells no size.
    // Nothing when it fits.
    std::optional<PictureRefusal> wholeReadRefusal(std::int64_t maxPixels);

    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

private:
    PictureReader(std::span<const std::uint8_t> data, PictureFormat format, bool upright);
    // Reads `bytes` of the same picture in place of the outside ones.
    void hold(QByteArray bytes);

    PictureFormat format_;
    std::int64_t jpegHeldBytes_ = 0;
    QByteArray bytes_;
    QBuffer buffer_;
    QImageReader reader_;
};

// Whether libjpeg complained, on this thread, of data it read past (a scan cut
// short, a bad code) while the picture was read from the watch's start: the
// picture it gave has parts it made up.
class DamageWatch {
public:
    DamageWatch();
    bool seen() const;

private:
    std::uint64_t start_;
};

// Qt refuses any image past its own allocation limit (128 MB unless told),
// which a 48-megapixel photo passes (192 MB) before the cap of the path
// reading it. The limit is one for the whole process, so it is set once, as
// the first reader opens, to the largest whole read of any path (the grey
// path's 64 megapixels for a large file, of 4 bytes); each path refuses a
// picture past its own cap from the header first (wholeReadRefusal).
inline constexpr int qtAllocationLimitMB = 256;

// `maxPixels`, or less for a file too small to code that many (see
// pixelsItsBytesCode): a path that reads a picture whole before scaling it
// gives a tiny file declaring a huge picture no more than its bytes can code.
std::int64_t wholeReadCap(std::span<const std::uint8_t> data, std::int64_t maxPixels);

// QImage::loadFromData for outside bytes of one of `allowed`; a picture whose
// header announces more than `maxPixels`, or a JPEG libjpeg would hold more
// for (see PictureReader::fitsWhole), is refused before it is read, the
// reason in `why` when given.
bool load(QImage& image, std::span<const std::uint8_t> data, PictureFormats allowed,
          std::int64_t maxPixels = maxLoadedPixels, PictureRefusal* why = nullptr);
bool load(QImage& image, const QByteArray& data, PictureFormats allowed, std::int64_t maxPixels = maxLoadedPixels);

// The first picture of outside bytes, turned upright by its own orientation,
// its longer side at most `maxSide`, never decoded larger than that where the
// format allows (libjpeg decodes smaller; the other readers hold the whole
// picture first, at most what the file's bytes can code). HEIF is not read
// here. `why` is told the reason when there is none.
std::optional<QImage> readUpright(std::span<const std::uint8_t> data, int maxSide, PictureRefusal* why = nullptr);

// What the header of outside bytes of a format Qt reads tells (a
// PictureReader's questions), and whether it may be read whole within
// `wholeReadCap` pixels (not asked when 0). Asks Qt's format plug-ins, so in
// the application only the reading program calls it.
ReadResult<PictureFacts> factsOf(std::span<const std::uint8_t> data, std::int64_t wholeReadCap);

} // namespace quarn::qtpictures
