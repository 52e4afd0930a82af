// Writes the picture seeds that need Qt's writers or libheif's encoder into the
// corpora of the targets that read brought pictures (fuzz/corpus/QtPicture/,
// Thumbnail/, PastedPictures/ and ChatAttachment/): containers Qt would read by content,
// JPEGs of many scans or unscanned components, HEIC photos whose streams code
// more than they declare or grids of many tiles, tiny files declaring huge
// pictures, and a linearized PDF declaring millions of pages.
// Run after a build with tests: build/release/fuzz/FuzzPictureSeeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QBuffer>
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

void write(const char* target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(root / target);
    std::ofstream(root / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The chat target takes its name from the first byte: 0 a PNG name (any
// picture), 1 a HEIC name, 2 a PDF name.
enum class ChatName : std::uint8_t { picture = 0, heic = 1, pdf = 2 };

// The pasted-picture target's first byte names the offered type, in its table's order.
std::uint8_t pastedType(const std::vector<std::uint8_t>& bytes) {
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

std::vector<std::uint8_t> prefixed(std::uint8_t first, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out{first};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Every picture goes to each picture target; a PDF only to the chat.
void put(const std::string& name, const std::vector<std::uint8_t>& bytes, bool pdf = false) {
    if (bytes.empty()) {
        std::fprintf(stderr, "no bytes for %s\n", name.c_str());
        return;
    }
    if (pdf) {
        write("ChatAttachment", name, prefixed(std::uint8_t(ChatName::pdf), bytes));
        return;
    }
    for (const char* target : {"QtPicture", "Thumbnail"}) write(target, name, bytes);
    write("PastedPictures", name, prefixed(pastedType(bytes), bytes));
    const bool heic = sniffPicture(bytes) == PictureFormat::heif;
    write("ChatAttachment", name, prefixed(std::uint8_t(heic ? ChatName::heic : ChatName::picture), bytes));
}

// A linearized PDF of one page whose first object declares `pages` pages.
std::vector<std::uint8_t> linearizedDeclaring(long long pages) {
    std::string file = "%PDF-1.5\n9 0 obj\n<< /Linearized 1 /L 0000000000 /N " + std::to_string(pages) + " >>\nendobj\n";
    std::vector<std::size_t> at;
    for (const std::string body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}) {
        at.push_back(file.size());
        file += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t table = file.size();
    file += "xref\n0 4\n0000000000 65535 f \n";
    for (const auto o : at) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        file += entry;
    }
    file += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    const std::string length = std::to_string(file.size());
    file.replace(file.find("/L 0000000000") + 13 - length.size(), length.size(), length);
    return {file.begin(), file.end()};
}

std::vector<std::uint8_t> written(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, format).write(image)) return {};
    return {bytes.begin(), bytes.end()};
}

// A blank one-bit TIFF of w × h, packed by LZW: a few bytes a row.
std::vector<std::uint8_t> lzwTiffOf(int w, int h) {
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
    if (heif_have_encoder_for_format(heif_compression_HEVC)) put("photo.heic", heicOf(200, 90, 40, 40, 24));
    // Bytes a marker walk once stopped at, and frames whose unscanned
    // components libjpeg still holds.
    put("comment-of-length-0-before-1000-scans.jpg",
        withSegmentBeforeScan(withFrameSize(withRepeatedLastScan(progressive, 1000), 2048, 2048), {0xFF, 0xFE, 0, 0}, 0));
    put("comment-of-length-0.jpg", withSegmentBeforeScan(progressive, {0xFF, 0xFE, 0, 0}, 0));
    put("reserved-marker-between-scans.jpg", withSegmentBeforeScan(progressive, {0xFF, 0xF0, 0, 4, 0, 0}, 2));
    put("progressive-16384x16384-chroma-never-scanned.jpg",
        handMadeJpeg(16384, 16384, {0x22, 0x11, 0x11}, true, {{1}}, 4096));
    put("progressive-cmyk-one-component-scanned.jpg", handMadeJpeg(8192, 8192, {0x11, 0x11, 0x11, 0x11}, true, {{1}}));
    put("sequential-luma-scanned-alone-first.jpg", handMadeJpeg(8192, 8192, {0x11, 0x11, 0x11}, false, {{1}, {2, 3}}));
    // Tiny files declaring huge pictures.
    put("gif-declaring-5792x5792.gif", gifDeclaring(5792, 5792));
    put("gif-screen-of-5792x5792-around-one-pixel.gif", gifOfScreen(5792, 5792));
    put("webp-declaring-5792x5792.webp", webpDeclaring(5792, 5792));
    put("one-bit-lzw-tiff-of-5792x5792.tiff", lzwTiffOf(5792, 5792));
    put("interlaced-png-declaring-5792x5792.png", interlacedPngDeclaring(5792, 5792, 1000));
    put("linearized-declaring-100000000-pages.pdf", linearizedDeclaring(100'000'000), true);
    if (heif_have_encoder_for_format(heif_compression_HEVC)) {
        put("heic-declaring-64x64-coding-4096x4096.heic", withDeclaredSize(heicOf(90, 90, 90, 4096, 4096), 64, 64));
        put("heic-grid-of-2048-tiles.heic", heicGridOf(32, 64, 64));
    }
    return 0;
}
