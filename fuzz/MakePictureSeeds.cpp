// Writes the picture seeds that need Qt's writers or libheif's encoder into
// fuzz/corpus/QtPicture/ and fuzz/corpus/Thumbnail/: containers Qt would read
// by content, progressive JPEGs of many scans and HEIC photos.
// Run after a build with tests: build/release/fuzz/FuzzPictureSeeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include "PictureSamples.h"
#include "QuarnCore/Platform/PngCodec.h"

namespace fs = std::filesystem;
using namespace quarn;
using namespace quarn::testing;

namespace {

fs::path root;

void put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        std::fprintf(stderr, "no bytes for %s\n", name.c_str());
        return;
    }
    for (const char* target : {"QtPicture", "Thumbnail"}) {
        fs::create_directories(root / target);
        std::ofstream(root / target / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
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
    return 0;
}
