#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "QuarnCore/Platform/PictureRefusal.h"

namespace quarn {

// The picture formats outside bytes may be read as. Anything else (SVG, ICO,
// ICNS, MNG, TGA, WBMP, XPM, ...) never reaches a decoder: Qt would otherwise
// pick a plug-in by content, and those plug-ins hand embedded pictures on
// without our checks.
enum class PictureFormat : std::uint8_t { png, jpeg, heif, tiff, bmp, gif, webp };

class PictureFormats {
public:
    constexpr PictureFormats(std::initializer_list<PictureFormat> formats) {
        for (PictureFormat f : formats) bits_ |= bit(f);
    }
    constexpr bool contains(PictureFormat f) const { return (bits_ & bit(f)) != 0; }

private:
    static constexpr std::uint32_t bit(PictureFormat f) { return std::uint32_t{1} << static_cast<unsigned>(f); }
    std::uint32_t bits_ = 0;
};

namespace pictureFormats {
// Pictures users place, trace, burn, carve, attach to the chat or keep in the
// cloud: the picture extensions those flows accept.
inline constexpr PictureFormats brought{PictureFormat::png,  PictureFormat::jpeg, PictureFormat::heif,
                                        PictureFormat::tiff, PictureFormat::bmp,  PictureFormat::gif,
                                        PictureFormat::webp};
// Pictures the application wrote itself (placed pictures, design and chat thumbnails).
inline constexpr PictureFormats png{PictureFormat::png};
// Catalog thumbnails: PNG by the catalog's format, JPEG as catalog servers also serve.
inline constexpr PictureFormats catalog{PictureFormat::png, PictureFormat::jpeg};
} // namespace pictureFormats

// The format the bytes announce by their signature, or nothing.
std::optional<PictureFormat> sniffPicture(std::span<const std::uint8_t> data);

// What the checks made of outside bytes: the format they were admitted as, or
// why they were not. Reads as an optional format.
struct PictureAdmission {
    std::optional<PictureFormat> format;
    PictureRefusal refusal = PictureRefusal::notAPicture; // when there is no format

    explicit operator bool() const { return format.has_value(); }
    bool has_value() const { return format.has_value(); }
    PictureFormat operator*() const { return *format; }
    bool operator==(const std::optional<PictureFormat>& other) const { return format == other; }
};

// The format of `data` when it is one of `allowed` and passes that format's
// own checks before any decoder sees it (PNG chunk lengths, JPEG scans); the
// reason otherwise.
PictureAdmission admitPicture(std::span<const std::uint8_t> data, PictureFormats allowed);

// Qt's reader name of a format; nothing for HEIF, which Qt does not read here.
const char* qtReaderFormat(PictureFormat format);

// What a marker walk of a JPEG finds: its scans, and what libjpeg holds while
// decoding it, which does not shrink when the picture is read scaled.
struct JpegScans {
    std::int64_t scans = 0;
    std::int64_t width = 0, height = 0; // the frame header's
    // libjpeg keeps the coefficients of the whole picture: the file is
    // progressive, or its first scan leaves a component out.
    bool wholeCoefficients = false;
    // Bytes libjpeg holds at the picture's full size: rows of each component,
    // and with whole coefficients 128 bytes for every block of every component
    // the frame declares, whether a scan reads it or not.
    std::int64_t heldBytes = 0;
    // The file ends before its end marker, inside or after a scan: cut short.
    bool cutShort = false;
};
// Nothing when the bytes are no JPEG, or hold what libjpeg would not read as
// this walk does: a segment length under 2, a marker other than those libjpeg
// reads, a second frame or one libjpeg does not decode, a frame or scan header
// of the wrong length, or a scan before the frame or naming a component it
// lacks. A file cut short counts what it holds, as the decoder stops there too.
std::optional<JpegScans> countJpegScans(std::span<const std::uint8_t> data);

// The most pixels a byte codes in a real picture of `format`, the plainest
// its coding allows, told from the header where the format's coding depends
// on it (PNG's and TIFF's samples, TIFF's compression, BMP's run lengths).
// The grey path gives a file no more pixels than its bytes can code, so a
// tiny file declaring a huge picture is refused.
std::int64_t picturePixelsPerByte(PictureFormat format, std::span<const std::uint8_t> data);

// The kind of a valid TIFF or BMP that Qt's readers do not read, told from
// its header (a TIFF's first directory, a BMP's header size): samples of
// floats, of other than 1, 2, 4, 8 or 16 bits, CMYK of 16-bit samples, or an
// OS/2 bitmap of the second version. Nothing for any other picture.
std::optional<PictureRefusal> unreadPictureKind(std::span<const std::uint8_t> data);

} // namespace quarn
