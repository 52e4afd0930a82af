/*
 * Rewrites a grey TIFF that has one extra alpha sample at 1, 2 or 4 bits as an uncompressed 8-bit
 * RGBA TIFF in memory. libtiff reads the input through callbacks over a byte span; the output is
 * put together by hand as header, pixels, directory and bits-per-sample values. Input of another
 * kind gives an empty result without a reason, while a picture of this kind that cannot be
 * converted gives a refusal. The offsets written early depend on the exact sizes of what follows.
 */
#include "QuarnPlatform/Images/GreyAlphaTiff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace quarn {

namespace {

// The handle libtiff passes back to each callback: the borrowed bytes and the current read
// position. It must outlive the open TIFF.
struct Source {
    std::span<const std::uint8_t> data;
    toff_t at = 0;
};

tmsize_t readSome(thandle_t handle, void* into, tmsize_t size) {
    auto* source = static_cast<Source*>(handle);
    // A seek may leave the position past the end; returning here keeps the unsigned subtraction
    // below from wrapping.
    if (size <= 0 || source->at >= source->data.size()) return 0;
    const auto taken = std::min<toff_t>(static_cast<toff_t>(size), source->data.size() - source->at);
    std::memcpy(into, source->data.data() + source->at, taken);
    source->at += taken;
    return static_cast<tmsize_t>(taken);
}
tmsize_t writeNone(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekTo(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<Source*>(handle);
    toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->data.size() : 0;
    source->at = base + offset;
    return source->at;
}
int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return static_cast<Source*>(handle)->data.size(); }
// Returning 0 says that mapping is not available, so libtiff goes through the read and seek
// callbacks.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// Low byte first whatever the machine's own order, to match the "II" mark in the output header.
void putShort(QByteArray& out, std::uint16_t v) {
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}
void putLong(QByteArray& out, std::uint32_t v) {
    putShort(out, std::uint16_t(v));
    putShort(out, std::uint16_t(v >> 16));
}
// Writes one 12-byte directory entry. A single short fills the first two of the four value bytes
// and is padded after; in other cases the four bytes hold a long, or the offset of data stored
// elsewhere.
void putEntry(QByteArray& out, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    putShort(out, tag);
    putShort(out, type);
    putLong(out, count);
    if (type == TIFF_SHORT && count == 1) {
        putShort(out, std::uint16_t(value));
        putShort(out, 0);
    } else {
        putLong(out, value);
    }
}

} // namespace

WidenedTiff widenedGreyAlphaTiff(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    // Checks for the two classic TIFF marks, little- and big-endian. Both contain a zero byte, so
    // they are compared as four raw bytes and not as strings.
    if (data.size() < 8 || !(std::memcmp(data.data(), "II*\0", 4) == 0 || std::memcmp(data.data(), "MM\0*", 4) == 0))
        return {};
    // Its complaints go nowhere: the answer says what holds.
    const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr), warnings = TIFFSetWarningHandler(nullptr);
    // The handlers are global to libtiff, so they are put back on every way out. Being declared
    // before the TIFF handle, this is destroyed after it, which keeps messages from closing quiet
    // too.
    struct Restore {
        TIFFErrorHandler errors, warnings;
        ~Restore() {
            TIFFSetErrorHandler(errors);
            TIFFSetWarningHandler(warnings);
        }
    } restore{errors, warnings};
    Source source{data};
    std::unique_ptr<TIFF, decltype(&TIFFClose)> tiff(TIFFClientOpen("picture", "rm", &source, readSome, writeNone,
                                                                    seekTo, closeNothing, sizeOf, mapNothing,
                                                                    unmapNothing),
                                                     TIFFClose);
    if (!tiff) return {};
    std::uint16_t photometric = 0, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // Photometric is read without a default, so a picture that lacks it counts as another kind.
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric)) return {};
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // Up to here a mismatch means "not this kind"; after this line the picture is ours, and each
    // failure carries a reason.
    if (!grey || samples != 2 || extraCount != 1 || !(bits == 1 || bits == 2 || bits == 4)) return {};
    const auto refuse = [](PictureRefusal why) { return WidenedTiff{std::nullopt, why}; };
    if (TIFFIsTiled(tiff.get()) || planar != PLANARCONFIG_CONTIG) return refuse(PictureRefusal::damaged);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) return refuse(PictureRefusal::damaged);
    // Widened to 64 bits before multiplying, so a huge size cannot wrap round and pass the limit.
    if (std::int64_t{width} * height > maxPixels) return refuse(PictureRefusal::tooLarge);
    const tmsize_t lineBytes = TIFFScanlineSize(tiff.get());
    // Two samples per pixel, rounded up to whole bytes: 3 pixels at 1 bit need 6 bits, so 1 byte.
    // The sample reader below relies on the line being at least this long.
    if (lineBytes < (tmsize_t(width) * 2 * bits + 7) / 8) return refuse(PictureRefusal::damaged);

    const std::uint32_t pixelBytes = width * height * 4;
    constexpr std::uint32_t entries = 11;
    QByteArray out;
    out.reserve(qsizetype(8 + pixelBytes + 2 + entries * 12 + 4 + 8));
    out.append("II*\0", 4);
    // The directory comes after the pixels, so its offset is the 8-byte header plus their size.
    putLong(out, 8 + pixelBytes);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
    const int most = (1 << bits) - 1;
    const bool premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    std::vector<char> rgba(std::size_t{width} * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0) return refuse(PictureRefusal::damaged);
        // Samples are packed from the high bit down. At 2 bits, sample 5 starts at bit 10, so it
        // is in byte 1, shifted right by 4. The value is then scaled to 0–255 with rounding: 2 of
        // 3 gives (510 + 1) / 3 = 170.
        const auto sample = [&](std::size_t i) {
            const std::size_t bit = i * bits;
            const int v = (line[bit / 8] >> (8 - bits - int(bit % 8))) & most;
            return (v * 255 + most / 2) / most;
        };
        for (std::uint32_t x = 0; x < width; ++x) {
            int level = sample(std::size_t{x} * 2);
            const int alpha = sample(std::size_t{x} * 2 + 1);
            // Inverts before alpha is divided out: a premultiplied level is measured against its
            // alpha, a plain one against 255.
            if (photometric == PHOTOMETRIC_MINISWHITE) level = (premultiplied ? alpha : 255) - level;
            // Divides alpha back out: level 68 at alpha 136 becomes (17340 + 68) / 136 = 128.
            // Fully clear pixels get 0, which also avoids dividing by zero, and the cap covers
            // levels above their alpha.
            if (premultiplied) level = alpha ? std::min(255, (level * 255 + alpha / 2) / alpha) : 0;
            char* p = rgba.data() + std::size_t{x} * 4;
            p[0] = p[1] = p[2] = char(level);
            p[3] = char(alpha);
        }
        out.append(rgba.data(), qsizetype(rgba.size()));
    }
    // The first byte after the directory: header, pixels, entry count, entries and the closing
    // link. For a single pixel that is 8 + 4 + 2 + 132 + 4 = 150.
    const std::uint32_t bitsAt = 8 + pixelBytes + 2 + entries * 12 + 4;
    // This count must match the entries written below, and TIFF wants them in ascending tag order,
    // so a new tag goes in its sorted place and raises the constant.
    putShort(out, entries);
    putEntry(out, TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width);
    putEntry(out, TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height);
    // Four shorts take 8 bytes and do not fit in the entry, so it holds their offset.
    putEntry(out, TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 4, bitsAt);
    putEntry(out, TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_NONE);
    putEntry(out, TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_RGB);
    // All rows form one strip that starts right after the 8-byte header.
    putEntry(out, TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, 8);
    putEntry(out, TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 4);
    putEntry(out, TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, height);
    putEntry(out, TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, pixelBytes);
    putEntry(out, TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, PLANARCONFIG_CONTIG);
    // Unassociated, because the loop above has already divided alpha out of premultiplied levels.
    putEntry(out, TIFFTAG_EXTRASAMPLES, TIFF_SHORT, 1, EXTRASAMPLE_UNASSALPHA);
    // A zero link marks this as the last directory.
    putLong(out, 0);
    for (int i = 0; i < 4; ++i) putShort(out, 8);
    return {out, std::nullopt};
}

} // namespace quarn
