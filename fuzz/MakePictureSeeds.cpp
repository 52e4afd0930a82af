// Writes the picture seeds that need Qt's writers or libheif's encoder into
// the corpora of the targets that read brought pictures: containers Qt would
// read by content, progressive JPEGs of many scans, HEIC photos, and the
// shapes of the checks that must fail closed: a zero-length segment before
// many scans, progressive components no scan reads, a HEIC whose coded size is
// not the one it declares, a HEIC grid of many tiles, a linearized PDF
// claiming many pages, and tiny files of large pictures.
// Run after a build with tests: build/release/fuzz/FuzzPictureSeeds fuzz/corpus
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include "PictureSamples.h"
#include "QuarnCore/Platform/PngCodec.h"
#include "QuarnPlatform/Images/PictureFormat.h"

namespace fs = std::filesystem;
using namespace quarn;
using namespace quarn::testing;

namespace {

fs::path root;
using Bytes = std::vector<std::uint8_t>;

void write(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes prefixed(std::uint8_t first, const Bytes& bytes) {
    Bytes out{first};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// The pasted-picture target's first byte names the offered type (its table's
// order); the chat attachment target's names the file (0 a picture, 1 HEIC, 2 PDF).
std::uint8_t pastedType(const Bytes& bytes) {
    const auto format = sniffPicture(bytes);
    if (!format) return 7;
    switch (*format) {
    case PictureFormat::png: return 0;
    case PictureFormat::jpeg: return 1;
    case PictureFormat::tiff: return 2;
    case PictureFormat::webp: return 3;
    case PictureFormat::gif: return 4;
    case PictureFormat::bmp: return 5;
    case PictureFormat::heif: return 6;
    }
    return 7;
}

void put(const std::string& name, const Bytes& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "no bytes for %s\n", name.c_str());
        return;
    }
    for (const char* target : {"QtPicture", "Thumbnail"}) write(root / target / name, bytes);
    write(root / "PastedPictures" / name, prefixed(pastedType(bytes), bytes));
    const bool heic = sniffPicture(bytes) == PictureFormat::heif;
    write(root / "ChatAttachment" / name, prefixed(heic ? 1 : 0, bytes));
}

std::vector<std::uint8_t> written(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, format).write(image)) return {};
    return {bytes.begin(), bytes.end()};
}

QImage shaded(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    return image;
}


void putBig16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void putBig32(Bytes& out, std::uint32_t v) {
    putBig16(out, v >> 16);
    putBig16(out, v & 0xFFFF);
}
void putText(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// --- JPEG ---

// `jpeg` with a comment segment of length 0 (FF FE 00 00) just after its start:
// libjpeg skips it, a marker walk that stops at it sees no scans.
Bytes withEmptyComment(Bytes jpeg) {
    jpeg.insert(jpeg.begin() + 2, {0xFF, 0xFE, 0x00, 0x00});
    return jpeg;
}

// `jpeg` without the scans that read any component but the first: the
// decoder still holds coefficients for every component the frame declares.
Bytes withOnlyFirstComponentScanned(const Bytes& jpeg) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t at = 2;
    int first = -1;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xD9) break;
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        std::size_t end = at + 2 + length;
        if (end > jpeg.size()) return {};
        if (marker == 0xC2 && length >= 9) first = jpeg[at + 10];
        bool keep = true;
        if (marker == 0xDA) {
            const std::size_t count = jpeg[at + 4];
            for (std::size_t i = 0; i < count; ++i) keep = keep && jpeg[at + 5 + 2 * i] == first;
            while (end + 1 < jpeg.size() && !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7)))
                ++end;
        }
        if (keep) out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(end));
        at = end;
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// --- Tiny files of large pictures ---

// A GIF of one colour whose screen and picture are w × h: a few bytes of LZW
// (a clear code and the end) that the decoder fills the picture from.
Bytes gifOf(std::uint16_t w, std::uint16_t h) {
    Bytes out;
    putText(out, "GIF89a");
    out.insert(out.end(), {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8), 0x80, 0, 0});
    out.insert(out.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
    out.insert(out.end(), {0x2C, 0, 0, 0, 0, std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(h), std::uint8_t(h >> 8), 0});
    out.insert(out.end(), {0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    return out;
}

// A lossless WebP of w × h whose five prefix codes have one symbol each, so
// every pixel takes no bits at all.
Bytes webpOf(std::uint32_t w, std::uint32_t h) {
    Bytes bits;
    std::uint64_t word = 0;
    int used = 0;
    auto put = [&](std::uint64_t v, int n) {
        word |= v << used;
        used += n;
        while (used >= 8) {
            bits.push_back(std::uint8_t(word));
            word >>= 8;
            used -= 8;
        }
    };
    put(0x2F, 8);
    put(w - 1, 14);
    put(h - 1, 14);
    put(0, 1); // no alpha
    put(0, 3); // version
    put(0, 1); // no transform
    put(0, 1); // no colour cache
    put(0, 1); // no meta prefix codes
    for (int code = 0; code < 5; ++code) put(0b0001, 4); // simple, one symbol of 1 bit: 0
    put(0, 8 - used % 8);
    Bytes out;
    putText(out, "RIFF");
    const std::uint32_t chunk = std::uint32_t(bits.size());
    const std::uint32_t riff = 4 + 8 + chunk + (chunk & 1);
    out.insert(out.end(), {std::uint8_t(riff), std::uint8_t(riff >> 8), std::uint8_t(riff >> 16), std::uint8_t(riff >> 24)});
    putText(out, "WEBPVP8L");
    out.insert(out.end(), {std::uint8_t(chunk), std::uint8_t(chunk >> 8), std::uint8_t(chunk >> 16), std::uint8_t(chunk >> 24)});
    out.insert(out.end(), bits.begin(), bits.end());
    if (chunk & 1) out.push_back(0);
    return out;
}

// An interlaced 8-bit grey PNG of w × h, all black: the seven passes' rows
// packed by zlib to a few kilobytes.
Bytes interlacedPngOf(std::uint32_t w, std::uint32_t h) {
    static const int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    std::size_t raw = 0;
    for (int p = 0; p < 7; ++p) {
        const std::size_t cols = w > std::uint32_t(x0[p]) ? (w - x0[p] + dx[p] - 1) / dx[p] : 0;
        const std::size_t rows = h > std::uint32_t(y0[p]) ? (h - y0[p] + dy[p] - 1) / dy[p] : 0;
        if (cols > 0) raw += rows * (cols + 1);
    }
    const QByteArray packed = qCompress(QByteArray(qsizetype(raw), '\0'), 9).mid(4); // without Qt's length
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const Bytes& body) {
        putBig32(out, std::uint32_t(body.size()));
        const std::size_t from = out.size();
        putText(out, type);
        out.insert(out.end(), body.begin(), body.end());
        putBig32(out, crc32Of(out.data() + from, out.size() - from));
    };
    Bytes header;
    putBig32(header, w);
    putBig32(header, h);
    header.insert(header.end(), {8, 0, 0, 0, 1});
    chunk("IHDR", header);
    chunk("IDAT", Bytes(packed.begin(), packed.end()));
    chunk("IEND", {});
    return out;
}

// A one-bit TIFF of w × h, packed by LZW.
Bytes tiffOf(int w, int h) {
    QImage image(w, h, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1);
    if (!writer.write(image)) return {};
    return {bytes.begin(), bytes.end()};
}

// --- HEIC ---

struct Box {
    std::size_t at = 0, body = 0, end = 0;
};

// The first box of `type` among those from `from` to `to`.
std::optional<Box> findBox(const Bytes& b, std::size_t from, std::size_t to, const char* type) {
    for (std::size_t at = from; at + 8 <= to;) {
        const std::size_t size = std::size_t{b[at]} << 24 | std::size_t{b[at + 1]} << 16 | std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (size < 8 || at + size > to) return std::nullopt;
        if (std::memcmp(b.data() + at + 4, type, 4) == 0) return Box{at, at + 8, at + size};
        at += size;
    }
    return std::nullopt;
}

// `heic` with its declared size (the ispe property) replaced: the coded
// stream keeps its own.
Bytes withDeclaredSize(Bytes heic, std::uint32_t w, std::uint32_t h) {
    const auto meta = findBox(heic, 0, heic.size(), "meta");
    if (!meta) return {};
    const auto iprp = findBox(heic, meta->body + 4, meta->end, "iprp");
    const auto ipco = iprp ? findBox(heic, iprp->body, iprp->end, "ipco") : std::nullopt;
    const auto ispe = ipco ? findBox(heic, ipco->body, ipco->end, "ispe") : std::nullopt;
    if (!ispe) return {};
    for (int k = 0; k < 4; ++k) {
        heic[ispe->body + 4 + k] = std::uint8_t(w >> (24 - 8 * k));
        heic[ispe->body + 8 + k] = std::uint8_t(h >> (24 - 8 * k));
    }
    return heic;
}

Bytes box(const char* type, const Bytes& body, int version = -1, std::uint32_t flags = 0) {
    Bytes out;
    putBig32(out, std::uint32_t(body.size() + 8 + (version >= 0 ? 4 : 0)));
    putText(out, type);
    if (version >= 0) putBig32(out, std::uint32_t(version) << 24 | flags);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A HEIC grid of columns × rows tiles, every tile item the one coded `tile`
// (a HEIC of one image) again: each is decoded on its own.
Bytes heicGridOf(const Bytes& tile, int columns, int rows) {
    const auto meta = findBox(tile, 0, tile.size(), "meta");
    const auto mdat = findBox(tile, 0, tile.size(), "mdat");
    if (!meta || !mdat) return {};
    const auto iprp = findBox(tile, meta->body + 4, meta->end, "iprp");
    const auto ipco = iprp ? findBox(tile, iprp->body, iprp->end, "ipco") : std::nullopt;
    const auto hvcC = ipco ? findBox(tile, ipco->body, ipco->end, "hvcC") : std::nullopt;
    const auto ispe = ipco ? findBox(tile, ipco->body, ipco->end, "ispe") : std::nullopt;
    if (!hvcC || !ispe) return {};
    const std::uint32_t side = std::uint32_t(tile[ispe->body + 7]) | std::uint32_t(tile[ispe->body + 6]) << 8;
    const Bytes coded(tile.begin() + std::ptrdiff_t(mdat->body), tile.begin() + std::ptrdiff_t(mdat->end));
    const int tiles = columns * rows;
    const std::uint16_t grid = std::uint16_t(tiles + 1);
    Bytes gridData{0, 0, std::uint8_t(rows - 1), std::uint8_t(columns - 1)};
    putBig16(gridData, std::uint16_t(side * columns));
    putBig16(gridData, std::uint16_t(side * rows));

    Bytes ftypBody;
    putText(ftypBody, "heic");
    putBig32(ftypBody, 0);
    putText(ftypBody, "mif1heic");
    const Bytes ftyp = box("ftyp", ftypBody);
    Bytes hdlr{0, 0, 0, 0};
    putText(hdlr, "pict");
    hdlr.insert(hdlr.end(), 13, 0);
    Bytes pitm;
    putBig16(pitm, grid);
    Bytes iinf;
    putBig16(iinf, grid);
    for (std::uint16_t id = 1; id <= grid; ++id) {
        Bytes infe;
        putBig16(infe, id);
        putBig16(infe, 0);
        putText(infe, id == grid ? "grid" : "hvc1");
        infe.push_back(0);
        const Bytes one = box("infe", infe, 2, id == grid ? 0 : 1);
        iinf.insert(iinf.end(), one.begin(), one.end());
    }
    Bytes dimg;
    putBig16(dimg, grid);
    putBig16(dimg, std::uint16_t(tiles));
    for (std::uint16_t id = 1; id < grid; ++id) putBig16(dimg, id);
    Bytes ipcoBody(tile.begin() + std::ptrdiff_t(hvcC->at), tile.begin() + std::ptrdiff_t(hvcC->end));
    ipcoBody.insert(ipcoBody.end(), tile.begin() + std::ptrdiff_t(ispe->at), tile.begin() + std::ptrdiff_t(ispe->end));
    Bytes gridSize;
    putBig32(gridSize, side * columns);
    putBig32(gridSize, side * rows);
    const Bytes gridIspe = box("ispe", gridSize, 0);
    ipcoBody.insert(ipcoBody.end(), gridIspe.begin(), gridIspe.end());
    Bytes ipma;
    putBig32(ipma, grid);
    for (std::uint16_t id = 1; id <= grid; ++id) {
        putBig16(ipma, id);
        if (id == grid) ipma.insert(ipma.end(), {1, 3});
        else ipma.insert(ipma.end(), {2, 0x81, 2});
    }
    Bytes iprpBody = box("ipco", ipcoBody);
    const Bytes ipmaBox = box("ipma", ipma, 0);
    iprpBody.insert(iprpBody.end(), ipmaBox.begin(), ipmaBox.end());

    // The item locations name file offsets: laid out once to learn where mdat lands.
    auto metaWith = [&](std::uint32_t mdatAt) {
        Bytes iloc{0x44, 0x00};
        putBig16(iloc, grid);
        for (std::uint16_t id = 1; id <= grid; ++id) {
            putBig16(iloc, id);
            putBig16(iloc, 0);
            putBig16(iloc, 1);
            putBig32(iloc, id == grid ? mdatAt + 8 + std::uint32_t(coded.size()) : mdatAt + 8);
            putBig32(iloc, id == grid ? std::uint32_t(gridData.size()) : std::uint32_t(coded.size()));
        }
        Bytes body = box("hdlr", hdlr, 0);
        for (const Bytes& part : {box("pitm", pitm, 0), box("iloc", iloc, 0), box("iinf", iinf, 0),
                                  box("iref", box("dimg", dimg), 0), box("iprp", iprpBody)})
            body.insert(body.end(), part.begin(), part.end());
        return box("meta", body, 0);
    };
    const std::uint32_t mdatAt = std::uint32_t(ftyp.size() + metaWith(0).size());
    Bytes out = ftyp;
    const Bytes metaBox = metaWith(mdatAt);
    out.insert(out.end(), metaBox.begin(), metaBox.end());
    Bytes mdatBody = coded;
    mdatBody.insert(mdatBody.end(), gridData.begin(), gridData.end());
    const Bytes mdatBox = box("mdat", mdatBody);
    out.insert(out.end(), mdatBox.begin(), mdatBox.end());
    return out;
}

// --- PDF ---

// A one-page linearized PDF whose linearization dictionary claims `pages`
// pages; its length /L is the file's own, so a reader trusts the rest.
Bytes linearizedPdfClaiming(std::uint64_t pages) {
    std::string body = "%PDF-1.5\n";
    std::vector<std::size_t> offsets;
    const std::string objects[] = {
        "", // the linearization dictionary, written once the length is known
        "<< /Type /Catalog /Pages 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>",
        "<< /Length 44 >>\nstream\nBT /F1 12 Tf 20 100 Td (linearized) Tj ET\nendstream",
    };
    std::string text;
    // Written again until the length it states is its own.
    for (std::size_t total = 0; total != text.size() || total == 0;) {
        if (!text.empty()) total = text.size();
        text = body;
        offsets.clear();
        for (std::size_t k = 0; k < std::size(objects); ++k) {
            offsets.push_back(text.size());
            const std::string content = k == 0 ? "<< /Linearized 1 /L " + std::to_string(total) + " /H [ 0 0 ] /O 4 /E " +
                                                     std::to_string(total) + " /N " + std::to_string(pages) + " /T 0 >>"
                                               : objects[k];
            text += std::to_string(k + 1) + " 0 obj\n" + content + "\nendobj\n";
        }
        const std::size_t xref = text.size();
        text += "xref\n0 6\n0000000000 65535 f \n";
        for (const std::size_t at : offsets) {
            char line[21];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
            text += line;
        }
        text += "trailer\n<< /Size 6 /Root 2 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    }
    return Bytes(text.begin(), text.end());
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    root = argv[1];
    QCoreApplication app(argc, argv);
    const auto png = PngCodec::encodeGray8(3, 2, std::vector<std::uint8_t>{0, 128, 255, 30, 60, 90});
    put("ico-holding-a-png", icoHolding(*png, 3, 2));
    put("icns", written(shaded(32, 32).convertToFormat(QImage::Format_ARGB32), "icns"));
    put("mng-declaring-5636098x3", mngHolding(*png, 5'636'098, 3));
    const std::string svg = svgOfNestedUse(12);
    put("svg-of-nested-use", std::vector<std::uint8_t>(svg.begin(), svg.end()));
    const auto progressive = progressiveJpeg(shaded(48, 32));
    put("progressive.jpg", progressive);
    put("progressive-of-150-scans.jpg", withRepeatedLastScan(progressive, 140));
    put("progressive-announcing-8192x8192.jpg", withFrameSize(withRepeatedLastScan(progressive, 10), 8192, 8192));
    put("progressive-of-1000-scans-behind-an-empty-comment.jpg", withEmptyComment(withRepeatedLastScan(progressive, 1000)));
    put("empty-comment.jpg", withEmptyComment(progressive));
    put("progressive-chroma-never-scanned.jpg", withOnlyFirstComponentScanned(progressive));
    put("progressive-16384x16384-chroma-never-scanned.jpg",
        withFrameSize(withOnlyFirstComponentScanned(progressive), 16384, 16384));
    // Kept to 2048 a side, so the replays stay short under the sanitizers: the fuzzer grows them.
    put("gif-2048x2048-of-a-few-bytes", gifOf(2048, 2048));
    put("webp-2048x2048-of-no-pixel-bits", webpOf(2048, 2048));
    put("tiff-2048x2048-one-bit-lzw", tiffOf(2048, 2048));
    put("png-2048x2048-interlaced", interlacedPngOf(2048, 2048));
    if (heif_have_encoder_for_format(heif_compression_HEVC)) {
        put("photo.heic", heicOf(200, 90, 40, 40, 24));
        put("heic-declaring-64x64-coding-256x192", withDeclaredSize(heicOf(200, 90, 40, 256, 192), 64, 64));
        put("heic-grid-of-256-tiles-of-32", heicGridOf(heicOf(30, 60, 90, 32, 32), 16, 16));
    }
    // A linearized PDF goes to the chat as a document.
    write(root / "ChatAttachment" / "linearized-pdf-claiming-100m-pages", prefixed(2, linearizedPdfClaiming(100'000'000)));
    return 0;
}
