#include "QuarnPlatform/Images/PictureFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "QuarnCore/Platform/ImageCodec.h"
#include "QuarnCore/Platform/PngCodec.h"

namespace quarn {

namespace {

bool startsWith(std::span<const std::uint8_t> data, std::size_t at, const char* text, std::size_t n) {
    return data.size() >= at + n && std::memcmp(data.data() + at, text, n) == 0;
}

std::int64_t blocksAlong(std::int64_t pixels, int sampling, int maxSampling) {
    const std::int64_t samples = (pixels * sampling + maxSampling - 1) / maxSampling;
    return (samples + 7) / 8;
}

std::int64_t roundedUp(std::int64_t n, int to) { return (n + to - 1) / to * to; }

// A HEIF still image names its coding in the ftyp box's brands: the HEVC
// brands, or only the generic ones (mif1, msf1, mif2, miaf), as libheif's
// own example and most conformance files do, the items telling the coding.
// AVIF, which names the generic brands too, is not read here.
bool isHeifFile(std::span<const std::uint8_t> data) {
    if (data.size() < 16 || !startsWith(data, 4, "ftyp", 4)) return false;
    const std::size_t box = std::size_t{data[0]} << 24 | std::size_t{data[1]} << 16 | std::size_t{data[2]} << 8 | data[3];
    if (box < 16 || box > data.size()) return false;
    bool hevc = false, generic = false, av1 = false;
    for (std::size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4) {
        const auto is = [&](const char* brand) { return std::memcmp(data.data() + at, brand, 4) == 0; };
        hevc = hevc || is("heic") || is("heix") || is("heim") || is("heis") || is("hevc") || is("hevx") ||
               is("hevm") || is("hevs");
        generic = generic || is("mif1") || is("msf1") || is("mif2") || is("miaf");
        av1 = av1 || is("avif") || is("avis");
    }
    return hevc || (generic && !av1);
}

bool isRestartMarker(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }
// The frame kinds libjpeg decodes: sequential Huffman (baseline, extended),
// progressive Huffman, sequential and progressive arithmetic.
bool isDecodedFrame(std::uint8_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA; }
bool isProgressiveFrame(std::uint8_t m) { return m == 0xC2 || m == 0xCA; }
// The segments libjpeg reads besides frames and scans: Huffman and arithmetic
// tables, quantisation tables, the restart interval, a line count, APPn and comments.
bool isTableOrMiscSegment(std::uint8_t m) {
    return m == 0xC4 || m == 0xCC || m == 0xDB || m == 0xDD || m == 0xDC || (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

} // namespace

std::optional<PictureFormat> sniffPicture(std::span<const std::uint8_t> data) {
    if (startsWith(data, 0, "\x89PNG\r\n\x1A\n", 8)) return PictureFormat::png;
    if (startsWith(data, 0, "\xFF\xD8\xFF", 3)) return PictureFormat::jpeg;
    if (startsWith(data, 0, "GIF87a", 6) || startsWith(data, 0, "GIF89a", 6)) return PictureFormat::gif;
    if (startsWith(data, 0, "BM", 2) && data.size() >= 26) return PictureFormat::bmp;
    // Classic TIFF, and BigTIFF with its 8-byte offsets.
    if (startsWith(data, 0, "II*\0", 4) || startsWith(data, 0, "MM\0*", 4) ||
        startsWith(data, 0, "II+\0\x08\0\0\0", 8) || startsWith(data, 0, "MM\0+\0\x08\0\0", 8))
        return PictureFormat::tiff;
    if (startsWith(data, 0, "RIFF", 4) && startsWith(data, 8, "WEBP", 4)) return PictureFormat::webp;
    if (isHeifFile(data)) return PictureFormat::heif;
    return std::nullopt;
}

const char* qtReaderFormat(PictureFormat format) {
    switch (format) {
    case PictureFormat::png: return "png";
    case PictureFormat::jpeg: return "jpeg";
    case PictureFormat::tiff: return "tiff";
    case PictureFormat::bmp: return "bmp";
    case PictureFormat::gif: return "gif";
    case PictureFormat::webp: return "webp";
    case PictureFormat::heif: return nullptr;
    }
    return nullptr;
}

std::optional<JpegScans> countJpegScans(std::span<const std::uint8_t> data) {
    if (!startsWith(data, 0, "\xFF\xD8", 2)) return std::nullopt;
    struct Component {
        int id, h, v;
        std::int64_t blocksAcross = 0, blocksDown = 0;
    };
    std::vector<Component> components;
    int hMax = 1, vMax = 1;
    JpegScans out;
    const std::size_t n = data.size();
    std::size_t at = 2;
    bool ended = false;
    while (at < n) {
        // libjpeg skips stray bytes and fill bytes between segments, and reads
        // 0xFF 0x00 there as stray bytes too.
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at < n && data[at] == 0xFF) ++at;
        if (at >= n) break;
        const std::uint8_t marker = data[at++];
        if (marker == 0x00) continue;
        if (marker == 0xD9) {
            ended = true;
            break;
        }
        // Markers without a length, which libjpeg passes over.
        if (marker == 0x01 || isRestartMarker(marker)) continue;
        const bool frame = isDecodedFrame(marker);
        // Anything else (a second start, a frame libjpeg does not decode, a
        // reserved marker) makes libjpeg stop with an error or read what this
        // walk would not: refused, as is a second frame.
        if (!(frame && components.empty()) && marker != 0xDA && !isTableOrMiscSegment(marker)) return std::nullopt;
        // A file cut here ends as libjpeg sees it: nothing follows.
        if (at + 2 > n) break;
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        // libjpeg reads on just after a length under 2 (a comment of length 0
        // hid a thousand scans from a walk that stopped there).
        if (length < 2) return std::nullopt;
        if (length > n - at) break;
        const std::size_t body = at + 2, end = at + length;
        if (frame) {
            // libjpeg refuses a frame whose length is not that of its components.
            if (length < 8) return std::nullopt;
            const std::size_t count = data[body + 5];
            if (count < 1 || count > 4 || length != 8 + 3 * count) return std::nullopt;
            out.height = std::int64_t{data[body + 1]} << 8 | data[body + 2];
            out.width = std::int64_t{data[body + 3]} << 8 | data[body + 4];
            out.wholeCoefficients = isProgressiveFrame(marker);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* c = data.data() + body + 6 + 3 * i;
                const Component k{c[0], c[1] >> 4, c[1] & 15};
                if (k.h < 1 || k.h > 4 || k.v < 1 || k.v > 4) return std::nullopt;
                if (std::any_of(components.begin(), components.end(), [&](const Component& o) { return o.id == k.id; }))
                    return std::nullopt;
                hMax = std::max(hMax, k.h);
                vMax = std::max(vMax, k.v);
                components.push_back(k);
            }
            for (Component& c : components) {
                c.blocksAcross = blocksAlong(out.width, c.h, hMax);
                c.blocksDown = blocksAlong(out.height, c.v, vMax);
            }
        } else if (marker == 0xDA) {
            if (components.empty()) return std::nullopt;
            const std::size_t count = length >= 3 ? data[body] : 0;
            if (count < 1 || count > 4 || length != 6 + 2 * count) return std::nullopt;
            std::vector<const Component*> scanned;
            for (std::size_t i = 0; i < count; ++i) {
                const int id = data[body + 1 + 2 * i];
                const auto c = std::find_if(components.begin(), components.end(),
                                            [id](const Component& k) { return k.id == id; });
                if (c == components.end() || std::find(scanned.begin(), scanned.end(), &*c) != scanned.end())
                    return std::nullopt;
                scanned.push_back(&*c);
            }
            // libjpeg keeps every block of the picture when the file is
            // progressive or its first scan leaves a component out, later
            // scans adding to them.
            if (++out.scans == 1 && count < components.size()) out.wholeCoefficients = true;
            // The entropy-coded data runs to the next marker other than a
            // restart. An invalid one (below 0xC0), as a damaged camera file
            // has there, libjpeg passes over while it looks for the next
            // restart, and no scan hides behind it.
            at = end;
            while (at + 1 < n && !(data[at] == 0xFF && data[at + 1] >= 0xC0 && data[at + 1] != 0xFF &&
                                   !isRestartMarker(data[at + 1])))
                ++at;
            continue;
        }
        at = end;
    }
    out.cutShort = !ended && out.scans > 0;
    // What libjpeg holds at full size, read at whatever scale: a band of rows
    // of each component (its context and upsampling rows, about four block rows
    // high), and for a file of several scans the coefficients of every block
    // of every component the frame declares, scanned or not: 64 of 2 bytes,
    // over a width and height rounded up to whole sampling groups.
    for (const Component& c : components) {
        out.heldBytes += c.blocksAcross * 8 * c.v * 8 * 4;
        if (out.wholeCoefficients)
            out.heldBytes += roundedUp(c.blocksAcross, c.h) * roundedUp(c.blocksDown, c.v) * 128;
    }
    return out;
}

namespace {

// LZW's longest code is 12 bits, and a code stands for at most 4096 bytes.
constexpr std::int64_t lzwBytesPerByte = 4096 * 8 / 12;
// A Huffman-coded JPEG spends a bit at least on each block's DC difference
// and one on its end: 2 bits for 64 pixels of a grey picture, more in colour.
constexpr std::int64_t jpegPixelsPerByte = 64 * 8 / 2;
// Lossless WebP, and HEVC's skipped blocks, code a plain picture in next to
// nothing: a white 4096 × 4096 lossless WebP is 706 bytes (23,800 pixels a
// byte), and the plainer for a larger one.
constexpr std::int64_t plainCodingPixelsPerByte = std::int64_t{1} << 16;

std::int64_t pixelsOfBytes(std::int64_t bytesPerByte, std::int64_t bitsPerPixel) {
    return std::max<std::int64_t>(1, bytesPerByte * 8 / std::max<std::int64_t>(1, bitsPerPixel));
}

std::uint64_t littleOrBig(std::span<const std::uint8_t> d, std::size_t at, int bytes, bool little) {
    std::uint64_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= std::uint64_t{d[at + std::size_t(little ? k : bytes - 1 - k)]} << (8 * k);
    return v;
}

// The first image's compression, samples and width from its directory. A
// BigTIFF's offsets and counts are 8 bytes and its entries 20.
std::int64_t tiffPixelsPerByte(std::span<const std::uint8_t> d) {
    if (d.size() < 16) return 0;
    const bool little = d[0] == 'I';
    const bool big = d[2] == '+' || d[3] == '+';
    const int offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    const std::uint64_t ifd = littleOrBig(d, big ? 8 : 4, offsetBytes, little);
    if (ifd > d.size() - std::size_t(countBytes)) return 0;
    const std::uint64_t entries = littleOrBig(d, std::size_t(ifd), countBytes, little);
    const std::size_t first = std::size_t(ifd) + std::size_t(countBytes);
    std::uint64_t compression = 1, bits = 1, samples = 1, width = 0;
    for (std::size_t i = 0; i < entries && first + entryBytes * (i + 1) <= d.size(); ++i) {
        const std::size_t e = first + entryBytes * i;
        const auto tag = littleOrBig(d, e, 2, little), type = littleOrBig(d, e + 2, 2, little);
        const auto count = littleOrBig(d, e + 4, offsetBytes, little);
        const std::size_t at = e + 4 + std::size_t(offsetBytes);
        // A short or long value fits the entry; several bits per sample sit
        // elsewhere, and every sample of a picture Qt reads has the same. An
        // eight-byte value's slot is four bytes wide in a classic TIFF.
        const int valueBytes = type == 3 ? 2 : type == 16 ? offsetBytes : 4;
        std::uint64_t value = littleOrBig(d, at, valueBytes, little);
        if (tag == 258 && type == 3 && count * 2 > std::uint64_t(offsetBytes)) {
            if (value > d.size() - 2) return 0;
            value = littleOrBig(d, std::size_t(value), 2, little);
        }
        if (tag == 256) width = value;
        else if (tag == 258) bits = value;
        else if (tag == 259) compression = value;
        else if (tag == 277) samples = value;
    }
    if (bits > 64 || samples > 64) return 0;
    const auto bitsPerPixel = std::int64_t(bits * samples);
    switch (compression) {
    case 5: return pixelsOfBytes(lzwBytesPerByte, bitsPerPixel);
    case 8:
    case 32946: return pixelsOfBytes(deflateBytesPerByte, bitsPerPixel);
    // PackBits repeats a byte 128 times in 2.
    case 32773: return pixelsOfBytes(64, bitsPerPixel);
    // Fax coding codes a blank row of a bilevel picture in a bit.
    case 2:
    case 3:
    case 4: return std::max<std::int64_t>(1, std::int64_t(std::min<std::uint64_t>(width, 1u << 24)) * 8);
    case 6:
    case 7: return jpegPixelsPerByte;
    // Uncompressed, or a coding this reading does not know: what raw samples hold.
    default: return pixelsOfBytes(1, bitsPerPixel);
    }
}

std::int64_t bmpPixelsPerByte(std::span<const std::uint8_t> d) {
    if (d.size() < 34) return 0;
    const std::uint32_t bits = littleOrBig(d, 28, 2, true), compression = littleOrBig(d, 30, 4, true);
    // Run lengths move past up to 255 × 255 pixels in a 4-byte step.
    if (compression == 1 || compression == 2) return 255 * 255 / 4;
    return pixelsOfBytes(1, bits);
}

} // namespace

std::int64_t picturePixelsPerByte(PictureFormat format, std::span<const std::uint8_t> data) {
    switch (format) {
    case PictureFormat::png: return pngPixelsPerByte(data);
    // A code of 12 bits stands for at most 4096 pixels.
    case PictureFormat::gif: return lzwBytesPerByte;
    case PictureFormat::jpeg: return jpegPixelsPerByte;
    case PictureFormat::webp:
    case PictureFormat::heif: return plainCodingPixelsPerByte;
    case PictureFormat::tiff: return tiffPixelsPerByte(data);
    case PictureFormat::bmp: return bmpPixelsPerByte(data);
    }
    return 0;
}

PictureAdmission admitPicture(std::span<const std::uint8_t> data, PictureFormats allowed) {
    const auto format = sniffPicture(data);
    if (!format || !allowed.contains(*format)) return {};
    if (*format == PictureFormat::png && !PngCodec::chunksFit(data)) return {std::nullopt, PictureRefusal::damaged};
    if (*format == PictureFormat::jpeg) {
        const auto scans = countJpegScans(data);
        if (!scans) return {std::nullopt, PictureRefusal::damaged};
        if (scans->scans > maxJpegScans) return {std::nullopt, PictureRefusal::tooManyScans};
    }
    return {format};
}

std::optional<PictureRefusal> unreadPictureKind(std::span<const std::uint8_t> data) {
    const auto format = sniffPicture(data);
    if (format == PictureFormat::bmp) {
        if (data.size() < 18) return std::nullopt;
        const std::uint32_t header = data[14] | data[15] << 8 | data[16] << 16 | std::uint32_t(data[17]) << 24;
        // BITMAPCOREHEADER2, whole (64 bytes) or cut to its first fields (16).
        if (header == 64 || header == 16) return PictureRefusal::os2Bitmap;
        return std::nullopt;
    }
    if (format != PictureFormat::tiff || data.size() < 8) return std::nullopt;
    const bool little = data[0] == 'I';
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > data.size()) return 0;
        return little ? std::uint32_t(data[at] | data[at + 1] << 8) : std::uint32_t(data[at] << 8 | data[at + 1]);
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        if (at + 4 > data.size()) return 0;
        return little ? std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
                            std::uint32_t(data[at + 3]) << 24
                      : std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                            std::uint32_t(data[at + 2]) << 8 | std::uint32_t(data[at + 3]);
    };
    // BigTIFF's directories are read by Qt's reader where it reads them at all.
    if (u16(2) != 42) return std::nullopt;
    const std::size_t directory = u32(4);
    const std::uint32_t entries = u16(directory);
    if (directory < 8 || directory + 2 + std::size_t{entries} * 12 > data.size()) return std::nullopt;
    std::uint32_t bits = 1, sampleFormat = 1, photometric = 0;
    for (std::uint32_t k = 0; k < entries; ++k) {
        const std::size_t at = directory + 2 + std::size_t{k} * 12;
        const std::uint32_t tag = u16(at), type = u16(at + 2), count = u32(at + 4);
        // The first of a tag's shorts: in the entry when they fit, else where it points.
        const std::size_t first = type == 3 && count > 2 ? u32(at + 8) : at + 8;
        const std::uint32_t value = type == 3 ? u16(first) : type == 4 ? u32(first) : 0;
        if (tag == 258) bits = value;
        else if (tag == 262) photometric = value;
        else if (tag == 339) sampleFormat = value;
    }
    if (sampleFormat == 3) return PictureRefusal::tiffOfFloats;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return PictureRefusal::tiffOfOddBits;
    if (photometric == 5 && bits == 16) return PictureRefusal::tiffOfCmyk16;
    return std::nullopt;
}

} // namespace quarn
