#include "QuarnPlatform/Images/PictureFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <libheif/heif.h>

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
    if (startsWith(data, 0, "II*\0", 4) || startsWith(data, 0, "MM\0*", 4)) return PictureFormat::tiff;
    if (startsWith(data, 0, "RIFF", 4) && startsWith(data, 8, "WEBP", 4)) return PictureFormat::webp;
    if (data.size() >= 12) {
        const int probe = static_cast<int>(std::min<std::size_t>(data.size(), 64));
        if (heif_check_filetype(data.data(), probe) == heif_filetype_yes_supported) return PictureFormat::heif;
    }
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
        if (marker == 0xD9) break;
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
            if (count == 1) {
                out.blockVisits += scanned[0]->blocksAcross * scanned[0]->blocksDown;
            } else {
                // An interleaved scan decodes whole MCUs, padding blocks included.
                const std::int64_t mcus = ((out.width + 8 * hMax - 1) / (8 * hMax)) * ((out.height + 8 * vMax - 1) / (8 * vMax));
                for (const Component* c : scanned) out.blockVisits += mcus * c->h * c->v;
            }
            // libjpeg keeps every block of the picture when the file is
            // progressive or its first scan leaves a component out, later
            // scans adding to them.
            if (++out.scans == 1 && count < components.size()) out.wholeCoefficients = true;
            // The entropy-coded data runs to the next marker other than a restart.
            at = end;
            while (at + 1 < n && !(data[at] == 0xFF && data[at + 1] != 0x00 && data[at + 1] != 0xFF &&
                                   !isRestartMarker(data[at + 1])))
                ++at;
            continue;
        }
        at = end;
    }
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

std::optional<PictureFormat> admitPicture(std::span<const std::uint8_t> data, PictureFormats allowed) {
    const auto format = sniffPicture(data);
    if (!format || !allowed.contains(*format)) return std::nullopt;
    if (*format == PictureFormat::png && !PngCodec::chunksFit(data)) return std::nullopt;
    if (*format == PictureFormat::jpeg) {
        const auto scans = countJpegScans(data);
        if (!scans || scans->scans > maxJpegScans || scans->blockVisits > maxJpegBlockVisits) return std::nullopt;
    }
    return format;
}

} // namespace quarn
