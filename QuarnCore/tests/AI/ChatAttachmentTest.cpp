/*
 * Checks how a file becomes a chat attachment, from the kind chosen by its extension through
 * decoding and size limits to the text, token estimate and JSON made from it. Refusals take two
 * routes: building an attachment from text bytes throws a ChatAttachmentError, while the limits
 * check returns one, with an empty optional meaning that the file fits. The sentences are compared
 * literally because the error carries the wording itself. Decoding is also compared with iconv as
 * an independent reference, which has to know Windows-1252 for that test to pass.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/Foundation/Error.h"

using namespace quarn;

namespace {

using Kind = ChatAttachment::Kind;
using Bytes = ChatAttachment::Bytes;
namespace Limits = ChatAttachmentLimits;

// A plain literal ends at its first zero byte on the way into a string_view. Text with a zero
// inside has to be passed as a std::string with its length.
Bytes bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// Fills the data with the given number of x bytes and makes no checks, so even an image or a PDF
// can be built at an exact size.
ChatAttachment attachment(Kind kind, std::size_t bytes, std::string name = "a.bin",
                          std::optional<std::string> pdfText = std::nullopt) {
    return {Uuid::random(), std::move(name), kind, "application/octet-stream", Bytes(bytes, 'x'), std::move(pdfText)};
}

// Glibc's converter, an implementation of the code page that shares nothing
// with ours: none where it refuses the bytes.
std::optional<std::string> iconvWindows1252(std::string_view in) {
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // The input is copied because iconv wants a pointer to non-const text. Four bytes for each
    // input byte are enough, as no Windows-1252 character needs more than three in UTF-8, so a
    // failure cannot come from a full buffer.
    std::string input(in), output(in.size() * 4 + 4, '\0');
    char* src = input.data();
    char* dst = output.data();
    std::size_t srcLeft = input.size(), dstLeft = output.size();
    const std::size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Closed before the result is examined, so that the descriptor is released on both ways out.
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return std::nullopt;
    // iconv lowers dstLeft by what it writes. One euro byte gets a buffer of 8, leaves 5 and so
    // keeps 3.
    output.resize(output.size() - dstLeft);
    return output;
}

struct KindRow {
    std::string extension;
    std::optional<Kind> kind;
    std::string textMime;
};

TEST(ChatAttachmentKinds, ByExtensionInAnyCase) {
    const KindRow rows[] = {
        {"PNG", Kind::image, "text/plain"},
        {"Jpeg", Kind::image, "text/plain"},
        {"HEIC", Kind::image, "text/plain"},
        {"webp", Kind::image, "text/plain"},
        {"tiff", Kind::image, "text/plain"},
        {"Pdf", Kind::pdf, "text/plain"},
        {"QUARN", Kind::text, "application/json"},
        {"json", Kind::text, "application/json"},
        {"plist", Kind::text, "application/xml"},
        {"Svg", Kind::text, "image/svg+xml"},
        {"csv", Kind::text, "text/csv"},
        {"markdown", Kind::text, "text/markdown"},
        {"HTM", Kind::text, "text/html"},
        {"gcode", Kind::text, "text/plain"},
        {"rtf", Kind::text, "text/plain"},
        {"zip", std::nullopt, "text/plain"},
        {"", std::nullopt, "text/plain"},
    };
    for (const KindRow& r : rows) {
        EXPECT_EQ(Limits::kind(r.extension), r.kind) << r.extension;
        // The MIME lookup tells text formats apart and answers text/plain for everything else
        // here, pictures and PDFs included.
        EXPECT_EQ(Limits::textMimeType(r.extension), r.textMime) << r.extension;
    }
    for (std::string_view ext : Limits::textExtensions) EXPECT_EQ(Limits::kind(ext), Kind::text) << ext;
}

// A row sets either text or error, never both, and that choice decides which branch of the test
// must run.
struct TextFileRow {
    const char* name;
    std::string fileName;
    Bytes bytes;
    std::optional<std::string> text; // none: refused
    std::optional<ChatAttachmentError> error;
    std::string mime = "text/plain";
};

TEST(ChatAttachmentTextFiles, AcceptOrRefuseWithTheirSentence) {
    const std::string bigText(262'144, 'a');
    // The extension is judged before the bytes: "hi" named photo.png is refused. Bytes that are
    // not valid UTF-8 are read as Windows-1252, so a final E9, which would open a longer UTF-8
    // sequence, becomes é, while 81 has no character there and is refused. A zero byte is refused
    // although it is valid UTF-8. In dir.v2/readme the dot belongs to the folder, so the file has
    // no extension.
    const TextFileRow rows[] = {
        {"no extension", "notes", bytesOf("hi"), std::nullopt, ChatAttachmentError::unsupported("notes")},
        {"a picture is not a text file", "photo.png", bytesOf("hi"), std::nullopt,
         ChatAttachmentError::unsupported("photo.png")},
        {"exactly the limit", "big.txt", bytesOf(bigText), bigText, std::nullopt},
        {"one byte over", "big.txt", bytesOf(bigText + "a"), std::nullopt,
         ChatAttachmentError::tooLarge("big.txt", 262'145, 262'144)},
        {"zero byte in valid UTF-8", "z.txt", bytesOf(std::string("a\0b", 3)), std::nullopt,
         ChatAttachmentError::notText("z.txt")},
        {"lone Latin-1 byte through Windows-1252", "e.txt", bytesOf("caf\xE9"), "café", std::nullopt},
        {"Windows-1252 quotes and euro", "q.csv", bytesOf("\x93hi\x94 \x80"), "“hi” €", std::nullopt, "text/csv"},
        {"byte-order mark dropped", "bom.md", bytesOf("\xEF\xBB\xBFhello"), "hello", std::nullopt, "text/markdown"},
        {"undefined Windows-1252 byte 0x81", "u.txt", bytesOf("a\x81"), std::nullopt,
         ChatAttachmentError::notText("u.txt")},
        {"path keeps only its last component", "dir.v2/readme", bytesOf("x"), std::nullopt,
         ChatAttachmentError::unsupported("dir.v2/readme")},
        {"upper-case extension", "PART.NC", bytesOf("G0 X1"), "G0 X1", std::nullopt},
    };
    for (const TextFileRow& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            const ChatAttachment a = ChatAttachment::textFile(r.bytes, r.fileName);
            ASSERT_TRUE(r.text) << "accepted";
            // The data holds the decoded text as UTF-8, not the bytes that came in: the four bytes
            // of "caf\xE9" are stored as five.
            EXPECT_EQ(std::string(a.data->begin(), a.data->end()), *r.text);
            EXPECT_EQ(a.kind, Kind::text);
            EXPECT_EQ(a.mimeType, r.mime);
            EXPECT_EQ(a.name, r.fileName);
            EXPECT_EQ(a.pdfText, std::nullopt);
        } catch (const ChatAttachmentError& e) {
            ASSERT_TRUE(r.error) << "refused: " << e.what();
            EXPECT_EQ(e, *r.error);
            EXPECT_STREQ(e.what(), r.error->what());
        }
    }
}

TEST(ChatAttachmentTextFiles, TooLargeShowsBothSizesAsTheyRound) {
    try {
        // 262,145 / 1024 is 256.001, which rounds to the same 256 KB as the limit.
        ChatAttachment::textFile(Bytes(262'145, 'a'), "big.txt");
        FAIL() << "accepted";
    } catch (const ChatAttachmentError& e) {
        EXPECT_STREQ(e.what(), "big.txt is too big (256 KB; the limit is 256 KB).");
        EXPECT_EQ(e.fileName(), "big.txt");
    }
}

// Every single byte against glibc's converter. Our table refuses exactly the
// five bytes the code page leaves undefined; converters that map them to C1
// controls would take any binary file for text.
TEST(ChatAttachmentTextFiles, SingleBytesDecodeAsGlibcWindows1252) {
    // Zero is left out because decodeText refuses it, while iconv would convert it. From 128 up,
    // no single byte is valid UTF-8, so each of those goes through the Windows-1252 table.
    for (int b = 1; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        const std::optional<std::string> expected = iconvWindows1252(in);
        // Stays empty when decodeText throws, so a refusal compares equal to iconv's refusal.
        std::optional<std::string> got;
        try {
            got = ChatAttachment::decodeText(in, "b.txt");
        } catch (const ChatAttachmentError& e) {
            EXPECT_EQ(e.errorCase(), ChatAttachmentError::Case::notText);
        }
        EXPECT_EQ(got, expected) << "byte " << b;
    }
    // Names the five bytes outright, so this part holds without relying on iconv.
    for (const unsigned char undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_THROW(ChatAttachment::decodeText(std::string(1, static_cast<char>(undefined)), "b.txt"),
                     ChatAttachmentError);
}

struct CheckRow {
    const char* name;
    std::vector<ChatAttachment> existing;
    ChatAttachment added;
    std::optional<ChatAttachmentError> refusal;
};

TEST(ChatAttachmentLimitsCheck, FirstRefusalInOrder) {
    const std::vector<ChatAttachment> ten(10, attachment(Kind::text, 1));
    // The two files add up to 14,680,000 bytes, which leaves 64 below the total of 14,680,064 (14
    // × 1024 × 1024), and both stay within their own limits. A text of 64 bytes therefore fits and
    // one of 65 does not. A picture of 5,242,881 bytes breaks its own limit as well as the total,
    // and its own limit is the one reported.
    const std::vector<ChatAttachment> nearlyFull{attachment(Kind::pdf, 10'000'000), attachment(Kind::image, 4'680'000)};
    const CheckRow rows[] = {
        {"ten already, however small the new one", ten, attachment(Kind::text, 1, "t.txt"),
         ChatAttachmentError::tooMany(10)},
        {"nine already", std::vector<ChatAttachment>(9, attachment(Kind::text, 1)), attachment(Kind::text, 1),
         std::nullopt},
        {"picture at its limit", {}, attachment(Kind::image, 5'242'880), std::nullopt},
        {"picture one byte over", {}, attachment(Kind::image, 5'242'881, "p.png"),
         ChatAttachmentError::tooLarge("p.png", 5'242'881, 5'242'880)},
        {"PDF one byte over", {}, attachment(Kind::pdf, 10'485'761, "d.pdf"),
         ChatAttachmentError::tooLarge("d.pdf", 10'485'761, 10'485'760)},
        {"text one byte over", {}, attachment(Kind::text, 262'145, "t.txt"),
         ChatAttachmentError::tooLarge("t.txt", 262'145, 262'144)},
        {"total exactly reached", nearlyFull, attachment(Kind::text, 64, "t.txt"), std::nullopt},
        {"total one byte over", nearlyFull, attachment(Kind::text, 65, "t.txt"),
         ChatAttachmentError::totalTooLarge("t.txt", 14'680'064)},
        {"size refusal before the total", nearlyFull, attachment(Kind::image, 5'242'881, "p.png"),
         ChatAttachmentError::tooLarge("p.png", 5'242'881, 5'242'880)},
    };
    for (const CheckRow& r : rows) EXPECT_EQ(Limits::check(r.added, r.existing), r.refusal) << r.name;
}

TEST(ChatAttachmentErrors, SentencesAndFileNames) {
    struct Row {
        ChatAttachmentError error;
        std::string text;
        // Empty for the refusal that concerns the whole message rather than one file.
        std::optional<std::string> fileName;
    };
    // Sizes are divided by 1024 × 1024: 6,000,000 bytes make 5.72, shown as 5.7 MB.
    const Row rows[] = {
        {ChatAttachmentError::unsupported("a.zip"),
         "a.zip: this kind of file can't be sent. Attach images (PNG, JPEG, GIF, WebP, HEIC), PDFs or text files "
         "(TXT, CSV, JSON, SVG, DXF, G-code…).",
         "a.zip"},
        {ChatAttachmentError::tooLarge("p.png", 6'000'000, 5'242'880), "p.png is too big (5.7 MB; the limit is 5.0 MB).",
         "p.png"},
        {ChatAttachmentError::totalTooLarge("t.txt", 14'680'064),
         "t.txt doesn't fit: one message can carry 14.0 MB of files.", "t.txt"},
        {ChatAttachmentError::tooMany(10), "One message can carry at most 10 files.", std::nullopt},
        {ChatAttachmentError::unreadable("x.pdf"), "x.pdf couldn't be read.", "x.pdf"},
        {ChatAttachmentError::unreadable("x.png", "Its file is damaged."), "x.png couldn't be read. Its file is damaged.",
         "x.png"},
        {ChatAttachmentError::notText("b.txt"), "b.txt doesn't look like a text file.", "b.txt"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.error.what(), r.text);
        EXPECT_EQ(r.error.fileName(), r.fileName) << r.text;
    }
    // Equality takes in the case, the detail and the limit, not just the file name.
    EXPECT_NE(ChatAttachmentError::notText("a"), ChatAttachmentError::unreadable("a"));
    EXPECT_NE(ChatAttachmentError::unreadable("a", "Its file is damaged."), ChatAttachmentError::unreadable("a"));
    EXPECT_NE(ChatAttachmentError::tooLarge("a", 1, 2), ChatAttachmentError::tooLarge("a", 1, 3));
    // Binding to a const reference keeps the temporary alive to the end of the test, and what()
    // must give the full sentence through the base type too.
    const Error& base = ChatAttachmentError::unreadable("x");
    EXPECT_STREQ(base.what(), "x couldn't be read.");
}

TEST(ChatAttachmentText, SizeLabels) {
    // Kilobytes are whole numbers with halves rounded up: 2559 bytes are 2.499 and give 2, while
    // 2560 are 2.5 and give 3. The unit is chosen before rounding, so 1,048,575 bytes stay in
    // kilobytes and read 1024 KB rather than 1.0 MB.
    const std::pair<std::int64_t, std::string> rows[] = {
        {0, "0 B"},           {1023, "1023 B"},          {1024, "1 KB"},          {1536, "2 KB"},
        {2559, "2 KB"},       {2560, "3 KB"},            {262'144, "256 KB"},     {262'145, "256 KB"},
        {1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"},   {1'572'864, "1.5 MB"},   {14'680'064, "14.0 MB"},
    };
    for (const auto& [bytes, label] : rows) EXPECT_EQ(ChatAttachment::sizeLabel(bytes), label) << bytes;
}

TEST(ChatAttachmentText, FencesLongerThanAnyRun) {
    // The fence is one backtick longer than the longest run in the text and never shorter than
    // three, so a run of four needs five and a run of two still gets three. One final line feed is
    // absorbed, so "end" and "end\n" would look alike; a second one remains as a blank line.
    const std::pair<std::string, std::string> rows[] = {
        {"plain", "File: f.txt\n```\nplain\n```"},
        {"a ````b", "File: f.txt\n`````\na ````b\n`````"},
        {"``", "File: f.txt\n```\n``\n```"},
        {"end\n\n", "File: f.txt\n```\nend\n\n```"},
        {"end\n", "File: f.txt\n```\nend\n```"},
        {"", "File: f.txt\n```\n\n```"},
    };
    for (const auto& [text, wrapped] : rows) EXPECT_EQ(ChatAttachment::wrap("f.txt", text), wrapped) << text;
}

TEST(ChatAttachmentText, TextFormsAndTokenEstimates) {
    struct Row {
        const char* name;
        ChatAttachment a;
        std::string wrapped;
        std::int64_t tokens;
    };
    auto repeated = [](std::string_view piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    ChatAttachment text = ChatAttachment::text("one\ntwo\n", "n.txt", "text/plain");
    ChatAttachment broken = attachment(Kind::text, 0, "b.txt");
    // Sets the bytes directly, past any decoding, so that wrappedText meets a byte that is not
    // UTF-8 and has to show U+FFFD for it.
    broken.data = bytesOf("a\xFF");
    // Text costs its bytes divided by four, rounded down: 4099 gives 1024 and 2 gives 0. A picture
    // costs a flat 1000. A PDF costs a quarter of its characters but at least 1000, so 3999 and
    // 4000 both give 1000 and 10,000 give 2500; counted in bytes, 3999 of these letters would give
    // 1999. White space around PDF text is trimmed, the wide U+3000 included.
    const Row rows[] = {
        {"picture", attachment(Kind::image, 9, "p.png"), "[attached: p.png]", 1000},
        {"text", text, "File: n.txt\n```\none\ntwo\n```", 2},
        {"text with a bad byte", broken, "File: b.txt\n```\na\xEF\xBF\xBD\n```", 0},
        {"PDF with text", attachment(Kind::pdf, 40, "d.pdf", " \n Hello\n\n"),
         "File: d.pdf (text extracted from the PDF)\n```\nHello\n```", 1000},
        {"PDF of white space only", attachment(Kind::pdf, 40, "s.pdf", " \n\t\u3000\n"),
         "File: s.pdf (a PDF with no readable text; it may be a scan)", 1000},
        {"PDF without text", attachment(Kind::pdf, 40, "s.pdf"),
         "File: s.pdf (a PDF with no readable text; it may be a scan)", 1000},
        // Characters, not bytes: "é" is two bytes.
        {"PDF text of 3,999 characters", attachment(Kind::pdf, 1, "c.pdf", repeated("é", 3999)), "", 1000},
        {"PDF text of 4,000 characters", attachment(Kind::pdf, 1, "c.pdf", repeated("é", 4000)), "", 1000},
        {"PDF text of 10,000 characters", attachment(Kind::pdf, 1, "c.pdf", repeated("é", 10000)), "", 2500},
        {"text of 4,099 bytes", attachment(Kind::text, 4099, "t.txt"), "", 1024},
    };
    for (const Row& r : rows) {
        // The long rows leave this empty because they test the estimate alone.
        if (!r.wrapped.empty()) {
            EXPECT_EQ(r.a.wrappedText(), r.wrapped) << r.name;
        }
        EXPECT_EQ(r.a.tokenEstimate(), r.tokens) << r.name;
    }
}

TEST(ChatAttachmentValue, DerivedValuesAndJsonForm) {
    ChatAttachment a{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "a.png", Kind::image, "image/png",
                     bytesOf("foobar"), std::nullopt};
    EXPECT_EQ(a.byteCount(), 6u);
    EXPECT_TRUE(a.isImage());
    EXPECT_EQ(a.base64(), "Zm9vYmFy");
    EXPECT_EQ(a.dataURL(), "data:image/png;base64,Zm9vYmFy");
    EXPECT_EQ(a.placeholder(), "[attached: a.png]");

    const nlohmann::json j = a.toJson();
    // The whole object is compared, so a PDF text that is not set must leave out its key instead
    // of writing null.
    EXPECT_EQ(j, nlohmann::json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a.png","kind":"image",
        "mimeType":"image/png","data":"Zm9vYmFy"})"));
    EXPECT_EQ(ChatAttachment::fromJson(j), a);
    a.pdfText = "x";
    EXPECT_EQ(ChatAttachment::fromJson(a.toJson()), a);
    EXPECT_EQ(std::hash<ChatAttachment>{}(ChatAttachment::fromJson(a.toJson())), std::hash<ChatAttachment>{}(a));

    // Each pass removes one key from a fresh copy, which shows that every one of the five is
    // required by itself.
    for (const char* key : {"id", "name", "kind", "mimeType", "data"}) {
        nlohmann::json missing = j;
        missing.erase(key);
        EXPECT_THROW(ChatAttachment::fromJson(missing), DecodingError) << key;
    }
    nlohmann::json wrong = j;
    // Kinds in JSON are matched by exact case, unlike file extensions.
    wrong["kind"] = "Image";
    EXPECT_THROW(ChatAttachment::fromJson(wrong), DecodingError);
    // Starts again from the good value, so that the data is the only thing wrong.
    wrong = j;
    wrong["data"] = "not base64!";
    EXPECT_THROW(ChatAttachment::fromJson(wrong), DecodingError);

    const ChatAttachment t = ChatAttachment::text("hé", "n.md", "text/markdown");
    // One byte for h and two for é: the count is of bytes, not characters.
    EXPECT_EQ(t.byteCount(), 3u);
    // Every call makes a new id, so two attachments of the same text are still different ones.
    EXPECT_NE(t.id, ChatAttachment::text("hé", "n.md", "text/markdown").id);
}

} // namespace
