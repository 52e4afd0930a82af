// What each door's reads cost through the reading program, as the
// application reads them: a folder of 200 photos' thumbnails (256 a side),
// a photo attached to the chat (its header, its whole read, its thumbnail) and
// a 16-megapixel photo placed (kept at 3000). A client is made as the
// application makes it, with its spare started ahead; each door is read five
// times in turn with the others, by a fresh client each time, and the wall
// time of each is printed as min and median. The program is the one built
// beside this, or the one named first on the command line, so that a build of
// another version of the client reads the same doors in turns with this one.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnUI/assistant/ChatAttachmentLoader.h"
#include "Turns.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes jpegOf(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb((x / 16 + (x * y + seed) % 7) % 256, (y / 16 + (x ^ y) % 5 + seed) % 256, ((x + y) / 32) % 256);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return Bytes(out.begin(), out.end());
}

} // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : QUARN_READER_PROGRAM;
    // 20 photos of a camera's 1600 x 1200, ten times over: 200 files.
    std::vector<Bytes> folder;
    for (int k = 0; k < 20; ++k) folder.push_back(jpegOf(1600, 1200, k));
    const Bytes attached = jpegOf(4000, 3000, 99);
    const Bytes placed = jpegOf(4096, 4096, 7);

    struct Door {
        const char* name;
        std::function<bool(const std::shared_ptr<const quarn::ReadingClient>&)> read;
        std::vector<double> ms;
    };
    std::vector<Door> doors = {
        {"200 thumbnails of a folder",
         [&](const auto& client) {
             for (int i = 0; i < 200; ++i)
                 if (!client->thumbnailPNG(folder[std::size_t(i % 20)], 256)) return false;
             return true;
         },
         {}},
        {"a 12 MP photo attached to the chat",
         [&](const auto&) {
             const auto load = quarn::ChatAttachmentLoader::image(attached, "photo.jpg");
             return std::holds_alternative<quarn::ChatAttachment>(load);
         },
         {}},
        {"a 16 MP photo placed",
         [&](const auto& client) {
             const quarn::ReadingImageCodec codec(client);
             return quarn::GrayImage::decode(placed, 3000, &codec).width == 3000;
         },
         {}},
    };
    constexpr int runs = 5;
    for (int run = 0; run < runs; ++run)
        for (auto& door : doors) {
            const auto client = quarn::installReadingProgram(program);
            client->keepSpare();
            if (!client->awaitSpare(std::chrono::seconds(20))) std::fprintf(stderr, "no spare\n");
            const auto start = std::chrono::steady_clock::now();
            if (!door.read(client)) std::fprintf(stderr, "%s: a read failed\n", door.name);
            door.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            quarn::ReadingClient::install(nullptr);
        }
    for (const auto& door : doors) {
        const auto [min, median] = quarn::bench::minAndMedian(door.ms);
        std::printf("%-36s min %8.1f ms  median %8.1f ms\n", door.name, min, median);
    }
    return 0;
}
