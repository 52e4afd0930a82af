#include "FuzzTarget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Reading/ReadingClient.h"

// What the application does with a reading program's answers when the
// program is taken over by its input (HostileReader.cpp acts the input out):
// sizes, layouts, signatures, early size hints, cut and oversized answers,
// and a program that ends mid-answer. Whatever it says, a read ends within
// the wall time with a value that holds to what was asked, or with nothing.
// The first byte picks the read and its size, the next nine the header the
// application sniffs for the room it makes ahead; the rest is the script.
namespace {

using namespace quarn;

constexpr std::size_t scriptStart = 32;

const ReadingClient& client() {
    static const auto made = [] {
        ReadingLimits limits;
        // Room for answers past every cap asked for below, yet bounded.
        limits.memoryBytes = std::int64_t{256} << 20;
        // A program that answers nothing is waited for no longer than this.
        limits.wallSeconds = 0.25;
        return std::make_unique<const ReadingClient>(QUARN_HOSTILE_READER, limits);
    }();
    return *made;
}

[[noreturn]] void fault() { __builtin_trap(); }

void bigEndian(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t pick = data[0];
    static constexpr std::int64_t pixelCaps[] = {1, 100, 96 * 96, std::int64_t{1} << 20, std::int64_t{1} << 24};
    static constexpr int sides[] = {1, 96, 97, 2048};
    const std::int64_t maxPixels = pixelCaps[(pick >> 3) % std::size(pixelCaps)];
    const int maxSide = sides[(pick >> 3) % std::size(sides)];

    // The sent bytes: a PNG's header of the sides the input tells, or none, then the script.
    std::vector<std::uint8_t> sent(scriptStart, 0);
    if (size > 1 && data[1] & 1) {
        static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        std::memcpy(sent.data(), signature, sizeof signature);
        std::uint32_t w = 0, h = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            w = w << 8 | (2 + i < size ? data[2 + i] : 0);
            h = h << 8 | (6 + i < size ? data[6 + i] : 0);
        }
        bigEndian(sent.data() + 16, w);
        bigEndian(sent.data() + 20, h);
    }
    if (size > 10) sent.insert(sent.end(), data + 10, data + size);

    const ReadingClient& reader = client();
    switch (pick % 6) {
    case 0:
        if (const auto grey = reader.grey(sent, maxPixels)) {
            const std::size_t pixels = grey->grey.size();
            if (grey->width <= 0 || grey->height <= 0 || grey->width * grey->height > maxPixels ||
                pixels != std::size_t(grey->width * grey->height) || (!grey->alpha.empty() && grey->alpha.size() != pixels))
                fault();
        }
        break;
    case 1: {
        // Rows as the placing paths take them, the sink giving up part way when the input says.
        std::int64_t width = -1, height = -1, rows = 0;
        const std::int64_t giveUpAt = pick & 0x80 ? 1 : -1;
        GrayRowSink sink;
        sink.begin = [&](std::int64_t w, std::int64_t h, bool) {
            if (width != -1 || w <= 0 || h <= 0 || w > maxPixels / h) fault();
            width = w;
            height = h;
            return true;
        };
        sink.row = [&](std::int64_t y, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha) {
            if (y != rows || y >= height || std::int64_t(grey.size()) != width ||
                (!alpha.empty() && alpha.size() != grey.size()))
                fault();
            ++rows;
            return rows != giveUpAt;
        };
        const bool read = reader.greyRows(sent, maxPixels, sink);
        if (read && rows != height) fault();
        break;
    }
    case 2:
        if (const auto colour = reader.colour(sent, maxPixels))
            if (colour->width <= 0 || colour->height <= 0 || colour->width * colour->height > maxPixels ||
                colour->rgba.size() != std::size_t(colour->width * colour->height * 4))
                fault();
        break;
    case 3:
        if (const auto png = reader.thumbnailPNG(sent, maxSide))
            if (png->size() < 8 || (*png)[1] != 'P' || png->size() > std::size_t(maxSide) * maxSide * 5 + 4096) fault();
        break;
    case 4: {
        pdfText::Limits limits;
        limits.maxTextBytes = 4096;
        if (const auto text = reader.pdfText(sent, limits))
            if (text->text.size() > limits.maxTextBytes * 2 + 65536) fault();
        break;
    }
    case 5:
        if (const auto picture = reader.upright(sent, maxSide)) {
            const DecodedColor& colour = picture->colour;
            if (colour.width <= 0 || colour.height <= 0 || std::max(colour.width, colour.height) > maxSide ||
                colour.width * colour.height > qtpictures::maxLoadedPixels ||
                colour.rgba.size() != std::size_t(colour.width * colour.height * 4))
                fault();
        }
        break;
    }
    return 0;
}
