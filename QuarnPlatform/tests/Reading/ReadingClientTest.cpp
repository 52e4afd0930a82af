#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <optional>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "QuarnCore/Platform/OutgoingReads.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnPlatform/Pdf/PdfText.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "QuarnPlatform/tests/Images/PictureSamples.h"
#include "ReadingSamples.h"

using namespace quarn;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encodedAs(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return {};
    return Bytes(out.begin(), out.end());
}

// A picture of distinct pixels, some of them see-through, so a transposed
// row, a swapped plane or a lost alpha shows.
QImage speckled(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 37) % 256, (y * 53) % 256, (x * y) % 256, (x + y) % 3 == 0 ? 40 : 255));
    return image;
}

std::shared_ptr<ReadingClient> realReader(ReadingLimits limits = {}) {
    return std::make_shared<ReadingClient>(QUARN_READER_PROGRAM, limits);
}

// A folder of the test's own, for programs standing in for the reader.
std::filesystem::path scratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reading-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

// A shell script standing in for the reading program.
std::string fakeReader(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
}

// A program's `ready`, of this build, and then `answer`, to its first request.
std::string writtenAnswer(const std::filesystem::path& folder, reading::Answer answer) {
    answer.request = 1;
    const auto path = folder / "answer.bin";
    reading::Answer ready;
    ready.outcome = reading::Outcome::ready;
    ready.bytes = reading::buildVersion().size();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&ready), sizeof ready);
    out << reading::buildVersion();
    reading::Answer taken;
    taken.outcome = reading::Outcome::taken;
    taken.request = 1;
    out.write(reinterpret_cast<const char*>(&taken), sizeof taken);
    out.write(reinterpret_cast<const char*>(&answer), sizeof answer);
    return path.string();
}

} // namespace

// Each path's answer from the reading program is the in-process decoder's,
// pixel for pixel: planes, rows, alpha and sizes survive the hand-back.
TEST(ReadingClient, AnswersEveryTaskAsTheDecoderDoesInProcess) {
    const QImage picture = speckled(67, 41);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"PNG with alpha", encodedAs(picture, "png")},
        {"JPEG", encodedAs(picture.convertToFormat(QImage::Format_RGB32), "jpeg")},
        {"WebP lossless", encodedAs(picture, "webp")},
        {"BMP", encodedAs(picture, "bmp")},
        {"TIFF", encodedAs(picture, "tiff")},
        {"HEIC", quarn::testing::heicOf(200, 90, 30, 64, 48)},
    };
    const auto reader = realReader();
    const QtImageCodec inProcess;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const auto grey = reader->grey(c.bytes, ImageCodec::defaultMaxPixels);
        const auto oracle = inProcess.decode(c.bytes);
        ASSERT_TRUE(grey && oracle);
        EXPECT_EQ(grey->width, oracle->width);
        EXPECT_EQ(grey->height, oracle->height);
        EXPECT_EQ(grey->grey, oracle->grey);
        EXPECT_EQ(grey->alpha, oracle->alpha);

        for (const std::int64_t cap : {std::int64_t{1} << 20, std::int64_t{500}}) {
            const auto colour = reader->colour(c.bytes, cap);
            const auto colourOracle = inProcess.decodeColor(c.bytes, cap);
            ASSERT_TRUE(colour && colourOracle);
            EXPECT_EQ(colour->width, colourOracle->width);
            EXPECT_EQ(colour->height, colourOracle->height);
            EXPECT_EQ(colour->rgba, colourOracle->rgba);
        }
        // The grey path's picture made in the program, whole and narrowed.
        for (const std::int64_t side : {std::int64_t{1000}, std::int64_t{23}})
            EXPECT_EQ(GrayImage::decode(c.bytes, side, std::make_shared<ReadingImageCodec>(reader).get()),
                      GrayImage::decode(c.bytes, side, &inProcess))
                << side;

        const auto thumbnail = reader->thumbnailPNG(c.bytes, 20);
        const auto thumbnailOracle = QtImageThumbnailer().thumbnailPNG(c.bytes, 20);
        ASSERT_EQ(thumbnail.has_value(), thumbnailOracle.has_value());
        if (thumbnail) {
            EXPECT_EQ(*thumbnail, *thumbnailOracle);
        }

        // The header's answers, asked of Qt's plug-ins in the program only.
        for (const std::int64_t cap : {std::int64_t{0}, std::int64_t{1000}, std::int64_t{1} << 20}) {
            const auto facts = reader->facts(c.bytes, cap);
            const auto factsOracle = qtpictures::factsOf(c.bytes, cap);
            ASSERT_EQ(facts.has_value(), factsOracle.has_value()) << cap;
            if (!facts) {
                EXPECT_EQ(int(facts.refusal()), int(factsOracle.refusal()));
                continue;
            }
            EXPECT_EQ(facts->width, factsOracle->width);
            EXPECT_EQ(facts->height, factsOracle->height);
            EXPECT_EQ(facts->format, factsOracle->format);
            EXPECT_EQ(facts->upright, factsOracle->upright);
            EXPECT_EQ(facts->alpha, factsOracle->alpha);
            EXPECT_EQ(facts->fitsWhole, factsOracle->fitsWhole);
            EXPECT_EQ(facts->wholeReadRefusal, factsOracle->wholeReadRefusal) << cap;
        }

        const auto upright = reader->upright(c.bytes, 30);
        const auto uprightOracle = qtpictures::readUpright(c.bytes, 30);
        ASSERT_EQ(upright.has_value(), uprightOracle.has_value());
        if (!upright) continue;
        const QImage shown = imageOf(upright->colour, upright->opaque);
        EXPECT_EQ(shown.hasAlphaChannel(), uprightOracle->hasAlphaChannel());
        EXPECT_EQ(shown, uprightOracle->convertToFormat(shown.format()));
    }
    // A turned JPEG comes back turned: its quarter turn swaps the sides.
    QByteArray turned;
    QBuffer into(&turned);
    into.open(QIODevice::WriteOnly);
    QImageWriter writer(&into, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(picture.convertToFormat(QImage::Format_RGB32)));
    const auto upright = reader->upright(Bytes(turned.begin(), turned.end()), 1000);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->colour.width, 41);
    EXPECT_EQ(upright->colour.height, 67);
    EXPECT_TRUE(upright->opaque);
    // A PNG's alpha is its own plane, not the grey one's second half.
    const auto png = reader->grey(cases[0].bytes, ImageCodec::defaultMaxPixels);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->alpha[0], 40 * 257);
    EXPECT_EQ(png->alpha[1], 65535);

    const Bytes pdf = quarn::testing::pdfSaying("Oak board 600 x 300");
    const auto text = reader->pdfText(pdf, {});
    ASSERT_TRUE(text);
    EXPECT_NE(text->text.find("Oak board 600 x 300"), std::string::npos) << text->text;
    EXPECT_FALSE(text->cut);
    EXPECT_EQ(reader->started(), 1);
}

// The row sink sees the rows top first, and abandoning it ends the reading
// without a refusal; the codec answers as the client does.
TEST(ReadingClient, HandsGreyRowsToASinkThatMayAbandonThem) {
    const Bytes bytes = encodedAs(speckled(30, 12), "png");
    const auto oracle = QtImageCodec().decode(bytes);
    ASSERT_TRUE(oracle);
    const ReadingImageCodec codec(realReader());
    std::vector<std::int64_t> rows;
    bool refused = false;
    GrayRowSink sink;
    sink.begin = [](std::int64_t w, std::int64_t h, bool alpha) { return w == 30 && h == 12 && alpha; };
    sink.row = [&](std::int64_t y, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha) {
        rows.push_back(y);
        const auto at = oracle->grey.begin() + y * 30;
        EXPECT_TRUE(std::equal(grey.begin(), grey.end(), at, at + 30)) << "row " << y;
        EXPECT_EQ(alpha.size(), 30u);
        return y < 4;
    };
    sink.refused = [&](PictureRefusal) { refused = true; };
    EXPECT_FALSE(codec.decodeRows(bytes, ImageCodec::defaultMaxPixels, sink));
    EXPECT_EQ(rows, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(refused);
    EXPECT_EQ(codec.decode(bytes)->grey, oracle->grey);
    EXPECT_EQ(codec.pixelsPerByte(bytes), QtImageCodec().pixelsPerByte(bytes));
}

// A folder of thumbnails is read by one program, from several threads at
// once by no more programs than threads.
TEST(ReadingClient, ABatchIsReadByTheProgramsAlreadyStarted) {
    const auto reader = realReader();
    const Bytes bytes = encodedAs(speckled(90, 60), "jpeg");
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(reader->thumbnailPNG(bytes, 32)) << i;
    EXPECT_EQ(reader->started(), 1);
    std::vector<std::thread> threads;
    std::atomic<int> read{0};
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) read += reader->thumbnailPNG(bytes, 32).has_value();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(read, 12);
    EXPECT_LE(reader->started(), 3);
}

// A reading that takes too much, dies or answers what cannot be is a
// refusal naming its cause; the next picture is read by a program started again.
TEST(ReadingClient, ARefusalNamesItsCauseAndTheNextPictureStillReads) {
    const auto folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    const Bytes good = encodedAs(speckled(16, 16), "png");
    // 12000 x 12000 grey: 288 MB of 16-bit levels from 0.1 MB of file; and
    // 16000 x 16000, which takes longer to inflate than `hurried` gives.
    const Bytes huge = quarn::testing::streamedPng({12000, 12000});
    const Bytes slow = quarn::testing::streamedPng({16000, 16000});
    ReadingLimits small;
    small.memoryBytes = std::int64_t{256} << 20;
    // A 12-megapixel photo shown upright: too little room left over to
    // convert it, nor for Qt to start the helper threads it converts with.
    QImage plain(4000, 3000, QImage::Format_RGB32);
    plain.fill(qRgb(180, 120, 60));
    const Bytes photo = encodedAs(plain, "jpeg");
    ReadingLimits tight;
    tight.memoryBytes = std::int64_t{224} << 20;
    ReadingLimits hurried;
    hurried.wallSeconds = 0.25;

    reading::Answer lying; // a picture of one pixel said to fill 100 bytes
    lying.outcome = reading::Outcome::done;
    lying.layout = reading::Layout::rgba8;
    lying.width = lying.height = 1;
    lying.bytes = 100;
    reading::Answer overflowing = lying; // more bytes than any picture within the cap
    overflowing.width = overflowing.height = 1 << 16;
    overflowing.bytes = std::uint64_t{1} << 34;
    reading::Answer foreign = lying;
    foreign.magic = 0;
    reading::Answer hinting = overflowing; // a size told ahead that no answer within the cap can have
    hinting.outcome = reading::Outcome::sized;

    struct Case {
        const char* name;
        std::shared_ptr<ReadingClient> reader;
        Bytes bytes;
        PictureRefusal expected;
        bool readsAgain; // the real program, which reads the next picture
        // Read as a picture shown or as a thumbnail rather than in grey.
        enum class Path { grey, upright, thumbnail } path = Path::grey;
    };
    std::vector<Case> cases = {
        {"out of memory", realReader(small), huge, PictureRefusal::needsMemory, true},
        {"thumbnail too large", realReader(), huge, PictureRefusal::tooLarge, true, Case::Path::thumbnail},
        {"thumbnail of no picture", realReader(), Bytes{'h', 'e', 'l', 'l', 'o'}, PictureRefusal::notAPicture, true,
         Case::Path::thumbnail},
        {"thumbnail of a cut PNG", realReader(), Bytes(good.begin(), good.begin() + 40), PictureRefusal::damaged, true,
         Case::Path::thumbnail},
        {"out of time", realReader(hurried), slow, PictureRefusal::tookTooLong, true},
        {"not a picture", realReader(), Bytes{'h', 'e', 'l', 'l', 'o'}, PictureRefusal::notAPicture, true},
        {"crashed", std::make_shared<ReadingClient>(fakeReader(folder, "crash", "kill -SEGV $$")), good,
         PictureRefusal::readerStopped, false},
        {"exited", std::make_shared<ReadingClient>(fakeReader(folder, "exit", "exit 0")), good,
         PictureRefusal::readerStopped, false},
        {"lying", std::make_shared<ReadingClient>(fakeReader(folder, "lie", "cat '" + writtenAnswer(folder, lying) + "'; exec sleep 5")),
         good, PictureRefusal::readerStopped, false},
        {"hung", std::make_shared<ReadingClient>(fakeReader(folder, "hang", "exec sleep 30"), hurried), good,
         PictureRefusal::tookTooLong, false},
        {"missing", std::make_shared<ReadingClient>((folder / "nothing-here").string()), good,
         PictureRefusal::readerMissing, false},
        // As a user's kill or a session's end stops it: the file says nothing.
        {"killed", std::make_shared<ReadingClient>(fakeReader(folder, "killed", "kill -KILL $$")), good,
         PictureRefusal::readerEnded, false},
        {"ended", std::make_shared<ReadingClient>(fakeReader(folder, "ended", "kill -TERM $$")), good,
         PictureRefusal::readerEnded, false},
    };
    // Where the kernel bounds the program's address space (the sanitizers need
    // it unbounded, and watch what is resident instead).
    if (!quarn::testing::sanitizedAllocator)
        cases.push_back({"out of memory, upright", realReader(tight), photo, PictureRefusal::needsMemory, true,
                         Case::Path::upright});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusalOf = [](const auto& read) {
            EXPECT_FALSE(read);
            return read ? -1 : int(read.refusal());
        };
        int why = -1;
        switch (c.path) {
        case Case::Path::grey: why = refusalOf(c.reader->grey(c.bytes, ImageCodec::defaultMaxPixels)); break;
        case Case::Path::upright: why = refusalOf(c.reader->upright(c.bytes, 1 << 14)); break;
        case Case::Path::thumbnail: why = refusalOf(c.reader->thumbnailPNG(c.bytes, 64)); break;
        }
        EXPECT_EQ(why, int(c.expected));
        if (!c.readsAgain) continue;
        const auto again = c.reader->grey(good, ImageCodec::defaultMaxPixels);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->width, 16);
    }
    // Answers claiming more bytes than the caller allows, or no answer at all.
    for (const auto& answer : {overflowing, foreign, hinting}) {
        const auto file = writtenAnswer(folder, answer);
        ReadingClient liar(fakeReader(folder, "liar", "cat '" + file + "'; exec sleep 5"));
        const auto read = liar.colour(good, 1 << 20);
        ASSERT_FALSE(read);
        EXPECT_EQ(int(read.refusal()), int(PictureRefusal::readerStopped));
    }
    std::filesystem::remove_all(folder);
}

// A little-endian TIFF of one strip of 4 x 4 pixels, uncompressed, its
// samples of `bits` bits (`samples` a pixel), `format` and `photometric` as given.
Bytes tiffOf(std::uint16_t bits, std::uint16_t samples, std::uint16_t format, std::uint16_t photometric) {
    Bytes out{'I', 'I', 42, 0};
    const auto put16 = [&](std::uint32_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const std::uint32_t pixelBytes = (4u * bits * samples + 7) / 8 * 4;
    const std::uint32_t bitsAt = 8 + pixelBytes; // the shorts of BitsPerSample, when more than two
    put32(bitsAt + 2 * samples);               // the directory, after the pixels and the shorts
    out.resize(8 + pixelBytes, 0x55);
    for (std::uint16_t k = 0; k < samples; ++k) put16(bits);
    const std::vector<std::array<std::uint32_t, 4>> entries = {
        {256, 3, 1, 4}, {257, 3, 1, 4}, {258, 3, samples, samples > 2 ? bitsAt : bits}, {259, 3, 1, 1},
        {262, 3, 1, photometric}, {273, 4, 1, 8}, {277, 3, 1, samples}, {278, 3, 1, 4},
        {279, 4, 1, pixelBytes}, {339, 3, 1, format},
    };
    put16(std::uint32_t(entries.size()));
    for (const auto& e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(e[2]);
        if (e[1] == 3 && !(e[0] == 258 && samples > 2)) {
            put16(e[3]);
            put16(0);
        } else {
            put32(e[3]);
        }
    }
    put32(0);
    return out;
}

// An OS/2 bitmap of the second version with its header cut to the first
// fields (16 bytes), 2 x 2 pixels of 24 bits.
Bytes os2Bitmap() {
    Bytes out{'B', 'M'};
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out.push_back(std::uint8_t(v >> (8 * k)));
    };
    put(14 + 16 + 16, 4);
    put(0, 4);
    put(14 + 16, 4);
    put(16, 4);
    put(2, 4);
    put(2, 4);
    put(1, 2);
    put(24, 2);
    out.resize(14 + 16 + 16, 0x80);
    return out;
}

// Valid pictures of a kind Qt's readers do not read are named by their kind
// on every path, not called damaged; the kinds Qt does read still read.
TEST(ReadingClient, AValidPictureOfAKindNotReadIsNamedByItsKind) {
    const auto reader = realReader();
    const struct {
        const char* name;
        Bytes bytes;
        PictureRefusal expected;
    } rows[] = {
        {"TIFF of 32-bit floats", tiffOf(32, 1, 3, 1), PictureRefusal::tiffOfFloats},
        {"TIFF of 12-bit samples", tiffOf(12, 1, 1, 1), PictureRefusal::tiffOfOddBits},
        {"CMYK TIFF of 16-bit samples", tiffOf(16, 4, 1, 5), PictureRefusal::tiffOfCmyk16},
        {"OS/2 bitmap, second version", os2Bitmap(), PictureRefusal::os2Bitmap},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto colour = reader->colour(row.bytes, 1 << 20);
        ASSERT_FALSE(colour);
        EXPECT_EQ(int(colour.refusal()), int(row.expected));
        const auto thumbnail = reader->thumbnailPNG(row.bytes, 64);
        ASSERT_FALSE(thumbnail);
        EXPECT_EQ(int(thumbnail.refusal()), int(row.expected));
        try {
            (void)GrayImage::decode(row.bytes, 3000, std::make_shared<ReadingImageCodec>(reader).get());
            ADD_FAILURE() << "read";
        } catch (const GrayImage::DecodeError& e) {
            EXPECT_EQ(int(e.reason()), int(row.expected));
        }
    }
    EXPECT_EQ(GrayImage::DecodeError(PictureRefusal::tiffOfFloats).what(),
              std::string("The image could not be read. It is a TIFF of 32-bit floats, which Tavren does not read; "
                          "save it as an 8- or 16-bit TIFF or a PNG."));
    // 8 and 16 bits a sample, grey and CMYK, read as before.
    for (const auto& bytes : {tiffOf(8, 1, 1, 1), tiffOf(16, 1, 1, 1), tiffOf(8, 4, 1, 5)})
        EXPECT_TRUE(reader->colour(bytes, 1 << 20));
}

// The reading program bounds each decode, so on the grey paths a file's size
// no longer refuses what the path's cap allows: a low-detail progressive
// photo of 42 megapixels in a small file reads for placing and engraving, a
// picture past the path's cap is refused naming that cap, and a photo cut
// short is damaged, not too large.
TEST(ReadingGreyPath, APicturesSizeIsHeldToThePathsCapNotItsFiles) {
    const auto reader = realReader();
    const ReadingImageCodec codec(reader);
    QImage flat(7000, 6000, QImage::Format_Grayscale8);
    flat.fill(200);
    const Bytes scan = quarn::testing::progressiveJpeg(flat);
    ASSERT_FALSE(scan.empty());
    ASSERT_LT(scan.size(), std::size_t{512} << 10);
    for (const std::int64_t side : {std::int64_t{3000}, std::int64_t{8192}}) {
        const GrayImage read = GrayImage::decode(scan, side, &codec);
        EXPECT_EQ(std::max(read.width, read.height), std::min<std::int64_t>(side, 7000)) << side;
    }
    const auto refusalOf = [&](const Bytes& bytes) {
        try {
            (void)GrayImage::decode(bytes, 3000, &codec);
        } catch (const GrayImage::DecodeError& e) {
            return std::pair(e.reason(), std::string(e.what()));
        }
        return std::pair(PictureRefusal::notAPicture, std::string("read"));
    };
    const auto [past, pastText] = refusalOf(quarn::testing::streamedPng({12000, 12000}));
    EXPECT_EQ(int(past), int(PictureRefusal::tooLarge));
    EXPECT_EQ(pastText, "The image is too large to read: a picture may hold at most 67 megapixels here.");

    QImage photo(7000, 5200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x ^ y) % 256));
    Bytes cut = encodedAs(photo, "jpeg");
    ASSERT_FALSE(cut.empty());
    cut.resize(cut.size() / 3);
    const auto [cutShort, cutText] = refusalOf(cut);
    EXPECT_EQ(int(cutShort), int(PictureRefusal::damaged)) << cutText;
}

// A 5792 x 5792 picture placed at 3000 costs the application the picture it
// keeps (3000 x 3000 levels in float, 36 MB) and little more: the program
// scales it, and only that comes back, never its rows at full size.
TEST(ReadingGreyPath, APicturePlacedSmallerCostsTheApplicationOnlyThePictureItKeeps) {
    if (quarn::testing::sanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
    constexpr std::uint32_t side = 5792;
    constexpr std::int64_t placed = 3000;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"8-bit PNG", quarn::testing::streamedPng({side, side})},
        {"16-bit PNG", quarn::testing::streamedPng({side, side, 16})},
        {"grey and alpha PNG", quarn::testing::streamedPng({side, side, 8, PNG_COLOR_TYPE_GRAY_ALPHA})},
    };
    const auto reader = realReader();
    const ReadingImageCodec codec(reader);
    // The program is started and its handlers loaded before anything is measured.
    ASSERT_TRUE(reader->grey(encodedAs(speckled(8, 8), "png"), 64));
    const double keptMB = double(placed * placed * sizeof(float)) / (1 << 20);
    const double marginMB = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The high-water mark starts again from what is resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = quarn::testing::statusMegabytes("VmRSS:");
        const GrayImage image = GrayImage::decode(c.bytes, placed, &codec);
        const double peak = quarn::testing::statusMegabytes("VmHWM:") - before;
        ASSERT_EQ(image.width, placed);
        ASSERT_EQ(image.height, placed);
        EXPECT_EQ(image.pixels.front(), 1.0f);
        EXPECT_LE(peak, keptMB + marginMB) << "peak over the base " << peak << " MB";
    }
}

// The memory a program answers through is sized and sealed by the
// application: a program shrinking it under the application's reading (which
// would end the application with SIGBUS) cannot, and what it answers is read.
TEST(ReadingClient, AProgramCannotShrinkTheMemoryItAnswersThrough) {
    const auto folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    reading::Answer honest;
    honest.outcome = reading::Outcome::done;
    honest.layout = reading::Layout::rgba8;
    honest.width = honest.height = 16;
    honest.bytes = 16 * 16 * 4;
    const auto file = writtenAnswer(folder, honest);
    ReadingClient shrinking(fakeReader(folder, "shrink",
                                       "truncate -s 0 /proc/self/fd/" + std::to_string(reading::answerMemoryFd) +
                                           " 2>/dev/null; cat '" + file + "'; exec sleep 5"));
    const auto colour = shrinking.colour(encodedAs(speckled(16, 16), "png"), 1 << 20);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->rgba.size(), std::size_t{16 * 16 * 4});
    std::filesystem::remove_all(folder);
}

namespace {

// The reading programs this process started.
std::vector<pid_t> readingPrograms() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "tavren-reader")
            found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

// Bytes of memory held by one of a program's memories.
std::int64_t heldBytes(pid_t program, int fd) {
    struct stat memory {};
    const auto path = "/proc/" + std::to_string(program) + "/fd/" + std::to_string(fd);
    return ::stat(path.c_str(), &memory) == 0 ? std::int64_t{memory.st_blocks} * 512 : -1;
}

} // namespace

// Once its answer is read a program's input memory holds nothing, and its
// answer memory no more than the answer's pages (zeroed, for the next one):
// a larger picture's pages are not kept for a smaller one. (That nothing of
// a picture is left for the next read to find is the attacked program's
// "leftovers".)
TEST(ReadingClient, AProgramsMemoriesAreEmptiedOnceItsAnswerIsRead) {
    const auto reader = realReader();
    const Bytes large = encodedAs(speckled(2048, 1024), "png"), small = encodedAs(speckled(64, 64), "png");
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    const auto pagesOf = [page](std::int64_t bytes) { return (bytes + page - 1) / page * page; };
    const auto first = reader->colour(large, 1 << 22);
    ASSERT_TRUE(first);
    const auto programs = readingPrograms();
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(heldBytes(programs[0], reading::inputFd), 0);
    EXPECT_LE(heldBytes(programs[0], reading::answerMemoryFd), pagesOf(2048 * 1024 * 4));
    ASSERT_TRUE(reader->colour(small, 1 << 22));
    EXPECT_EQ(heldBytes(programs[0], reading::inputFd), 0);
    EXPECT_LE(heldBytes(programs[0], reading::answerMemoryFd), pagesOf(64 * 64 * 4));
    const auto again = reader->colour(large, 1 << 22);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rgba, first->rgba);
    EXPECT_EQ(reader->started(), 1);
}

// What may leave the machine is read by a program that read nothing before
// and reads nothing after; the other reads share the programs kept.
TEST(ReadingClient, AReadThatMayLeaveTheMachineHasAProgramToItself) {
    const auto reader = realReader();
    const Bytes bytes = encodedAs(speckled(40, 30), "png");
    const auto read = [&](bool outgoing) {
        std::optional<OutgoingReads> leaving;
        if (outgoing) leaving.emplace();
        return reader->colour(bytes, 1 << 20).has_value();
    };
    ASSERT_TRUE(read(false));
    ASSERT_TRUE(read(false));
    const auto kept = readingPrograms();
    ASSERT_EQ(kept.size(), 1u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(read(true));
        EXPECT_EQ(readingPrograms(), kept) << "the outgoing read's program was ended";
        ASSERT_TRUE(read(false));
        EXPECT_EQ(readingPrograms(), kept);
    }
    EXPECT_EQ(reader->started(), 3);
}

namespace {

// The process's state letter as /proc tells it (Z once it has ended).
char stateOf(pid_t program) {
    std::ifstream stat("/proc/" + std::to_string(program) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return '?';
    return line[line.rfind(')') + 2];
}

} // namespace

// A program that ended while it waited (a user's kill, a session's end, its
// own CPU limit) is not handed the next picture: another reads it.
TEST(ReadingClient, AProgramEndedWhileItWaitedIsNotHandedTheNextPicture) {
    const Bytes bytes = encodedAs(speckled(40, 30), "png");
    for (const int signal : {SIGKILL, SIGTERM, SIGXCPU}) {
        SCOPED_TRACE(signal);
        const auto reader = realReader();
        const auto first = reader->colour(bytes, 1 << 20);
        ASSERT_TRUE(first);
        const auto programs = readingPrograms();
        ASSERT_EQ(programs.size(), 1u);
        ASSERT_EQ(::kill(programs[0], signal), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stateOf(programs[0]) != 'Z' && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(stateOf(programs[0]), 'Z');
        const auto again = reader->colour(bytes, 1 << 20);
        ASSERT_TRUE(again) << int(again.refusal());
        EXPECT_EQ(again->rgba, first->rgba);
        EXPECT_EQ(reader->started(), 2);
    }
}

namespace {

// A program's soft limit of `name` as /proc tells it ("unlimited" or a number).
std::string limitOf(pid_t program, const std::string& name) {
    std::ifstream limits("/proc/" + std::to_string(program) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind(name, 0) != 0) continue;
        std::istringstream values(line.substr(name.size()));
        std::string soft;
        values >> soft;
        return soft;
    }
    return {};
}

} // namespace

// A spare waits started ahead, with its limits set before any request; a read
// takes it rather than starting a program, and another spare is started for
// the next read, also after a refusal ended the program that read.
TEST(ReadingClient, ASpareWaitsWithItsLimitsAndIsStartedAgainOnceTaken) {
    ReadingLimits small;
    small.memoryBytes = std::int64_t{256} << 20;
    const auto reader = realReader(small);
    reader->keepSpare();
    ASSERT_TRUE(reader->awaitSpare(std::chrono::seconds(20)));
    const auto spares = readingPrograms();
    ASSERT_EQ(spares.size(), 1u);
    EXPECT_EQ(limitOf(spares[0], "Max file size"), "0");
    EXPECT_EQ(limitOf(spares[0], "Max open files"), "64");
    EXPECT_EQ(limitOf(spares[0], "Max cpu time"), "600");
    EXPECT_EQ(reader->started(), 1);

    // The spare reads, and is ended by its refusal: the next spare was started meanwhile.
    const Bytes huge = quarn::testing::streamedPng({12000, 12000});
    const auto refused = reader->grey(huge, ImageCodec::defaultMaxPixels);
    ASSERT_FALSE(refused);
    EXPECT_EQ(int(refused.refusal()), int(PictureRefusal::needsMemory));
    ASSERT_TRUE(reader->awaitSpare(std::chrono::seconds(20)));
    const auto next = readingPrograms();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next[0], spares[0]);
    EXPECT_EQ(reader->started(), 2);

    // A read that succeeds keeps its program for the batch, and a spare is started beside it.
    const Bytes good = encodedAs(speckled(40, 30), "png");
    ASSERT_TRUE(reader->colour(good, 1 << 20));
    ASSERT_TRUE(reader->awaitSpare(std::chrono::seconds(20)));
    const auto after = readingPrograms();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(std::find(after.begin(), after.end(), next[0]), after.end());
    EXPECT_EQ(reader->started(), 3);
}

// The reads in flight are counted with the user's other processes', but a
// process stopped mid-read (suspended, in a debugger) holding every slot does
// not hold this one's reads for good: they go on after a few wall times.
TEST(ReadingClient, ASlotHeldByAStoppedProcessDelaysAReadButDoesNotStopIt) {
    const auto folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    ReadingLimits limits;
    limits.allProgramsBytes = limits.memoryBytes;
    limits.wallSeconds = 0.25;
    limits.sharedSlots = folder.string();
    // The stopped process's lock, on the budget's only slot.
    const int held = ::open((folder / "slot-0").c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto reader = realReader(limits);
    const auto start = std::chrono::steady_clock::now();
    const auto read = reader->colour(encodedAs(speckled(16, 16), "png"), 1 << 20);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(held);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 16);
    EXPECT_GE(waited, 4 * limits.wallSeconds) << "it read beside the slot's holder at once";
    std::filesystem::remove_all(folder);
}
