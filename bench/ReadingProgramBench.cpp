// What reading an outside picture in the reading program costs over decoding
// it in process: a 16-megapixel JPEG and PNG handed back in colour and in
// grey, by a program started for the picture, by the spare started ahead of
// it (the application's first picture) and by one already running. Runs take
// turns, five of each; prints min and median.
#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Reading/ReadingClient.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(90);
    writer.write(image);
    return Bytes(out.begin(), out.end());
}

// A photo-like 4096 x 4096 picture: smooth shading with fine texture.
QImage photo() {
    QImage image(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x / 16 + (x * y) % 7) % 256, (y / 16 + (x ^ y) % 5) % 256, ((x + y) / 32) % 256);
    }
    return image;
}

double secondsOf(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) std::fprintf(stderr, "a run failed\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    std::vector<double> runs;
    double min() const { return *std::min_element(runs.begin(), runs.end()); }
    double median() const {
        auto sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

} // namespace

int main() {
    using namespace quarn;
    const QImage picture = photo();
    const std::vector<std::pair<const char*, Bytes>> files = {{"JPEG", encoded(picture, "jpeg")},
                                                              {"PNG", encoded(picture, "png")}};
    constexpr std::int64_t pixels = std::int64_t{4096} * 4096;
    constexpr int turns = 5;
    const QtImageCodec inProcess;
    const auto warm = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM);
    std::printf("%-12s %-8s %28s %28s %28s %28s\n", "picture", "path", "in process min/median ms",
                "started program min/median", "spare program min/median", "running program min/median");
    for (const auto& [name, bytes] : files) {
        for (const bool colour : {true, false}) {
            const auto decode = [&, bytes = std::cref(bytes)](const ImageCodec& codec) {
                return colour ? codec.decodeColor(bytes.get(), pixels).has_value()
                              : codec.decode(bytes.get(), pixels).has_value();
            };
            Figures here, started, spare, running;
            const ReadingImageCodec warmCodec(warm);
            decode(warmCodec); // the running program has read one picture before
            for (int turn = 0; turn < turns; ++turn) {
                here.runs.push_back(secondsOf([&] { return decode(inProcess); }));
                // The program is started within the run; it is ended (and the kernel
                // frees its memory) after it, as the user does not wait for that.
                std::shared_ptr<ReadingClient> fresh;
                started.runs.push_back(secondsOf([&] {
                    fresh = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM);
                    return decode(ReadingImageCodec(fresh));
                }));
                fresh.reset();
                // The spare is started ahead, out of the run, as the application does at launch.
                const auto kept = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM);
                kept->keepSpare();
                if (!kept->awaitSpare(std::chrono::seconds(10))) std::fprintf(stderr, "no spare\n");
                spare.runs.push_back(secondsOf([&] { return decode(ReadingImageCodec(kept)); }));
                running.runs.push_back(secondsOf([&] { return decode(warmCodec); }));
            }
            std::printf("%-12s %-8s %13.1f / %-12.1f %13.1f / %-12.1f %13.1f / %-12.1f %13.1f / %-12.1f\n", name,
                        colour ? "colour" : "grey", here.min() * 1e3, here.median() * 1e3, started.min() * 1e3,
                        started.median() * 1e3, spare.min() * 1e3, spare.median() * 1e3, running.min() * 1e3,
                        running.median() * 1e3);
            std::printf("%-12s %-8s started: +%.1f ms (ratio %.2f), spare: +%.1f ms (ratio %.2f), running: +%.1f ms "
                        "(ratio %.2f), medians\n",
                        "", "", (started.median() - here.median()) * 1e3, started.median() / here.median(),
                        (spare.median() - here.median()) * 1e3, spare.median() / here.median(),
                        (running.median() - here.median()) * 1e3, running.median() / here.median());
        }
    }
    // What starting a program costs alone: the first picture of 16 x 16 pixels.
    const Bytes tiny = encoded(picture.copy(0, 0, 16, 16), "png");
    Figures first, ahead, again;
    const ReadingImageCodec warmCodec(warm);
    for (int turn = 0; turn < turns; ++turn) {
        first.runs.push_back(secondsOf([&] {
            return ReadingImageCodec(std::make_shared<ReadingClient>(QUARN_READER_PROGRAM)).decodeColor(tiny, 256).has_value();
        }));
        const auto kept = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM);
        kept->keepSpare();
        kept->awaitSpare(std::chrono::seconds(10));
        ahead.runs.push_back(secondsOf([&] { return ReadingImageCodec(kept).decodeColor(tiny, 256).has_value(); }));
        again.runs.push_back(secondsOf([&] { return warmCodec.decodeColor(tiny, 256).has_value(); }));
    }
    std::printf("16 x 16 PNG colour: started program %.1f / %.1f ms, spare program %.1f / %.1f ms, running program "
                "%.1f / %.1f ms (min / median)\n",
                first.min() * 1e3, first.median() * 1e3, ahead.min() * 1e3, ahead.median() * 1e3, again.min() * 1e3,
                again.median() * 1e3);
    return 0;
}
