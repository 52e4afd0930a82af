#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>

#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Pdf/PdfText.h"
#include "QuarnPlatform/tests/Images/PictureSamples.h"
#include "QuarnPlatform/Images/QtImageThumbnailer.h"
#include "QuarnCore/Platform/DocumentText.h"
#include "QuarnCore/Platform/ImageThumbnailer.h"
#include "QuarnCore/Platform/OutgoingReads.h"
#include "QuarnPlatform/Images/ReadPictures.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnPlatform/Reading/ReadingProtocol.h"
#include "QuarnUI/assistant/ChatAttachmentLoader.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;
using Bytes = ChatAttachment::Bytes;
using Kind = ChatAttachment::Kind;
namespace loader = ChatAttachmentLoader;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool have(const char* tool) {
    return !run(std::string("command -v ") + tool).empty();
}

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return Bytes(out.begin(), out.end());
}

QImage gradient(int w, int h, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) % 256));
    return image;
}

// What ImageMagick's identify makes of the bytes: "FORMAT width height".
std::string identify(const fs::path& dir, const Bytes& bytes) {
    const fs::path file = dir / "identify.bin";
    writeAll(file, bytes);
    return run("identify -format '%m %w %h' '" + file.string() + "' 2>/dev/null");
}

Bytes pdfWith(const std::vector<QString>& lines, int linesPerPage = 60) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.setFont(QFont("DejaVu Sans", 8));
        painter.drawRect(20, 20, 100, 60);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0 && i % linesPerPage == 0) writer.newPage();
            painter.drawText(20, 100 + int(i % linesPerPage) * 11, lines[i]);
        }
    }
    return Bytes(out.begin(), out.end());
}

const ChatAttachment& accepted(const AttachmentLoad& result) {
    static const ChatAttachment none;
    if (const auto* error = std::get_if<ChatAttachmentError>(&result)) {
        ADD_FAILURE() << "refused: " << error->what();
        return none;
    }
    return std::get<ChatAttachment>(result);
}

} // namespace

// A failed comparison shows the message.
void PrintTo(const ChatAttachmentError& error, std::ostream* out) { *out << '"' << error.what() << '"'; }

namespace {

std::optional<ChatAttachmentError> refusal(const AttachmentLoad& result) {
    if (const auto* error = std::get_if<ChatAttachmentError>(&result)) return *error;
    return std::nullopt;
}

class ChatAttachmentLoaderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Fonts and the PDF writer need the GUI application.
        testing::guiTestApp();
        installInProcessReading();
    }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (!have("identify") || !have("exiftool")) GTEST_SKIP() << "ImageMagick and exiftool are needed (scripts/setup)";
    }
    fs::path path(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }

    QTemporaryDir dir_;
};

TEST_F(ChatAttachmentLoaderTest, PicturesAreSentAsTheyAreOrReencoded) {
    // A wide opaque PNG: JPEG at 2048 on the long side, the name kept.
    const auto wide = accepted(loader::image(encoded(gradient(3000, 2000), "png"), "wide.png"));
    EXPECT_EQ(wide.name, "wide.png");
    EXPECT_EQ(wide.mimeType, "image/jpeg");
    EXPECT_EQ(identify(path(""), *wide.data), "JPEG 2048 1365");

    // A photo standing upright goes as it came; one tagged as turned is turned.
    const fs::path photo = path("photo.jpg");
    writeAll(photo, encoded(gradient(1000, 800), "jpeg", 95));
    run("exiftool -q -overwrite_original -Orientation#=1 '" + photo.string() + "'");
    const Bytes upright = readAll(photo);
    const auto same = accepted(loader::image(upright, "photo.jpg"));
    EXPECT_EQ(same.mimeType, "image/jpeg");
    EXPECT_TRUE(*same.data == upright);
    run("exiftool -q -overwrite_original -Orientation#=6 '" + photo.string() + "'");
    const auto turned = accepted(loader::image(readAll(photo), "photo.jpg"));
    EXPECT_EQ(turned.mimeType, "image/jpeg");
    EXPECT_EQ(identify(path(""), *turned.data), "JPEG 800 1000");
    EXPECT_FALSE(*turned.data == readAll(photo));

    // A translucent PNG too large as PNG: flattened onto white, as JPEG.
    QImage translucent(2048, 2048, QImage::Format_ARGB32);
    std::mt19937 random(83);
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x)
            translucent.setPixel(x, y, qRgba(120 + random() % 17, 120 + random() % 17, 120 + random() % 17, 200));
    const Bytes heavy = encoded(translucent, "png");
    ASSERT_GT(heavy.size(), std::size_t(ChatAttachmentLimits::maxImageBytes));
    const auto flat = accepted(loader::image(heavy, "glass.png"));
    EXPECT_EQ(flat.mimeType, "image/jpeg");
    EXPECT_EQ(identify(path(""), *flat.data), "JPEG 2048 2048");
    QImage back;
    ASSERT_TRUE(back.loadFromData(flat.data->data(), int(flat.data->size())));
    // 128 at alpha 200 over white is about 155.
    EXPECT_NEAR(qRed(back.pixel(1000, 1000)), 155, 14);

    // A GIF is never sent as it is.
    const Bytes gif = readAll([&] {
        const fs::path p = path("tiny.png");
        writeAll(p, encoded(gradient(10, 10), "png"));
        run("convert '" + p.string() + "' '" + path("tiny.gif").string() + "'");
        return path("tiny.gif");
    }());
    ASSERT_FALSE(gif.empty());
    const auto small = accepted(loader::image(gif, "tiny.gif"));
    EXPECT_TRUE(small.mimeType == "image/png" || small.mimeType == "image/jpeg") << small.mimeType;
    const std::string seen = identify(path(""), *small.data);
    EXPECT_TRUE(seen == "PNG 10 10" || seen == "JPEG 10 10") << seen;

    // HEIC, from libheif's encoder: JPEG, the name kept.
    if (have("heif-enc")) {
        writeAll(path("src.png"), encoded(gradient(640, 480), "png"));
        run("heif-enc -q 60 -o '" + path("shot.heic").string() + "' '" + path("src.png").string() + "' >/dev/null 2>&1");
        const auto heic = accepted(loader::image(readAll(path("shot.heic")), "shot.heic"));
        EXPECT_EQ(heic.name, "shot.heic");
        EXPECT_EQ(heic.mimeType, "image/jpeg");
        EXPECT_EQ(identify(path(""), *heic.data), "JPEG 640 480");
    }

    // The input cap: the picture is decoded at exactly the cap (a PNG reader
    // stops at its end), refused one byte past it.
    Bytes padded = encoded(gradient(300, 200), "png");
    padded.resize(std::size_t(ChatAttachmentLimits::maxImageInputBytes), 0);
    EXPECT_EQ(accepted(loader::image(padded, "cap.png")).mimeType, "image/jpeg");
    padded.push_back(0);
    EXPECT_EQ(refusal(loader::image(padded, "cap.png")),
              ChatAttachmentError::tooLarge("cap.png", ChatAttachmentLimits::maxImageInputBytes + 1,
                                            ChatAttachmentLimits::maxImageInputBytes));
}

TEST_F(ChatAttachmentLoaderTest, PicturesOfOtherFormatsUnderAPictureNameAreUnreadable) {
    // Qt reads each of these by content; none is a format a chat picture may be.
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(qRgba(10, 200, 30, 255));
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8'/></svg>";
    const std::pair<const char*, Bytes> rows[] = {
        {"icon.png", encoded(square, "ico")},
        {"mac.png", encoded(square, "icns")},
        {"drawing.png", Bytes(svg.begin(), svg.end())},
        {"pixmap.gif", encoded(square.convertToFormat(QImage::Format_Indexed8), "xpm")},
    };
    for (const auto& [name, bytes] : rows) {
        QImage byContent;
        ASSERT_TRUE(byContent.loadFromData(bytes.data(), int(bytes.size()))) << name;
        EXPECT_EQ(refusal(loader::image(bytes, name)),
                  ChatAttachmentError::unreadable(
                      name, "It holds no picture Tavren reads (PNG, JPEG, GIF, WebP, HEIC, TIFF or BMP)."));
    }
}

// libjpeg holds the coefficients of every component a progressive frame
// declares, whatever size the picture is read at, and walks every scan a
// zero-length segment hid from a walk that stopped there.
TEST_F(ChatAttachmentLoaderTest, JpegsLibjpegWouldHoldTooMuchForAreUnreadable) {
    const Bytes photo = quarn::testing::progressiveJpeg(quarn::testing::shaded(64, 48));
    // Every refusal names its cause, read here or by the reading program.
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } rows[] = {
        {"chroma.jpg", quarn::testing::handMadeJpeg(8192, 8192, {0x11, 0x11, 0x11}, true, {{1}}),
         "Its picture is larger than Tavren reads."},
        {"cmyk.jpg", quarn::testing::handMadeJpeg(8192, 4096, {0x11, 0x11, 0x11, 0x11}, true, {{1}}),
         "Its picture is larger than Tavren reads."},
        {"hidden.jpg", quarn::testing::withSegmentBeforeScan(quarn::testing::withRepeatedLastScan(photo, 1000), {0xFF, 0xFE, 0, 0}, 0),
         "Its file is damaged."},
    };
    for (const auto& row : rows) {
        ASSERT_FALSE(row.bytes.empty()) << row.name;
        EXPECT_EQ(refusal(loader::image(row.bytes, row.name)), ChatAttachmentError::unreadable(row.name, row.reason));
    }
    EXPECT_FALSE(refusal(loader::image(photo, "photo.jpg")));
}

// A picture other than a JPEG is read whole before it is scaled down: a tiny
// file declaring a huge one is given only what its bytes can code (the GIF
// below was read whole into 128 MB and sent).
TEST_F(ChatAttachmentLoaderTest, ATinyFileDeclaringAHugePictureIsUnreadable) {
    const std::pair<const char*, Bytes> tiny[] = {
        {"declaring.gif", quarn::testing::gifDeclaring(5792, 5792)},
        {"screen.gif", quarn::testing::gifOfScreen(5792, 5792)},
        {"declaring.webp", quarn::testing::webpDeclaring(5792, 5792)},
        {"interlaced.png", quarn::testing::interlacedPngDeclaring(5792, 5792, 1000)},
    };
    for (const auto& [name, bytes] : tiny) {
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_LT(bytes.size(), 2000u) << name;
        EXPECT_EQ(refusal(loader::image(bytes, name)),
                  ChatAttachmentError::unreadable(name, "Its picture is larger than Tavren reads."))
            << name;
    }
    // The plainest real pictures of those sizes still go, scaled down.
    QImage white(5792, 5792, QImage::Format_Mono);
    white.fill(1);
    QImage colour(2048, 2048, QImage::Format_RGB32);
    colour.fill(Qt::white);
    const std::pair<const char*, Bytes> real[] = {
        {"white.png", encoded(white, "png")},
        {"white.webp", encoded(colour, "webp", 100)},
        {"small-screen.gif", quarn::testing::gifOfScreen(640, 480)},
    };
    for (const auto& [name, bytes] : real) {
        const auto sent = accepted(loader::image(bytes, name));
        EXPECT_FALSE(sent.data->empty()) << name;
    }
}

TEST_F(ChatAttachmentLoaderTest, PDFsCarryTheirTextWithinItsLimit) {
    const Bytes plan = pdfWith({"Cut list for the sign", "Oak board 600 x 300"});
    const auto withText = accepted(loader::pdf(plan, "plan.pdf"));
    EXPECT_EQ(withText.mimeType, "application/pdf");
    EXPECT_TRUE(*withText.data == plan);
    if (have("pdftotext")) {
        writeAll(path("plan.pdf"), plan);
        const std::string oracle = run("pdftotext -enc UTF-8 '" + path("plan.pdf").string() + "' - | sed 's/\\f//g'");
        EXPECT_EQ(withText.pdfText, oracle);
    }
    EXPECT_EQ(withText.pdfText, "Cut list for the sign\nOak board 600 x 300");

    const auto scanned = accepted(loader::pdf(pdfWith({}), "scan.pdf"));
    EXPECT_EQ(scanned.pdfText, std::nullopt);

    std::vector<QString> lines;
    for (int i = 0; i < 8000; ++i) lines.push_back(QString("Line %1 of the long document: é and text").arg(i));
    const auto longer = accepted(loader::pdf(pdfWith(lines), "long.pdf"));
    ASSERT_TRUE(longer.pdfText);
    const std::string tail = "\n…(the rest of the text is left out)";
    ASSERT_GT(longer.pdfText->size(), tail.size());
    EXPECT_EQ(longer.pdfText->substr(longer.pdfText->size() - tail.size()), tail);
    EXPECT_LE(longer.pdfText->size() - tail.size(), 262'144u + 2);
    EXPECT_EQ(longer.pdfText->rfind("Line 0 of", 0), 0u);

    Bytes big(std::size_t(ChatAttachmentLimits::maxPDFBytes) + 1, ' ');
    EXPECT_EQ(refusal(loader::pdf(big, "big.pdf")),
              ChatAttachmentError::tooLarge("big.pdf", ChatAttachmentLimits::maxPDFBytes + 1, ChatAttachmentLimits::maxPDFBytes));
}

// Pages may share one content stream that each decodes again: 131 KB cost
// 4 s a page with no end. Text, pages and time stop the reading page by page.
TEST_F(ChatAttachmentLoaderTest, PDFTextStopsAtItsLimitsPageByPage) {
    std::vector<QString> lines;
    for (int i = 0; i < 400; ++i) lines.push_back(QString("Line %1").arg(i));
    const Bytes book = pdfWith(lines, 10); // 40 pages
    // The pages read: each starts with a line numbered ten times its index.
    const auto pagesIn = [](const std::string& text) {
        long pages = 0;
        for (int page = 0; page < 40; ++page)
            if (text.find("Line " + std::to_string(10 * page) + "\n") != std::string::npos) ++pages;
        return pages;
    };

    const auto whole = pdfText::extract(book);
    ASSERT_TRUE(whole);
    EXPECT_EQ(pagesIn(whole->text), 40);
    EXPECT_FALSE(whole->cut);

    struct Row { const char* name; pdfText::Limits limits; long pages; };
    for (const Row& r : {Row{"pages", {262'144, 3, 60}, 3}, Row{"text", {100, 200, 60}, 2}, Row{"time", {262'144, 200, 0}, 0}}) {
        const auto got = pdfText::extract(book, r.limits);
        ASSERT_TRUE(got) << r.name;
        EXPECT_TRUE(got->cut) << r.name;
        EXPECT_EQ(pagesIn(got->text), r.pages) << r.name;
        if (r.pages > 0) {
            EXPECT_EQ(got->text.rfind("Line 0\n", 0), 0u) << r.name;
        }
    }
    // The attachment says its text was left out.
    lines.clear();
    for (int i = 0; i < 210; ++i) lines.push_back(QString("Page %1").arg(i));
    const auto many = accepted(loader::pdf(pdfWith(lines, 1), "many.pdf"));
    ASSERT_TRUE(many.pdfText);
    EXPECT_NE(many.pdfText->find("Page 199"), std::string::npos);
    EXPECT_EQ(many.pdfText->find("Page 200"), std::string::npos);
    EXPECT_EQ(many.pdfText->substr(many.pdfText->size() - 40).find("the rest of the text is left out") != std::string::npos, true);
}

// A one-page PDF whose content, Flate-packed when asked, writes "Begin", then
// the middle, then "End".
Bytes pageBetweenWords(const std::string& middle, bool packed) {
    std::string content = "BT /F1 12 Tf 20 700 Td (Begin) Tj ET\n" + middle + "BT /F1 12 Tf 20 600 Td (End) Tj ET\n";
    std::string filter;
    if (packed) {
        // qCompress puts the length before the zlib stream.
        const QByteArray z = qCompress(QByteArray::fromStdString(content), 9).mid(4);
        content = z.toStdString();
        filter = " /Filter /FlateDecode";
    }
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + filter + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(file.size());
        file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        file += entry;
    }
    file += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Bytes(file.begin(), file.end());
}

// Between the two words: 300,000 strokes, which poppler interrupts after some
// operator, and 16 MB of operands with no operator, packed into a few
// kilobytes, which it never interrupts: there the file's own reads end. The
// time runs out inside the page, which keeps the word before and never
// reaches the one after, rather than finishing the page whatever it costs.
TEST_F(ChatAttachmentLoaderTest, PDFTimeStopsInsideAPage) {
    std::string strokes, operands;
    for (int i = 0; i < 300'000; ++i) strokes += "0 0 m 1 1 l S\n";
    for (int i = 0; i < 8'000'000; ++i) operands += "1 ";
    operands += "\n";
    const Bytes drawn = pageBetweenWords(strokes, false), piled = pageBetweenWords(operands, true);
    EXPECT_LT(piled.size(), 100'000u);
    struct Row { const char* name; const Bytes* page; double seconds; bool cut; };
    for (const Row& r : {Row{"strokes, roomy", &drawn, 600, false}, Row{"strokes, brief", &drawn, 0.05, true},
                         Row{"operands, roomy", &piled, 600, false}, Row{"operands, brief", &piled, 0.1, true}}) {
        pdfText::Limits limits;
        limits.maxSeconds = r.seconds;
        const auto got = pdfText::extract(*r.page, limits);
        ASSERT_TRUE(got) << r.name;
        EXPECT_EQ(got->cut, r.cut) << r.name;
        EXPECT_NE(got->text.find("Begin"), std::string::npos) << r.name;
        EXPECT_EQ(got->text.find("End") == std::string::npos, r.cut) << r.name;
    }
}

// A few hundred bytes whose catalogue names an object count: poppler sized
// its table from such a number before any budget ran (33,000,000: 1.3 GB).
// Each way of naming it, told in the file's own syntax.
enum class Declared {
    trailerSize, streamSize, escapedName, streamIndex, subsection, repairedHeader, pageCount, linearizedPageCount
};

// `gap` comes before the number, where white space may be.
Bytes declaring(Declared how, long long number, const std::string& gap = "") {
    const std::string n = gap + std::to_string(number);
    std::string file = "%PDF-1.5\n";
    // A linearized file's first object gives its length and page count; it is
    // in no table, as poppler reads it by its place.
    const std::string lengthMark = "/L 0000000000 ";
    if (how == Declared::linearizedPageCount) file += "9 0 obj\n<< /Linearized 1 " + lengthMark + "/N " + n + " >>\nendobj\n";
    std::vector<std::size_t> at;
    const auto object = [&](const std::string& body) {
        at.push_back(file.size());
        file += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object(std::string("<< /Type /Pages /Kids [3 0 R] /Count ") + (how == Declared::pageCount ? n : "1") + " >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>");
    const std::string content = "BT /F1 12 Tf 20 700 Td (Hello) Tj ET";
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (how == Declared::repairedHeader) {
        // No table at all: poppler rebuilds one from the object headers it finds.
        file += n + " 0 obj\n<< >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
        return Bytes(file.begin(), file.end());
    }
    const bool stream = how == Declared::streamSize || how == Declared::escapedName || how == Declared::streamIndex;
    const std::size_t table = file.size();
    if (stream) {
        // Rows of one type byte, a four-byte offset and a generation byte, unpacked.
        std::string rows;
        const auto row = [&](int type, std::size_t offset, int generation) {
            rows += char(type);
            for (int shift = 24; shift >= 0; shift -= 8) rows += char((offset >> shift) & 0xff);
            rows += char(generation);
        };
        row(0, 0, 255);
        for (auto o : at) row(1, o, 0);
        row(1, table, 0);
        const std::string size = std::to_string(at.size() + 2);
        const std::string key = how == Declared::escapedName ? "/S#69ze " : "/Size ";
        const std::string index = how == Declared::streamIndex ? " /Index [0 " + n + "]" : "";
        file += std::to_string(at.size() + 1) + " 0 obj\n<< /Type /XRef " + key +
                (how == Declared::streamIndex ? size : n) + index + " /W [1 4 1] /Root 1 0 R /Length " +
                std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    } else {
        const std::string count = std::to_string(at.size() + 1);
        file += "xref\n0 " + count + "\n0000000000 65535 f \n";
        for (auto o : at) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
            file += entry;
        }
        if (how == Declared::subsection) file += n + " 1\n0000000009 00000 n \n";
        file += "trailer\n<< /Size " + (how == Declared::trailerSize ? n : count) + " /Root 1 0 R >>\n";
    }
    file += "startxref\n" + std::to_string(table) + "\n%%EOF\n";
    if (const auto mark = file.find(lengthMark); mark != std::string::npos) {
        const std::string length = std::to_string(file.size());
        file.replace(mark + lengthMark.size() - 1 - length.size(), length.size(), length);
    }
    return Bytes(file.begin(), file.end());
}

TEST_F(ChatAttachmentLoaderTest, PDFsNamingMoreObjectsThanTheyCanHoldAreRefusedBeforeLoading) {
    struct Row { const char* name; Declared how; long long honest; bool readsRows; };
    for (const Row& r : {Row{"trailer /Size", Declared::trailerSize, 6, false},
                         Row{"stream /Size", Declared::streamSize, 7, true},
                         Row{"escaped /Size", Declared::escapedName, 7, true},
                         Row{"stream /Index", Declared::streamIndex, 7, true},
                         Row{"table subsection", Declared::subsection, 6, false},
                         Row{"object found in repair", Declared::repairedHeader, 6, false},
                         Row{"page count", Declared::pageCount, 1, false},
                         Row{"linearized page count", Declared::linearizedPageCount, 1, false}}) {
        const Bytes honest = declaring(r.how, r.honest);
        const auto read = pdfText::extract(honest);
        ASSERT_TRUE(read) << r.name;
        if (r.how != Declared::pageCount) {
            EXPECT_NE(read->text.find("Hello"), std::string::npos) << r.name;
        }
        // Within the bound a number may lie harmlessly: the file still opens
        // (a stream's rows are read by its numbers, so there poppler refuses the lie itself).
        if (!r.readsRows) {
            EXPECT_TRUE(pdfText::extract(declaring(r.how, 4000))) << r.name;
            // Real writers number sparsely: a 107 KB file named object 156,341.
            EXPECT_TRUE(pdfText::extract(declaring(r.how, 160'000))) << r.name;
        }
        // Poppler's lexer reads a comment as white space: behind one the number still counts.
        for (const std::string gap : {"", "%c\n", "%a\r%b\r\n "}) {
            const Bytes hostile = declaring(r.how, 33'000'000, gap);
            EXPECT_LT(hostile.size(), 1'000u) << r.name;
            EXPECT_EQ(pdfText::extract(hostile), std::nullopt) << r.name << (gap.empty() ? "" : " behind a comment");
            EXPECT_EQ(refusal(loader::pdf(hostile, "big.pdf")),
                      ChatAttachmentError::unreadable("big.pdf", "Its file is damaged."))
                << r.name;
        }
        if (!r.readsRows) {
            EXPECT_TRUE(pdfText::extract(declaring(r.how, 4000, "%c\n"))) << r.name;
        }
    }
    // Repairing, poppler takes "obj" however the word goes on (a fuzzed file's
    // "33000000 0 objent" cost 1.3 GB and 2.4 s).
    Bytes runOn = declaring(Declared::repairedHeader, 33'000'000);
    const std::string header = "33000000 0 obj\n";
    const auto at = std::search(runOn.begin(), runOn.end(), header.begin(), header.end());
    ASSERT_NE(at, runOn.end());
    runOn.insert(at + std::ptrdiff_t(header.size()) - 1, {'e', 'n', 't'});
    EXPECT_EQ(pdfText::extract(runOn), std::nullopt);
    // Past an int a subsection is no table to poppler: it rebuilds one from the
    // object headers, at no cost, and the file reads.
    const auto rebuilt = pdfText::extract(declaring(Declared::subsection, 4'294'967'296));
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt->text.find("Hello"), std::string::npos);
}

// Poppler's layout of a page grew faster than its words: 20,000 scattered
// ones cost seconds after the clock had stopped. The words come in the order
// the page draws them, and a page adds no more characters than the text may
// hold, so a packed page cannot fill memory either.
TEST_F(ChatAttachmentLoaderTest, PDFPageTextComesInDrawingOrderAndIsCapped) {
    std::mt19937 random(7);
    std::string scattered, expected;
    for (int i = 0; i < 20'000; ++i) {
        const std::string word{char('a' + random() % 26), char('a' + random() % 26)};
        scattered += "BT /F1 4 Tf " + std::to_string(random() % 600) + " " + std::to_string(random() % 780) + " Td (" +
                     word + ") Tj ET\n";
        expected += word;
    }
    const Bytes page = pageBetweenWords(scattered, true);
    EXPECT_LT(page.size(), 200'000u);
    const auto got = pdfText::extract(page);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->cut);
    std::string letters;
    for (char c : got->text)
        if (c >= 'a' && c <= 'z') letters += c;
    // Compared by size first: a failure never prints 40,000 letters.
    ASSERT_EQ(letters.size(), expected.size() + 6);
    EXPECT_TRUE(letters == "egin" + expected + "nd"); // "Begin" and "End" around the words

    pdfText::Limits small;
    small.maxTextBytes = 1'000;
    const auto capped = pdfText::extract(page, small);
    ASSERT_TRUE(capped);
    EXPECT_TRUE(capped->cut);
    EXPECT_EQ(capped->text.rfind("Begin", 0), 0u);
    // Each character kept may bring one separator.
    EXPECT_LE(capped->text.size(), 2 * small.maxTextBytes + 1);
    EXPECT_EQ(capped->text.find("End"), std::string::npos);
}

TEST_F(ChatAttachmentLoaderTest, FilesAreMeasuredBeforeTheyAreRead) {
    writeAll(path("notes.txt"), Bytes(600 * 1024, 'a'));
    EXPECT_EQ(refusal(loader::readFile(path("notes.txt").string())),
              ChatAttachmentError::tooLarge("notes.txt", 600 * 1024, ChatAttachmentLimits::maxTextBytes));
    // Sparse: refused from its size alone.
    { std::ofstream(path("huge.txt")); }
    fs::resize_file(path("huge.txt"), 2'000'000);
    EXPECT_EQ(refusal(loader::readFile(path("huge.txt").string())),
              ChatAttachmentError::tooLarge("huge.txt", 2'000'000, 1'048'576));
    writeAll(path("ok.txt"), Bytes{'h', 'i'});
    EXPECT_EQ(accepted(loader::readFile(path("ok.txt").string())).name, "ok.txt");

    // Only regular files are opened: a pipe would block for ever, a device never ends.
    fs::create_directory(path("folder.png"));
    ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero.txt"));
    for (const char* name : {"folder.png", "pipe.txt", "zero.txt"})
        EXPECT_EQ(refusal(loader::readFile(path(name).string())), ChatAttachmentError::unsupported(name)) << name;
    EXPECT_EQ(refusal(loader::readFile(path("sketch.xyz").string())), ChatAttachmentError::unsupported("sketch.xyz"));

    // Damaged files are unreadable, never sent.
    Bytes png = encoded(gradient(200, 100), "png");
    png.resize(png.size() / 2);
    EXPECT_EQ(refusal(loader::image(png, "cut.png")), ChatAttachmentError::unreadable("cut.png", "Its file is damaged."));
    Bytes pdf = pdfWith({"text"});
    pdf.resize(pdf.size() / 3);
    EXPECT_EQ(refusal(loader::pdf(pdf, "cut.pdf")), ChatAttachmentError::unreadable("cut.pdf", "Its file is damaged."));
    EXPECT_EQ(refusal(loader::load(Bytes{'x'}, "blob.bin")), ChatAttachmentError::unsupported("blob.bin"));
}

TEST_F(ChatAttachmentLoaderTest, PastesAndDropsChooseWhatTheyCarry) {
    const QByteArray png = [] {
        const Bytes b = encoded(gradient(40, 30), "png");
        return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    }();
    QMimeData textAndPicture;
    textAndPicture.setText("a caption");
    textAndPicture.setData("image/png", png);
    EXPECT_EQ(loader::pasted(textAndPicture), std::nullopt) << "text wins: the field takes it";

    QMimeData picture;
    picture.setData("image/png", png);
    const auto pastedPicture = loader::pasted(picture);
    ASSERT_TRUE(pastedPicture);
    ASSERT_EQ(pastedPicture->size(), 1u);
    EXPECT_EQ(accepted(pastedPicture->front()).name, "Pasted image.png");

    writeAll(path("a.txt"), Bytes{'a'});
    writeAll(path("b.png"), Bytes(png.begin(), png.end()));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(path("a.txt").string())),
                   QUrl::fromLocalFile(QString::fromStdString(path("b.png").string()))});
    files.setText("a.txt b.png");
    const auto pastedFiles = loader::pasted(files);
    ASSERT_TRUE(pastedFiles);
    ASSERT_EQ(pastedFiles->size(), 2u);
    EXPECT_EQ(accepted((*pastedFiles)[0]).name, "a.txt");
    EXPECT_EQ(accepted((*pastedFiles)[1]).name, "b.png");
    EXPECT_EQ(loader::pasted(QMimeData()), std::nullopt);

    const auto dropped = loader::load(loader::snapshot(picture));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(accepted(dropped.front()).name, "Dropped image.png");
    QMimeData odd;
    odd.setData("application/x-something-else", "xyz");
    const auto unsupported = loader::load(loader::snapshot(odd));
    ASSERT_EQ(unsupported.size(), 1u);
    EXPECT_EQ(std::string(refusal(unsupported.front())->what()),
              "That item: this kind of file can't be sent. Attach images (PNG, JPEG, GIF, WebP, HEIC), PDFs or text "
              "files (TXT, CSV, JSON, SVG, DXF, G-code…).");
    const auto fromFiles = loader::load(loader::snapshot(files));
    EXPECT_EQ(fromFiles.size(), 2u);
    QMimeData empty;
    empty.setData("image/png", QByteArray());
    EXPECT_TRUE(loader::load(loader::snapshot(empty)).empty()) << "no data: neither attachment nor issue";
}

ChatAttachment sized(Kind kind, std::string name, std::size_t bytes) {
    ChatAttachment a;
    a.id = Uuid::random();
    a.name = std::move(name);
    a.kind = kind;
    a.mimeType = kind == Kind::image ? "image/png" : kind == Kind::pdf ? "application/pdf" : "text/plain";
    a.data = Bytes(bytes, 'x');
    return a;
}

TEST_F(ChatAttachmentLoaderTest, MergingKeepsOrderAndTheLimits) {
    const loader::Kinds chat{Kind::image, Kind::pdf, Kind::text};
    std::vector<ChatAttachment> attachments;
    std::vector<AttachmentIssue> issues;
    std::vector<AttachmentLoad> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(sized(Kind::image, "p" + std::to_string(i) + ".png", 10));
    loader::merge(twelve, attachments, issues, chat);
    ASSERT_EQ(attachments.size(), 10u);
    EXPECT_EQ(attachments.back().name, "p9.png");
    ASSERT_EQ(issues.size(), 2u);
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.name, "");
        EXPECT_EQ(issue.message, "One message can carry at most 10 files.");
    }
    EXPECT_NE(issues[0].id, issues[1].id);

    // Earlier entries stay as they were; the reference images take pictures only.
    const auto before = attachments;
    const auto issuesBefore = issues;
    loader::merge({sized(Kind::pdf, "plan.pdf", 10), ChatAttachmentError::unreadable("cut.png")}, attachments, issues,
                  {Kind::image});
    EXPECT_EQ(attachments, before);
    ASSERT_EQ(issues.size(), 4u);
    EXPECT_TRUE(std::equal(issuesBefore.begin(), issuesBefore.end(), issues.begin()));
    EXPECT_EQ(issues[2].message, "plan.pdf: only images can be used here.");
    EXPECT_EQ(issues[2].name, "plan.pdf");
    EXPECT_EQ(issues[3].message, "cut.png couldn't be read.");

    // In order: the second would pass the total and is refused; the third fits.
    std::vector<ChatAttachment> three;
    std::vector<AttachmentIssue> threeIssues;
    loader::merge({sized(Kind::pdf, "a.pdf", 9'000'000), sized(Kind::pdf, "b.pdf", 9'000'000),
                   sized(Kind::pdf, "c.pdf", 1'000'000)},
                  three, threeIssues, chat);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[1].name, "c.pdf");
    ASSERT_EQ(threeIssues.size(), 1u);
    EXPECT_EQ(threeIssues[0].name, "b.pdf");
    EXPECT_EQ(threeIssues[0].message,
              ChatAttachmentError::totalTooLarge("b.pdf", ChatAttachmentLimits::maxTotalBytes).what());
}

// With a reading program installed every decode of the chat's attachments
// is its: a program that dies on every request leaves each picture and PDF
// unreadable, and nothing of them is decoded here.
TEST_F(ChatAttachmentLoaderTest, EveryDecodeGoesToTheInstalledReadingProgram) {
    const fs::path dying = path("dying-reader");
    std::ofstream(dying) << "#!/bin/sh\nexit 1\n";
    fs::permissions(dying, fs::perms::owner_all);
    (void)installReadingProgram(dying.string());

    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QImage big(3000, 2000, QImage::Format_ARGB32);
    big.fill(Qt::transparent);
    const auto pngOf = [](const QImage& image) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return Bytes(out.begin(), out.end());
    };
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"small.png", pngOf(photo)},
        {"large.png", pngOf(big)},
        {"photo.heic", testing::heicOf(10, 200, 10)},
        {"plan.pdf", pdfWith({"Cut list for the sign"})},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(refusal(loader::load(f.bytes, f.name)));
    }
    EXPECT_FALSE(loader::thumbnail(files[0].bytes, 64));

    ReadingClient::install(nullptr);
    // Read here again once the tests ask for the decoders in process.
    installInProcessReading();
    for (const auto& f : files) EXPECT_FALSE(refusal(loader::load(f.bytes, f.name))) << f.name;
}

// Nothing is read in the application's own process unless asked for by name:
// with no reader installed, or with the reading program missing, every
// picture and PDF is refused, saying so.
TEST_F(ChatAttachmentLoaderTest, WithoutItsReadingProgramNothingIsReadAndTheReasonSaysSo) {
    const Bytes files[] = {encoded(gradient(300, 200), "png"), pdfWith({"Cut list for the sign"})};
    const char* names[] = {"sign.png", "plan.pdf"};
    const fs::path missing = path("no-such-folder") / "tavren-reader";
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "a program not there" : "nothing installed");
        ImageCodec::install(nullptr);
        ImageThumbnailer::install(nullptr);
        DocumentText::install(nullptr);
        setReadingProgramPlaces("");
        if (installed) (void)installReadingProgram(missing.string());
        const std::string sentence = installed ? "Tavren's reading program is not installed (looked for " +
                                                     missing.string() + ")."
                                               : "Tavren's reading program is not installed.";
        for (std::size_t i = 0; i < std::size(files); ++i) {
            const auto refused = refusal(loader::load(files[i], names[i]));
            ASSERT_TRUE(refused) << names[i];
            EXPECT_EQ(std::string(refused->what()), std::string(names[i]) + " couldn't be read. " + sentence);
        }
    }
    ReadingClient::install(nullptr);
    installInProcessReading();
}

// What a picture's header tells is the reading program's answer: a program
// that says a small PNG is a 2000 x 1500 JPEG past the loading caps has the
// picture refused as too large, where Qt's reader here would have read it.
TEST_F(ChatAttachmentLoaderTest, TheHeadersQuestionsAreAnsweredByTheReadingProgram) {
    reading::Facts facts;
    std::strcpy(facts.format, "jpeg");
    facts.fitsWhole = 0;
    reading::Answer answer;
    answer.outcome = reading::Outcome::done;
    answer.layout = reading::Layout::facts;
    answer.width = 2000;
    answer.height = 1500;
    answer.bytes = sizeof facts;
    // Its `ready` first, of this build, as the reading program says it.
    reading::Answer ready;
    ready.outcome = reading::Outcome::ready;
    const std::string build(reading::buildVersion());
    ready.bytes = build.size();
    const fs::path told = path("facts.bin"), header = path("answer.bin"), reader = path("telling-reader");
    std::ofstream(told, std::ios::binary).write(reinterpret_cast<const char*>(&facts), sizeof facts);
    {
        std::ofstream out(header, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&ready), sizeof ready);
        out.write(build.data(), std::streamsize(build.size()));
        // The request said taken, and answered, both by its number.
        reading::Answer taken;
        taken.outcome = reading::Outcome::taken;
        taken.request = answer.request = 1;
        out.write(reinterpret_cast<const char*>(&taken), sizeof taken);
        out.write(reinterpret_cast<const char*>(&answer), sizeof answer);
    }
    // Its facts into the answer memory (mapped: the program may write no file),
    // their header on the channel.
    std::ofstream(reader) << "#!/bin/sh\n/usr/bin/python3 -c \"import mmap; m = mmap.mmap(4, 24); m[:24] = open('"
                          << told.string() << "', 'rb').read()\"\ncat '" << header.string() << "'\nexec sleep 5\n";
    fs::permissions(reader, fs::perms::owner_all);
    (void)installReadingProgram(reader.string());
    const auto refused = refusal(loader::load(encoded(gradient(30, 20), "png"), "small.png"));
    ReadingClient::install(nullptr);
    installInProcessReading();
    ASSERT_TRUE(refused);
    EXPECT_EQ(std::string(refused->what()), "small.png couldn't be read. Its picture is larger than Tavren reads.");
}

// Whether each read it was asked for was one that may leave the machine.
struct ReachSeen {
    std::vector<bool> outgoing;
};

class SeeingThumbnailer final : public ImageThumbnailer {
public:
    explicit SeeingThumbnailer(ReachSeen& seen) : seen_(seen) {}
    std::optional<std::vector<std::uint8_t>> thumbnailPNG(std::span<const std::uint8_t> data, int maxSide) const override {
        seen_.outgoing.push_back(OutgoingReads::held());
        return QtImageThumbnailer().thumbnailPNG(data, maxSide);
    }

private:
    ReachSeen& seen_;
};

class SeeingDocumentText final : public DocumentText {
public:
    explicit SeeingDocumentText(ReachSeen& seen) : seen_(seen) {}
    ReadResult<DocumentTextRead> pdfText(std::span<const std::uint8_t>, const DocumentTextLimits&) const override {
        seen_.outgoing.push_back(OutgoingReads::held());
        return DocumentTextRead{"Cut list", false};
    }

private:
    ReachSeen& seen_;
};

// An attachment's picture, its thumbnail and a PDF's text are sent to the
// provider: each is read as a read that may leave the machine, on every door
// (a file, bytes dropped, a paste), and nothing read outside them is.
TEST_F(ChatAttachmentLoaderTest, WhatIsSentIsReadAsLeavingTheMachine) {
    ReachSeen seen;
    ImageThumbnailer::install(std::make_shared<SeeingThumbnailer>(seen));
    DocumentText::install(std::make_shared<SeeingDocumentText>(seen));
    const Bytes png = encoded(gradient(30, 20), "png");
    const fs::path file = path("sign.png");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    loader::DropSnapshot pasted;
    pasted.mimeType = "image/png";
    pasted.data = QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
    pasted.name = "Pasted image.png";
    const std::function<void()> doors[] = {
        [&] { (void)loader::load(png, "sign.png"); },
        [&] { (void)loader::readFile(file.string()); },
        [&] { (void)loader::load(pasted); },
        [&] { (void)loader::load(pdfWith({"Cut list"}), "plan.pdf"); },
    };
    for (const auto& door : doors) door();
    (void)ImageThumbnailer::current()->thumbnailPNG(png, 64);
    installInProcessReading();
    EXPECT_EQ(seen.outgoing, (std::vector<bool>{true, true, true, true, false}));
}

} // namespace
} // namespace quarn
