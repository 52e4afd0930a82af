#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "QuarnPlatform/Pdf/PdfText.h"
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

ParentCost costOf(const std::function<void()>& call) {
    // The high-water mark starts again from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = quarn::testing::statusMegabytes("VmRSS:");
    const double cpu = ownCpuSeconds();
    call();
    return {ownCpuSeconds() - cpu, quarn::testing::statusMegabytes("VmHWM:") - before};
}

// What the same call costs read here, as the application read before the
// reading program: in a child of this process held to 10 CPU seconds and
// 4 GB, so the old costs show without hanging the test.
struct ChildCost {
    ParentCost cost;
    bool ended = false; // by its limits
};

ChildCost inProcessCostOf(const std::function<void()>& call) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const rlimit cpu{10, 10}, memory{rlim_t{4} << 30, rlim_t{4} << 30};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_AS, &memory);
        const ParentCost cost = costOf(call);
        const bool written = ::write(channel[1], &cost, sizeof cost) == ssize_t(sizeof cost);
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    ChildCost out;
    const bool read = child > 0 && ::read(channel[0], &out.cost, sizeof out.cost) == ssize_t(sizeof out.cost);
    ::close(channel[0]);
    int status = 0;
    rusage used{};
    if (child > 0) ::wait4(child, &status, 0, &used);
    if (!read) {
        out.ended = true;
        out.cost.cpuSeconds = double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                              double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
        out.cost.peakGrowthMB = double(used.ru_maxrss) / 1024.0;
    }
    return out;
}

HostileBytes chunked(const char* type, const HostileBytes& body) {
    HostileBytes out;
    quarn::testing::putBigEndian(out, std::uint32_t(body.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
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

// The start of a baseline grey JPEG of w x h with no coded data.
std::string jpegDeclaring(std::uint16_t w, std::uint16_t h) {
    std::string out = "\xff\xd8\xff\xdb";
    out += {char(0), char(0x43), char(0)};
    out.append(64, char(1));
    out += "\xff\xc0";
    out += {char(0), char(11), char(8), char(h >> 8), char(h), char(w >> 8), char(w), char(1), char(1), char(0x11), char(0)};
    // One code in each Huffman table.
    for (const char table : {char(0x00), char(0x10)}) {
        out += "\xff\xc4";
        out += {char(0), char(20), table, char(1)};
        out.append(16, char(0));
    }
    out += "\xff\xda";
    out += {char(0), char(8), char(1), char(1), char(0), char(0), char(0x3f), char(0)};
    out.append(64, char(0));
    return out + "\xff\xd9";
}

// A JPEG 2000 codestream's main header for one grey component of side x side.
std::string jpxDeclaring(std::uint32_t side) {
    std::string out = "\xff\x4f\xff\x51";
    const auto u16 = [&out](std::uint32_t v) { out += {char(v >> 8), char(v)}; };
    const auto u32 = [&u16](std::uint32_t v) {
        u16(v >> 16);
        u16(v & 0xffff);
    };
    // Its size, the image's and tile's extents and offsets, one component.
    u16(41);
    u16(0);
    for (const std::uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u}) u32(v);
    u16(1);
    out += {char(7), char(1), char(1)};
    out += "\xff\x52";
    u16(12);
    out += {char(0), char(0), char(0), char(1), char(0), char(5), char(4), char(4), char(0), char(0)};
    out += "\xff\x5c";
    u16(4);
    out += {char(0x40), char(0)};
    out += "\xff\x90";
    u16(10);
    u16(0);
    u32(0);
    out += {char(0), char(1)};
    out += "\xff\x93";
    out.append(64, char(0));
    return out + "\xff\xd9";
}

// A page that draws a form whose own stream has the filter `filter` and holds
// `coded`, then writes a word.
std::vector<std::string> pageDrawingForm(const std::string& filter, const std::string& coded) {
    auto objects = quarn::testing::pageWithContent("", "/Fm0 Do BT /F1 12 Tf 20 100 Td (Oak) Tj ET");
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
                 "/XObject << /Fm0 6 0 R >> >> >>";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter " + filter + " /Length " +
                      std::to_string(coded.size()) + " >>\nstream\n" + coded + "\nendstream");
    return objects;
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
// A HEIC of more items than libheif reads within the program's time is
// refused from its header, for that reason, on the paths that read HEIC; one
// of many items still reads.
TEST(ReadingHostile, AHeicOfMoreItemsThanCanBeReadIsRefusedForThem) {
    const auto client = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM);
    const HostileBytes many = heicWithItems(15000);
    ASSERT_FALSE(many.empty());
    const auto colour = client->colour(many, std::int64_t{2048} * 2048);
    ASSERT_FALSE(colour);
    EXPECT_EQ(int(colour.refusal()), int(PictureRefusal::tooManyItems));
    try {
        (void)GrayImage::decode(many, 3000, std::make_shared<ReadingImageCodec>(client).get());
        ADD_FAILURE() << "read";
    } catch (const GrayImage::DecodeError& e) {
        EXPECT_EQ(int(e.reason()), int(PictureRefusal::tooManyItems));
        EXPECT_EQ(std::string(e.what()),
                  "This HEIC picture is made of more pieces than Tavren reads in the time it gives one picture.");
    }
    const auto fewer = client->colour(heicWithItems(1500), std::int64_t{2048} * 2048);
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->width, 64);
}

TEST(ReadingHostile, EveryPathCostsTheApplicationLittle) {
    enum Path { placing = 1, colour = 2, thumbnail = 4, pdfText = 8 };
    struct Row {
        const char* name;
        HostileBytes bytes;
        int paths;
        std::int64_t width = 0; // of the picture the file truly holds, when it is read
    };
    const auto commented = [](const std::string& before, const std::string& number) { return before + " %c\n" + number; };
    const std::string oak = "BT /F1 12 Tf 20 100 Td (Oak) Tj ET";
    const auto oakPage = quarn::testing::pageWithContent("", oak);
    const auto classic = [](const std::vector<std::string>& objects) {
        return quarn::testing::pdfOf(objects, "0 " + std::to_string(objects.size() + 1),
                                     "<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>");
    };
    auto countedPage = oakPage;
    countedPage[1] = "<< /Type /Pages /Kids [3 0 R] /Count" + commented("", "33000000") + " >>";
    // An object stream holding one empty dictionary, its numbers given whole.
    const auto withObjectStream = [&](const std::string& numbers) {
        auto objects = oakPage;
        objects.push_back("<< /Type /ObjStm " + numbers + " /Length 9 >>\nstream\n6 0 << >>\nendstream");
        return classic(objects);
    };
    auto longPage = oakPage;
    longPage[3] = "<< /Length" + commented("", "2000000000") + " >>\nstream\n" + oak + "\nendstream";
    const std::string noEntries;
    std::string pairs = "/Index [";
    for (int k = 0; k < 90'000; ++k) pairs += "0 1000000 ";
    pairs += "]";
    const auto content = [&](const std::string& filter, const std::string& coded) {
        return classic(quarn::testing::pageWithContent(" /Filter " + filter, coded));
    };
    const std::vector<Row> rows = {
        {"HEIC grid of 16000 x 16000 with a 64 x 64 ispe", quarn::testing::heicGridClaiming(16000), placing | colour | thumbnail},
        {"HEIC grid of 32000 x 32000 with a 64 x 64 ispe", quarn::testing::heicGridClaiming(32000), placing | colour | thumbnail},
        {"HEIC of 15000 thumbnail items", heicWithItems(15000), placing | colour | thumbnail, 64},
        {"PDF /Size behind a comment",
         quarn::testing::pdfOf(quarn::testing::pageWithContent("", "BT /F1 12 Tf 20 100 Td (Oak) Tj ET"), "0 6",
               "<< " + commented("/Size", "33000000") + " /Root 1 0 R >>"),
         pdfText},
        {"PDF xref subsection count behind a comment",
         quarn::testing::pdfOf(quarn::testing::pageWithContent("", "BT /F1 12 Tf 20 100 Td (Oak) Tj ET"), commented("0", "33000000"),
               "<< /Size 6 /Root 1 0 R >>"),
         pdfText},
        {"PDF page tree /Count behind a comment", classic(countedPage), pdfText},
        {"PDF xref stream /Size behind a comment", quarn::testing::pdfWithXrefStream(oakPage, commented("/Size", "33000000")), pdfText},
        {"PDF /W of no bytes behind a comment, 90000 /Index pairs",
         quarn::testing::pdfWithXrefStream(oakPage, commented("/W [0", "0 0] ") + pairs, "", &noEntries), pdfText},
        {"PDF object stream /N behind a comment", withObjectStream("/N" + commented("", "33000000") + " /First 4"), pdfText},
        {"PDF object stream /First far past its end", withObjectStream("/N 1 /First 2000000000"), pdfText},
        {"PDF content /Length behind a comment, far past the file", classic(longPage), pdfText},
        {"PDF /Index count behind a comment", quarn::testing::pdfWithXrefStream(oakPage, "/Index [0" + commented("", "33000000]")), pdfText},
        {"PDF /Index second pair behind a comment",
         quarn::testing::pdfWithXrefStream(oakPage, "/Index [0 7" + commented("", "33000000 1]")), pdfText},
        {"PDF /Index of 90000 pairs of a million entries of no bytes",
         quarn::testing::pdfWithXrefStream(oakPage, pairs, "0 0 0", &noEntries), pdfText},
        {"PDF page content in DCTDecode of 65000 x 65000", content("/DCTDecode", jpegDeclaring(65000, 65000)), pdfText},
        {"PDF form in DCTDecode of 65000 x 65000", classic(pageDrawingForm("/DCTDecode", jpegDeclaring(65000, 65000))), pdfText},
        {"PDF page content in JPXDecode of 100000 x 100000", content("/JPXDecode", jpxDeclaring(100000)), pdfText},
        {"PDF page content in CCITTFaxDecode of 1000000 x 1000000",
         content("/CCITTFaxDecode /DecodeParms << /K -1 /Columns 1000000 /Rows 1000000 >>", std::string(1000, '\0')), pdfText},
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
            const auto cost = costOf([&] {
                const auto got = client->colour(r.bytes, std::int64_t{2048} * 2048);
                answer = got ? "picture " + std::to_string(got->width) : refusalName(got.refusal());
                if (got) {
                    EXPECT_NE(r.width, 0) << "a picture of a size it does not hold";
                }
            });
            report("colour", cost, answer);
        }
        if (r.paths & thumbnail) {
            std::string answer;
            const auto cost = costOf([&] {
                const auto got = client->thumbnailPNG(r.bytes, 256);
                answer = got ? "thumbnail of " + std::to_string(got->size()) + " bytes" : refusalName(got.refusal());
            });
            report("thumbnail", cost, answer);
        }
        if (r.paths & pdfText) {
            std::string answer;
            const auto cost = costOf([&] {
                const auto got = client->pdfText(r.bytes, {});
                answer = got ? "text of " + std::to_string(got->text.size()) + " bytes" : refusalName(got.refusal());
            });
            report("pdf text", cost, answer);
            if (quarn::testing::sanitizedAllocator) continue;
            // The reading program's own text reader stops itself within its
            // budget: read here, in a child, it costs what the program pays.
            const ChildCost here = inProcessCostOf([&] { (void)quarn::pdfText::extract(r.bytes); });
            std::printf("  %-60s %-9s cpu %.3f s  peak +%.0f MB%s\n", r.name, "in process", here.cost.cpuSeconds,
                        here.cost.peakGrowthMB, here.ended ? "  ended by its limits" : "");
            EXPECT_FALSE(here.ended);
            EXPECT_LT(here.cost.cpuSeconds, 1.0);
            EXPECT_LT(here.cost.peakGrowthMB, 256.0);
        }
    }
}

// Reads at once share one budget: eight reads for placing of a small HEIC
// grid that takes each program to hundreds of megabytes keep the programs'
// resident memory together within it, looked at all along, and each read
// ends with the answer it has alone.
TEST(ReadingHostile, ReadsAtOnceShareOneMemoryBudget) {
    const HostileBytes grid = quarn::testing::heicGridClaiming(16000);
    ASSERT_FALSE(grid.empty());
    ReadingLimits limits;
    limits.allProgramsBytes = 2 * limits.memoryBytes;
    const auto client = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM, limits);
    PictureRefusal alone = PictureRefusal::notAPicture;
    const auto gotAlone = client->grey(grid, ImageCodec::defaultMaxPixels);
    const bool readAlone = gotAlone.has_value();
    if (!readAlone) alone = gotAlone.refusal();

    std::atomic<bool> reading{true};
    std::int64_t peak = 0;
    std::thread watcher([&] {
        while (reading) peak = std::max(peak, quarn::testing::readersResidentBytes());
    });
    constexpr int reads = 8;
    std::vector<std::thread> threads;
    std::vector<int> answers(reads, -1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i)
        threads.emplace_back([&, i] {
            PictureRefusal why = PictureRefusal::notAPicture;
            const auto got = client->grey(grid, ImageCodec::defaultMaxPixels);
            if (!got) why = got.refusal();
            answers[std::size_t(i)] = got ? 100 : int(why);
        });
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reading = false;
    watcher.join();
    std::printf("  %d reads at once: readers' peak %.0f MB together, %.2f s\n", reads, double(peak) / (1 << 20), seconds);
    // Under the sanitizers a program's memory is looked at every 10 ms, not
    // bounded by the kernel: each may run that long past its limit.
    const std::int64_t watchedPast = quarn::testing::sanitizedAllocator ? 2 * (std::int64_t{256} << 20) : 0;
    EXPECT_LE(peak, limits.allProgramsBytes + watchedPast);
    for (const int answer : answers) EXPECT_EQ(answer, readAlone ? 100 : int(alone));
}

// The budget is the user's, not one process's: two clients (as two
// application processes, each with its own budget of one program) counting
// their reads in one folder have one program reading at a time between them,
// the programs' resident memory together within one program's limit.
TEST(ReadingHostile, TheBudgetIsSharedWithTheUsersOtherProcesses) {
    const HostileBytes grid = quarn::testing::heicGridClaiming(16000);
    ASSERT_FALSE(grid.empty());
    std::string pattern = (std::filesystem::temp_directory_path() / "reading-slots-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The grid takes a program past half of this, so two at once would pass it.
    ReadingLimits limits;
    limits.memoryBytes = limits.allProgramsBytes = std::int64_t{1} << 30;
    limits.sharedSlots = pattern;
    const auto first = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM, limits);
    const auto second = std::make_shared<ReadingClient>(QUARN_READER_PROGRAM, limits);
    const auto alone = first->grey(grid, ImageCodec::defaultMaxPixels);
    const int expected = alone ? 100 : int(alone.refusal());

    std::atomic<bool> reading{true};
    std::int64_t peak = 0;
    std::thread watcher([&] {
        while (reading) peak = std::max(peak, quarn::testing::readersResidentBytes());
    });
    std::vector<std::thread> threads;
    std::vector<int> answers(4, -1);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            const auto got = (i % 2 ? second : first)->grey(grid, ImageCodec::defaultMaxPixels);
            answers[std::size_t(i)] = got ? 100 : int(got.refusal());
        });
    for (auto& thread : threads) thread.join();
    reading = false;
    watcher.join();
    std::printf("  4 reads by two clients of one shared budget: readers' peak %.0f MB together\n",
                double(peak) / (1 << 20));
    const std::int64_t watchedPast = quarn::testing::sanitizedAllocator ? std::int64_t{256} << 20 : 0;
    EXPECT_LE(peak, limits.memoryBytes + watchedPast);
    for (const int answer : answers) EXPECT_EQ(answer, expected);
    std::filesystem::remove_all(pattern);
}
