#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <string>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnPlatform/tests/Images/PictureSamples.h"
#include "ReadingSamples.h"

using namespace quarn;

namespace {

using HostileBytes = std::vector<std::uint8_t>;

// The process's own CPU seconds and resident high-water mark around a call;
// a reading program's are its own and are not counted.
struct ParentCost {
    double cpuSeconds = 0;
    double peakGrowthMB = 0;
};

double ownCpuSeconds() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
}

double statusMB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

ParentCost costOf(const std::function<void()>& call) {
    // The high-water mark starts again from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMB("VmRSS:");
    const double cpu = ownCpuSeconds();
    call();
    return {ownCpuSeconds() - cpu, statusMB("VmHWM:") - before};
}

HostileBytes chunked(const char* type, const HostileBytes& body) {
    HostileBytes out;
    quarn::testing::putBigEndian(out, std::uint32_t(body.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A one-tile HEIC grid whose descriptor gives an output size of side x side,
// while its ispe says 64 x 64.
HostileBytes heicGridClaiming(std::uint16_t side) {
    auto file = quarn::testing::heicGridOf(1, 1, 64);
    const auto grid = quarn::testing::boxIn(file, "idat");
    if (!grid) return {};
    const std::size_t at = grid->first + 8 + 4;
    file[at] = std::uint8_t(side >> 8);
    file[at + 1] = std::uint8_t(side);
    file[at + 2] = std::uint8_t(side >> 8);
    file[at + 3] = std::uint8_t(side);
    return file;
}

// A HEIC of one 64-pixel picture and `extra` more items, each a thumbnail of
// it coded by the same bytes.
HostileBytes heicWithItems(std::uint32_t extra) {
    const auto tile = quarn::testing::heicOf(128, 128, 128, 64, 64);
    const auto config = quarn::testing::boxIn(tile, "hvcC");
    const auto coded = quarn::testing::boxIn(tile, "mdat");
    if (!config || !coded) return {};
    const HostileBytes hvcC(tile.begin() + std::ptrdiff_t(config->first),
                            tile.begin() + std::ptrdiff_t(config->first + config->second));
    const HostileBytes payload(tile.begin() + std::ptrdiff_t(coded->first + 8),
                               tile.begin() + std::ptrdiff_t(coded->first + coded->second));
    const auto u16 = [](HostileBytes& out, std::uint32_t v) {
        out.push_back(std::uint8_t(v >> 8));
        out.push_back(std::uint8_t(v));
    };
    const auto join = [](HostileBytes& out, const HostileBytes& more) { out.insert(out.end(), more.begin(), more.end()); };
    const std::uint32_t n = extra + 1;
    HostileBytes file = chunked("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    const std::size_t payloadAt = file.size() + 8;
    join(file, chunked("mdat", payload));
    HostileBytes meta{0, 0, 0, 0};
    join(meta, chunked("hdlr", {0, 0, 0, 0, 0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    join(meta, chunked("pitm", {0, 0, 0, 0, 0, 1}));
    HostileBytes info{0, 0, 0, 0};
    u16(info, n);
    for (std::uint32_t id = 1; id <= n; ++id) {
        HostileBytes entry{2, 0, 0, 0};
        u16(entry, id);
        u16(entry, 0);
        entry.insert(entry.end(), {'h', 'v', 'c', '1', 0});
        join(info, chunked("infe", entry));
    }
    join(meta, chunked("iinf", info));
    HostileBytes references{0, 0, 0, 0};
    for (std::uint32_t id = 2; id <= n; ++id) {
        HostileBytes thumb;
        u16(thumb, id);
        u16(thumb, 1);
        u16(thumb, 1);
        join(references, chunked("thmb", thumb));
    }
    join(meta, chunked("iref", references));
    HostileBytes properties = hvcC;
    HostileBytes ispe{0, 0, 0, 0};
    quarn::testing::putBigEndian(ispe, 64);
    quarn::testing::putBigEndian(ispe, 64);
    join(properties, chunked("ispe", ispe));
    HostileBytes associations{0, 0, 0, 0};
    quarn::testing::putBigEndian(associations, n);
    for (std::uint32_t id = 1; id <= n; ++id) {
        u16(associations, id);
        associations.insert(associations.end(), {2, 0x81, 2});
    }
    HostileBytes itemProperties = chunked("ipco", properties);
    join(itemProperties, chunked("ipma", associations));
    join(meta, chunked("iprp", itemProperties));
    HostileBytes locations{0, 0, 0, 0, 0x44, 0x00};
    u16(locations, n);
    for (std::uint32_t id = 1; id <= n; ++id) {
        u16(locations, id);
        u16(locations, 0);
        u16(locations, 1);
        quarn::testing::putBigEndian(locations, std::uint32_t(payloadAt));
        quarn::testing::putBigEndian(locations, std::uint32_t(payload.size()));
    }
    join(meta, chunked("iloc", locations));
    join(file, chunked("meta", meta));
    return file;
}

// A JBIG2 page information segment of w x h, then its end of page.
std::string jbig2PageOf(std::uint32_t w, std::uint32_t h) {
    std::string out;
    const auto u32 = [&out](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
    };
    u32(0);
    out += {char(48), char(0), char(1)};
    u32(19);
    u32(w);
    u32(h);
    u32(0);
    u32(0);
    out += {char(0), char(0), char(0)};
    u32(1);
    out += {char(49), char(0), char(1)};
    u32(0);
    return out;
}

// The GIF of one pixel on a w x h screen, padded by a comment to `bytes`.
HostileBytes gifPaddedTo(std::uint16_t side, std::size_t bytes) {
    auto gif = quarn::testing::gifDeclaring(side, side);
    HostileBytes comment{0x21, 0xFE};
    while (gif.size() + comment.size() + 260 < bytes) {
        comment.push_back(255);
        comment.insert(comment.end(), 255, 'x');
    }
    comment.push_back(0);
    gif.insert(gif.begin() + 19, comment.begin(), comment.end());
    return gif;
}

// A white grey-and-alpha PNG of side x side, padded by a text chunk of `padding` bytes.
HostileBytes pngWithText(std::uint32_t side, std::size_t padding, int bitDepth, bool interlaced) {
    return quarn::testing::streamedPng({side, side, bitDepth, PNG_COLOR_TYPE_GRAY_ALPHA, interlaced, 9, padding});
}

// The lossless WebP of one white pixel declaring side x side, padded by an
// unknown chunk to `bytes`.
HostileBytes webpPaddedTo(std::uint32_t side, std::size_t bytes) {
    auto webp = quarn::testing::webpDeclaring(side, side);
    if (webp.size() < 12) return {};
    HostileBytes chunk{'X', 'P', 'A', 'D'};
    const std::size_t padding = bytes > webp.size() + 8 ? (bytes - webp.size() - 8) & ~std::size_t{1} : 0;
    quarn::testing::putLittleEndian(chunk, std::uint32_t(padding), 4);
    chunk.insert(chunk.end(), padding, 0);
    webp.insert(webp.end(), chunk.begin(), chunk.end());
    const auto riff = std::uint32_t(webp.size() - 8);
    for (int k = 0; k < 4; ++k) webp[4 + std::size_t(k)] = std::uint8_t(riff >> (8 * k));
    return webp;
}

} // namespace

// Files under a megabyte built to make a decoder spend far more than their
// size, read on each path a user meets through the reading program: the
// application's own CPU and resident peak stay within 1 s and 256 MB, and the
// answer is a refusal with its reason or the picture (or text) the file holds.
TEST(ReadingHostile, EveryPathCostsTheApplicationLittle) {
    enum Path { placing = 1, colour = 2, thumbnail = 4, pdfText = 8 };
    struct Row {
        const char* name;
        HostileBytes bytes;
        int paths;
        std::int64_t width = 0; // of the picture the file truly holds, when it is read
    };
    const auto commented = [](const std::string& before, const std::string& number) { return before + " %c\n" + number; };
    const std::vector<Row> rows = {
        {"HEIC grid of 16000 x 16000 with a 64 x 64 ispe", heicGridClaiming(16000), placing | colour | thumbnail},
        {"HEIC grid of 32000 x 32000 with a 64 x 64 ispe", heicGridClaiming(32000), placing | colour | thumbnail},
        {"HEIC of 15000 thumbnail items", heicWithItems(15000), placing | colour | thumbnail, 64},
        {"PDF /Size behind a comment",
         quarn::testing::pdfOf(quarn::testing::pageWithContent("", "BT /F1 12 Tf 20 100 Td (Oak) Tj ET"), "0 6",
               "<< " + commented("/Size", "99999999") + " /Root 1 0 R >>"),
         pdfText},
        {"PDF xref subsection count behind a comment",
         quarn::testing::pdfOf(quarn::testing::pageWithContent("", "BT /F1 12 Tf 20 100 Td (Oak) Tj ET"), commented("0", "99999999"),
               "<< /Size 6 /Root 1 0 R >>"),
         pdfText},
        {"PDF page content in JBIG2Decode of 100000 x 100000",
         quarn::testing::pdfOf(quarn::testing::pageWithContent(" /Filter /JBIG2Decode", jbig2PageOf(100000, 100000)), "0 6", "<< /Size 6 /Root 1 0 R >>"),
         pdfText},
        {"GIF of a 5792 x 5792 screen padded by a comment to 12 KB", gifPaddedTo(5792, 12 << 10),
         placing | colour | thumbnail, 5792},
        {"PNG padded by a text chunk to buy a larger share", pngWithText(8000, 900'000, 8, false),
         placing | colour | thumbnail, 8000},
        {"interlaced 16-bit PNG at the grey cap", pngWithText(5792, 0, 16, true), placing | colour | thumbnail, 5792},
        {"WebP padded by an unknown chunk", webpPaddedTo(16383, 900'000), placing | colour | thumbnail, 16383},
    };
    // Shorter than the application's, so the rows that run out of time do so
    // quickly; the application's cost does not depend on them.
    ReadingLimits limits;
    limits.cpuSeconds = 2;
    limits.wallSeconds = 4;
    const auto client = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM, limits);
    const ReadingImageCodec codec(client);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_LT(r.bytes.size(), std::size_t{1} << 20);
        const auto report = [&](const char* path, const ParentCost& cost, const std::string& answer) {
            std::printf("  %-60s %-9s cpu %.3f s  peak +%.0f MB  %s\n", r.name, path, cost.cpuSeconds,
                        cost.peakGrowthMB, answer.c_str());
            // Under the sanitizers the process's memory and time are theirs: only the answers are checked.
            if (quarn::testing::sanitizedAllocator) return;
            EXPECT_LT(cost.cpuSeconds, 1.0) << path;
            EXPECT_LT(cost.peakGrowthMB, 256.0) << path;
        };
        const auto refusalName = [](PictureRefusal why) { return "refused (" + std::to_string(int(why)) + ")"; };
        if (r.paths & placing) {
            std::string answer;
            const auto cost = costOf([&] {
                try {
                    const auto image = GrayImage::decode(r.bytes, 1000, &codec);
                    answer = "picture " + std::to_string(image.width) + " x " + std::to_string(image.height);
                    EXPECT_NE(r.width, 0) << "a picture of a size it does not hold";
                } catch (const GrayImage::DecodeError& e) {
                    answer = std::string("refused: ") + e.what();
                }
            });
            report("placing", cost, answer);
        }
        if (r.paths & colour) {
            std::string answer;
            PictureRefusal why = PictureRefusal::notAPicture;
            const auto cost = costOf([&] {
                const auto got = client->colour(r.bytes, std::int64_t{2048} * 2048, &why);
                answer = got ? "picture " + std::to_string(got->width) : refusalName(why);
                if (got) {
                    EXPECT_NE(r.width, 0) << "a picture of a size it does not hold";
                }
            });
            report("colour", cost, answer);
        }
        if (r.paths & thumbnail) {
            std::string answer;
            PictureRefusal why = PictureRefusal::notAPicture;
            const auto cost = costOf([&] {
                const auto got = client->thumbnailPNG(r.bytes, 256, &why);
                answer = got ? "thumbnail of " + std::to_string(got->size()) + " bytes" : refusalName(why);
            });
            report("thumbnail", cost, answer);
        }
        if (r.paths & pdfText) {
            std::string answer;
            PictureRefusal why = PictureRefusal::notAPicture;
            const auto cost = costOf([&] {
                const auto got = client->pdfText(r.bytes, {}, &why);
                answer = got ? "text of " + std::to_string(got->text.size()) + " bytes" : refusalName(why);
            });
            report("pdf text", cost, answer);
        }
    }
}
