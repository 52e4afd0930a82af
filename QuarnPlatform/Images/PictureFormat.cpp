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

bool isFrameMarker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool isRestartMarker(std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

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
    };
    std::vector<Component> components;
    std::int64_t width = 0, height = 0;
    int hMax = 1, vMax = 1;
    JpegScans out;
    const std::size_t n = data.size();
    std::size_t at = 2;
    while (at < n) {
        // Decoders skip stray bytes and fill bytes between segments alike.
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at < n && data[at] == 0xFF) ++at;
        if (at >= n) break;
        const std::uint8_t marker = data[at++];
        if (marker == 0xD9) break;
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || isRestartMarker(marker)) continue;
        if (at + 2 > n) break;
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        if (length < 2 || length > n - at) break;
        const std::size_t body = at + 2, end = at + length;
        if (isFrameMarker(marker) && components.empty() && length >= 8) {
            height = std::int64_t{data[body + 1]} << 8 | data[body + 2];
            width = std::int64_t{data[body + 3]} << 8 | data[body + 4];
            const std::size_t count = data[body + 5];
            for (std::size_t i = 0; i < count && body + 6 + 3 * i + 2 < end; ++i) {
                const std::uint8_t* c = data.data() + body + 6 + 3 * i;
                const Component k{c[0], std::max(1, c[1] >> 4), std::max(1, c[1] & 15)};
                hMax = std::max(hMax, k.h);
                vMax = std::max(vMax, k.v);
                components.push_back(k);
            }
        } else if (marker == 0xDA) {
            if (components.empty()) return std::nullopt;
            ++out.scans;
            const std::size_t count = length >= 3 ? data[body] : 0;
            for (std::size_t i = 0; i < count && body + 1 + 2 * i < end; ++i) {
                const int id = data[body + 1 + 2 * i];
                const auto c = std::find_if(components.begin(), components.end(),
                                            [id](const Component& k) { return k.id == id; });
                if (c != components.end())
                    out.blockVisits += blocksAlong(width, c->h, hMax) * blocksAlong(height, c->v, vMax);
            }
            // The entropy-coded data runs to the next marker other than a restart.
            at = end;
            while (at + 1 < n && !(data[at] == 0xFF && data[at + 1] != 0x00 && data[at + 1] != 0xFF &&
                                   !isRestartMarker(data[at + 1])))
                ++at;
            continue;
        }
        at = end;
    }
    return out;
}

PictureAdmission admitPicture(std::span<const std::uint8_t> data, PictureFormats allowed) {
    const auto format = sniffPicture(data);
    if (!format || !allowed.contains(*format)) return {};
    if (*format == PictureFormat::png && !PngCodec::chunksFit(data)) return {std::nullopt, PictureRefusal::damaged};
    if (*format == PictureFormat::jpeg) {
        const auto scans = countJpegScans(data);
        if (!scans) return {std::nullopt, PictureRefusal::damaged};
        if (scans->scans > maxJpegScans || scans->blockVisits > maxJpegBlockVisits)
            return {std::nullopt, PictureRefusal::tooManyScans};
    }
    return {format};
}

} // namespace quarn
