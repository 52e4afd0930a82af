#pragma once

// Picture files made byte by byte for the tests and fuzz seeds: containers Qt
// reads by content, JPEGs of many scans and HEIC photos. Every maker gives no
// bytes when its encoder fails.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <libheif/heif.h>

namespace quarn::testing {

inline std::uint32_t crc32Of(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

inline void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) out.push_back(std::uint8_t(v >> (8 * k)));
}
inline void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(std::uint8_t(v >> (8 * k)));
}

// A PNG-style chunk (length, type, data, CRC), as MNG uses too.
inline void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBigEndian(out, std::uint32_t(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBigEndian(out, crc32Of(typed.data(), typed.size()));
}

// An icon directory of one PNG icon.
inline std::vector<std::uint8_t> icoHolding(const std::vector<std::uint8_t>& png, int w, int h) {
    std::vector<std::uint8_t> out{0, 0, 1, 0, 1, 0, std::uint8_t(w), std::uint8_t(h), 0, 0, 1, 0, 32, 0};
    putLittleEndian(out, std::uint32_t(png.size()), 4);
    putLittleEndian(out, 22, 4);
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

// An MNG of one frame of the announced size: the header, then a PNG's chunks, then the end.
inline std::vector<std::uint8_t> mngHolding(const std::vector<std::uint8_t>& png, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out{0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {w, h, 1u, 0u, 0u, 0u, 1u}) putBigEndian(header, v);
    putChunk(out, "MHDR", header);
    if (png.size() > 8) out.insert(out.end(), png.begin() + 8, png.end());
    putChunk(out, "MEND", {});
    return out;
}

// Qt writes no GIF: one black pixel of a two-colour table, by hand.
inline std::vector<std::uint8_t> gifOfOnePixel() {
    return {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
            0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
}

// An SVG whose groups each draw the one before twice, `levels` deep.
inline std::string svgOfNestedUse(int levels) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                      "width='64' height='64'><defs><rect id='g0' width='1' height='1'/>";
    for (int k = 1; k <= levels; ++k)
        svg += "<g id='g" + std::to_string(k) + "'><use xlink:href='#g" + std::to_string(k - 1) +
               "'/><use xlink:href='#g" + std::to_string(k - 1) + "' x='1'/></g>";
    return svg + "</defs><use xlink:href='#g" + std::to_string(levels) + "'/></svg>";
}

// A colour picture shading from black to red and green, as a photo has no flat parts.
inline QImage shaded(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    return image;
}

inline std::vector<std::uint8_t> progressiveJpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    if (!writer.write(image)) return {};
    return {bytes.begin(), bytes.end()};
}

// `jpeg` with its last scan repeated `extra` times before the end marker: each
// repeat makes the decoder walk every block of that scan's components again.
inline std::vector<std::uint8_t> withRepeatedLastScan(std::vector<std::uint8_t> jpeg, int extra) {
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
    if (last == 0 || jpeg.size() < 4 || jpeg[jpeg.size() - 2] != 0xFF || jpeg.back() != 0xD9) return {};
    const std::vector<std::uint8_t> scan(jpeg.begin() + std::ptrdiff_t(last), jpeg.end() - 2);
    jpeg.resize(jpeg.size() - 2);
    for (int k = 0; k < extra; ++k) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

// `jpeg` with its frame header announcing another size.
inline std::vector<std::uint8_t> withFrameSize(std::vector<std::uint8_t> jpeg, std::uint16_t w, std::uint16_t h) {
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(h >> 8);
            jpeg[i + 6] = std::uint8_t(h);
            jpeg[i + 7] = std::uint8_t(w >> 8);
            jpeg[i + 8] = std::uint8_t(w);
            return jpeg;
        }
    return {};
}

// `jpeg` with `segment` put in front of its `nth` scan (0 the first).
inline std::vector<std::uint8_t> withSegmentBeforeScan(std::vector<std::uint8_t> jpeg,
                                                       const std::vector<std::uint8_t>& segment, int nth) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && nth-- == 0) {
            jpeg.insert(jpeg.begin() + std::ptrdiff_t(i), segment.begin(), segment.end());
            return jpeg;
        }
    return {};
}

// A JPEG made by hand: a frame of w × h (progressive or sequential) of one
// component for each sampling factor given (h << 4 | v), one table of each
// kind, then scans naming the components (1-based) they read, DC-only scans
// for a progressive frame, each with `entropyBytes` zero bytes of data (a
// flat block each two bits; libjpeg decodes missing data as flat too).
inline std::vector<std::uint8_t> handMadeJpeg(std::uint16_t w, std::uint16_t h, const std::vector<std::uint8_t>& sampling,
                                              bool progressive, const std::vector<std::vector<int>>& scans,
                                              std::size_t entropyBytes = 0) {
    std::vector<std::uint8_t> out{0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    out.insert(out.end(), 64, 1);
    // One code of one bit: DC difference 0, and end of block.
    for (std::uint8_t table : {0x00, 0x10}) {
        out.insert(out.end(), {0xFF, 0xC4, 0, 20, table, 1});
        out.insert(out.end(), 15, 0);
        out.push_back(0);
    }
    const auto count = std::uint8_t(sampling.size());
    out.insert(out.end(), {0xFF, std::uint8_t(progressive ? 0xC2 : 0xC0), 0, std::uint8_t(8 + 3 * count), 8,
                           std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8), std::uint8_t(w), count});
    for (std::uint8_t i = 0; i < count; ++i) out.insert(out.end(), {std::uint8_t(i + 1), sampling[i], 0});
    for (const auto& scan : scans) {
        const auto n = std::uint8_t(scan.size());
        out.insert(out.end(), {0xFF, 0xDA, 0, std::uint8_t(6 + 2 * n), n});
        for (int c : scan) out.insert(out.end(), {std::uint8_t(c), 0x00});
        out.insert(out.end(), {0, std::uint8_t(progressive ? 0 : 63), 0});
        out.insert(out.end(), entropyBytes, 0);
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A HEIC picture of one colour, made with libheif's HEVC encoder.
inline std::vector<std::uint8_t> heicOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int w = 64,
                                        int h = 64) {
    std::vector<std::uint8_t> bytes;
    heif_context* ctx = heif_context_alloc();
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    bool ok = heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                plane[y * stride + 3 * x] = red;
                plane[y * stride + 3 * x + 1] = green;
                plane[y * stride + 3 * x + 2] = blue;
            }
        ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    }
    if (ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok;
    }
    if (ok) {
        heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                               auto* out = static_cast<std::vector<std::uint8_t>*>(user);
                               const auto* p = static_cast<const std::uint8_t*>(data);
                               out->insert(out->end(), p, p + size);
                               return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                           }};
        if (heif_context_write(ctx, &writer, &bytes).code != heif_error_Ok) bytes.clear();
    }
    if (encoder) heif_encoder_release(encoder);
    if (image) heif_image_release(image);
    heif_context_free(ctx);
    return bytes;
}

// The box of `type` that `file` holds first: its start and size; nothing when absent.
inline std::optional<std::pair<std::size_t, std::size_t>> boxIn(const std::vector<std::uint8_t>& file, const char* type) {
    for (std::size_t i = 4; i + 4 <= file.size(); ++i)
        if (std::equal(type, type + 4, file.begin() + std::ptrdiff_t(i))) {
            const std::size_t size = std::size_t{file[i - 4]} << 24 | std::size_t{file[i - 3]} << 16 |
                                     std::size_t{file[i - 2]} << 8 | file[i - 1];
            if (size < 8 || i - 4 + size > file.size()) return std::nullopt;
            return std::pair{i - 4, size};
        }
    return std::nullopt;
}

// `heic` with its first declared size (ispe) changed to w × h.
inline std::vector<std::uint8_t> withDeclaredSize(std::vector<std::uint8_t> heic, std::uint32_t w, std::uint32_t h) {
    const auto ispe = boxIn(heic, "ispe");
    if (!ispe || ispe->second != 20) return {};
    std::vector<std::uint8_t> size;
    putBigEndian(size, w);
    putBigEndian(size, h);
    std::copy(size.begin(), size.end(), heic.begin() + std::ptrdiff_t(ispe->first + 12));
    return heic;
}

// A HEIC grid of rows × columns tiles of `side` pixels, every tile's item
// pointing at the same coded bytes, libheif's own coding of one grey square
// (at least 64 pixels: libheif codes a smaller one as a padded tile of a grid).
inline std::vector<std::uint8_t> heicGridOf(int rows, int columns, int side) {
    const auto tile = heicOf(128, 128, 128, side, side);
    const auto config = boxIn(tile, "hvcC");
    const auto coded = boxIn(tile, "mdat");
    if (!config || !coded) return {};
    const std::vector<std::uint8_t> hvcC(tile.begin() + std::ptrdiff_t(config->first),
                                         tile.begin() + std::ptrdiff_t(config->first + config->second));
    const std::vector<std::uint8_t> payload(tile.begin() + std::ptrdiff_t(coded->first + 8),
                                            tile.begin() + std::ptrdiff_t(coded->first + coded->second));
    const auto n = std::uint32_t(rows * columns);
    const auto box = [](const char* type, const std::vector<std::uint8_t>& body) {
        std::vector<std::uint8_t> out;
        out.reserve(body.size() + 8);
        putBigEndian(out, std::uint32_t(body.size() + 8));
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const auto u16 = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    };
    const auto join = [](std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
        out.insert(out.end(), more.begin(), more.end());
    };
    std::vector<std::uint8_t> file = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    const std::size_t payloadAt = file.size() + 8;
    join(file, box("mdat", payload));

    std::vector<std::uint8_t> meta{0, 0, 0, 0};
    join(meta, box("hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    join(meta, box("pitm", {0, 0, 0, 0, 0, 1}));
    std::vector<std::uint8_t> info{0, 0, 0, 0};
    u16(info, n + 1);
    for (std::uint32_t id = 1; id <= n + 1; ++id) {
        std::vector<std::uint8_t> entry{2, 0, 0, 0};
        u16(entry, id);
        u16(entry, 0);
        const char* type = id == 1 ? "grid" : "hvc1";
        entry.insert(entry.end(), type, type + 4);
        entry.push_back(0);
        join(info, box("infe", entry));
    }
    join(meta, box("iinf", info));
    std::vector<std::uint8_t> tiles;
    u16(tiles, 1);
    u16(tiles, n);
    for (std::uint32_t id = 2; id <= n + 1; ++id) u16(tiles, id);
    std::vector<std::uint8_t> references{0, 0, 0, 0};
    join(references, box("dimg", tiles));
    join(meta, box("iref", references));
    const auto ispe = [&](std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> body{0, 0, 0, 0};
        putBigEndian(body, w);
        putBigEndian(body, h);
        return box("ispe", body);
    };
    std::vector<std::uint8_t> properties = hvcC;
    join(properties, ispe(std::uint32_t(side), std::uint32_t(side)));
    join(properties, ispe(std::uint32_t(columns * side), std::uint32_t(rows * side)));
    std::vector<std::uint8_t> associations{0, 0, 0, 0};
    putBigEndian(associations, n + 1);
    associations.insert(associations.end(), {0, 1, 1, 3});
    for (std::uint32_t id = 2; id <= n + 1; ++id) {
        u16(associations, id);
        associations.insert(associations.end(), {2, 0x81, 2});
    }
    std::vector<std::uint8_t> itemProperties = box("ipco", properties);
    join(itemProperties, box("ipma", associations));
    join(meta, box("iprp", itemProperties));
    std::vector<std::uint8_t> grid{0, 0, std::uint8_t(rows - 1), std::uint8_t(columns - 1)};
    u16(grid, std::uint32_t(columns * side));
    u16(grid, std::uint32_t(rows * side));
    join(meta, box("idat", grid));
    // Version 1, for the grid's bytes in idat: 4-byte offsets and lengths, no base.
    std::vector<std::uint8_t> locations{1, 0, 0, 0, 0x44, 0x00};
    u16(locations, n + 1);
    for (std::uint32_t id = 1; id <= n + 1; ++id) {
        u16(locations, id);
        u16(locations, id == 1 ? 1 : 0);
        u16(locations, 0);
        u16(locations, 1);
        putBigEndian(locations, id == 1 ? 0 : std::uint32_t(payloadAt));
        putBigEndian(locations, id == 1 ? std::uint32_t(grid.size()) : std::uint32_t(payload.size()));
    }
    join(meta, box("iloc", locations));
    join(file, box("meta", meta));
    return file;
}

// A one-tile HEIC grid whose descriptor gives an output size of side x side,
// while its ispe says 64 x 64.
inline std::vector<std::uint8_t> heicGridClaiming(std::uint16_t side) {
    auto file = heicGridOf(1, 1, 64);
    const auto grid = boxIn(file, "idat");
    if (!grid) return {};
    const std::size_t at = grid->first + 8 + 4;
    file[at] = std::uint8_t(side >> 8);
    file[at + 1] = std::uint8_t(side);
    file[at + 2] = std::uint8_t(side >> 8);
    file[at + 3] = std::uint8_t(side);
    return file;
}

// The one-pixel GIF drawn on a screen of w × h.
inline std::vector<std::uint8_t> gifOfScreen(std::uint16_t w, std::uint16_t h) {
    auto gif = gifOfOnePixel();
    gif[6] = std::uint8_t(w);
    gif[7] = std::uint8_t(w >> 8);
    gif[8] = std::uint8_t(h);
    gif[9] = std::uint8_t(h >> 8);
    return gif;
}

// The one-pixel GIF with its screen and its picture declaring w × h.
inline std::vector<std::uint8_t> gifDeclaring(std::uint16_t w, std::uint16_t h) {
    auto gif = gifOfScreen(w, h);
    std::copy(gif.begin() + 6, gif.begin() + 10, gif.begin() + 24);
    return gif;
}

// A lossless WebP of one white pixel declaring w × h: its one-colour codes
// spend no bits on a pixel, so it decodes whole at any size.
inline std::vector<std::uint8_t> webpDeclaring(std::uint32_t w, std::uint32_t h) {
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);
    if (!writer.write(pixel) || bytes.size() < 25 || bytes.mid(12, 4) != "VP8L") return {};
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    std::uint32_t fields = 0;
    for (int k = 0; k < 4; ++k) fields |= std::uint32_t{out[21 + std::size_t(k)]} << (8 * k);
    fields = (fields & 0xF0000000u) | (w - 1) | (h - 1) << 14;
    for (int k = 0; k < 4; ++k) out[21 + std::size_t(k)] = std::uint8_t(fields >> (8 * k));
    return out;
}

// An Adam7-interlaced grey-and-alpha PNG declaring w × h whose data, stored
// unpacked, holds `rows` bytes of zeros.
inline std::vector<std::uint8_t> interlacedPngDeclaring(std::uint32_t w, std::uint32_t h, std::uint16_t rows) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBigEndian(header, w);
    putBigEndian(header, h);
    header.insert(header.end(), {8, 4, 0, 0, 1});
    putChunk(out, "IHDR", header);
    std::vector<std::uint8_t> zlib{0x78, 0x01, 0x01, std::uint8_t(rows), std::uint8_t(rows >> 8),
                                   std::uint8_t(~rows), std::uint8_t(~rows >> 8)};
    zlib.insert(zlib.end(), rows, 0);
    // Adler-32 of zeros: 1 and the count.
    putBigEndian(zlib, std::uint32_t(rows) << 16 | 1u);
    putChunk(out, "IDAT", zlib);
    putChunk(out, "IEND", {});
    return out;
}

// An uncompressed one-strip TIFF of grey and alpha samples of `bits` each,
// packed from the left, rows starting on a byte; `extra` is its ExtraSamples
// value (1 associated, 2 unassociated alpha) and `photometric` 0 (white is
// zero) or 1 (black is zero).
inline std::vector<std::uint8_t> greyAlphaTiff(int width, int height, int bits, int extra, int photometric,
                                        const std::vector<std::pair<int, int>>& samples) {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row((std::size_t(width) * 2 * std::size_t(bits) + 7) / 8, 0);
        for (int x = 0; x < width; ++x) {
            const auto [grey, alpha] = samples[std::size_t(y * width + x)];
            for (int k = 0; k < 2; ++k) {
                const std::size_t at = (std::size_t(x) * 2 + std::size_t(k)) * std::size_t(bits);
                row[at / 8] |= std::uint8_t((k == 0 ? grey : alpha) << (8 - bits - int(at % 8)));
            }
        }
        rows.insert(rows.end(), row.begin(), row.end());
    }
    std::vector<std::uint8_t> out{'I', 'I', 42, 0};
    const auto put16 = [&](std::uint32_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    const std::uint32_t ifd = 8 + std::uint32_t((rows.size() + 1) / 2 * 2);
    put32(ifd);
    out.insert(out.end(), rows.begin(), rows.end());
    if (out.size() % 2) out.push_back(0);
    const std::uint32_t entries = 11;
    put16(entries);
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        if (type == 3 && count == 1) {
            put16(value);
            put16(0);
        } else {
            put32(value);
        }
    };
    entry(256, 3, 1, std::uint32_t(width));
    entry(257, 3, 1, std::uint32_t(height));
    entry(258, 3, 2, std::uint32_t(bits) | std::uint32_t(bits) << 16);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, std::uint32_t(photometric));
    entry(273, 4, 1, 8);
    entry(277, 3, 1, 2);
    entry(278, 3, 1, std::uint32_t(height));
    entry(279, 4, 1, std::uint32_t(rows.size()));
    entry(284, 3, 1, 1);
    entry(338, 3, 1, std::uint32_t(extra));
    put32(0);
    return out;
}

} // namespace quarn::testing
