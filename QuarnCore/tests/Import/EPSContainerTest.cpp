/*
 * Checks how an EPS file is unwrapped and read: which bytes count as its PostScript, what box and
 * producer its comments give, and how its text splits into tokens. Small helpers build the input
 * in memory, so no fixture files are needed. Container cases go through errorCode, which turns a
 * thrown ImportError into a number a table can hold, and lexer cases go through tokens, which runs
 * a Lexer until it has nothing more to give. The tests are mostly tables of input and expected
 * result, with a trace naming the row that fails.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "EPSTestSupport.h"
#include "QuarnCore/Import/EPS/EPSImporter.h"

using namespace quarn;
using namespace quarn::EPSImporter;

namespace {

using epstest::bytesOf;

// Writes the low byte first, so 30 becomes 1E 00 00 00. The four bytes at the offset must already
// exist, since nothing is grown here.
void putLE32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A binary EPS header followed by the PostScript and the preview sections.
Bytes binaryEPS(std::string_view ps, std::uint32_t psOffset, std::uint32_t psLength, std::string_view tiff,
                std::uint32_t tiffLength) {
    // The PostScript always lands at byte 30, whatever psOffset says. Offset and lengths are
    // written as passed in, which lets a case claim a section that doesn't match the bytes.
    Bytes out(30, 0);
    out[0] = 0xC5, out[1] = 0xD0, out[2] = 0xD3, out[3] = 0xC6;
    out.insert(out.end(), ps.begin(), ps.end());
    // Must be taken before the preview is appended, while the size is still the preview's starting
    // position.
    const auto tiffOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), tiff.begin(), tiff.end());
    putLE32(out, 4, psOffset);
    putLE32(out, 8, psLength);
    putLE32(out, 20, tiff.empty() ? 0 : tiffOffset);
    putLE32(out, 24, tiffLength);
    return out;
}

// Gives the code of the ImportError thrown, or 0 if the data unwraps. The domain and message are
// checked here too, so a table row only needs to state the code. An exception of another type
// passes through and fails the test.
int errorCode(const Bytes& data) {
    try {
        container(data);
    } catch (const ImportError& e) {
        EXPECT_EQ(e.domain(), "Quarn.EPS");
        EXPECT_STREQ(e.what(), "This file isn't an EPS (PostScript) file.");
        return e.code();
    }
    return 0;
}

std::vector<Token> tokens(std::string_view text) {
    const Bytes b = bytesOf(text);
    Lexer lx{b, 0};
    std::vector<Token> out;
    while (auto t = lx.next()) out.push_back(*t);
    return out;
}

// These builders fill kind, number and text in that order and leave the parts a token doesn't use
// at zero or empty.
Token num(double v) { return {Token::Kind::number, v, {}}; }
Token name(std::string s) { return {Token::Kind::name, 0, std::move(s)}; }
Token lit(std::string s) { return {Token::Kind::literal, 0, std::move(s)}; }
Token cmt(std::string s) { return {Token::Kind::comment, 0, std::move(s)}; }
Token kind(Token::Kind k) { return {k, 0, {}}; }

} // namespace

TEST(EPSContainer, BinaryHeaderAndTheSearchForTheMagic) {
    // 35 bytes long, so in the files built from it the PostScript fills bytes 30 to 64 and a
    // preview starts at 65.
    const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n0 0 moveto\n";
    const auto n = static_cast<std::uint32_t>(ps.size());
    // A readable binary EPS, with and without a usable preview section.
    const Container good = container(binaryEPS(ps, 30, n, std::string_view("II*\0TIFF", 8), 8));
    EXPECT_EQ(good.postScript, bytesOf(ps));
    ASSERT_TRUE(good.preview);
    EXPECT_EQ(good.preview->size(), 8u);
    // The header claims 400 preview bytes but only 4 are there. That costs the preview alone; the
    // PostScript must still come out.
    const Container noPreview = container(binaryEPS(ps, 30, n, std::string_view("II*\0", 4), 400));
    EXPECT_EQ(noPreview.postScript, bytesOf(ps));
    EXPECT_FALSE(noPreview.preview);

    struct Case {
        const char* what;
        Bytes data;
        int code; // 0: unwraps
    };
    // After 1022 bytes of junk, %! takes bytes 1022 and 1023, the last two of the first 1024. One
    // more junk byte moves the ! to index 1024, and the search must fail.
    const std::string junk1022(1022, 'x'), junk1023(1023, 'x');
    // The bad sections are off by one, so just one rule is broken at a time: 29 + 35 = 64 still
    // lies inside the 65-byte file, while 30 + 36 = 66 runs past its end. The last row starts with
    // the binary magic but has only 8 bytes, too few for the 30-byte header, so it is searched for
    // %! like plain text.
    const std::vector<Case> cases{
        {"PostScript length 0", binaryEPS(ps, 30, 0, "", 0), 1},
        {"PostScript offset below 30", binaryEPS(ps, 29, n, "", 0), 1},
        {"PostScript section past the end", binaryEPS(ps, 30, n + 1, "", 0), 1},
        {"1022 bytes of junk before %!", bytesOf(junk1022 + "%!PS\n"), 0},
        {"1023 bytes of junk before %!", bytesOf(junk1023 + "%!PS\n"), 1},
        {"no %! at all", bytesOf("just some text"), 1},
        {"empty", Bytes{}, 1},
        {"short binary-looking data is plain text", bytesOf("\xC5\xD0\xD3\xC6%!PS"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorCode(c.data), c.code);
    }
    // The junk before %! is cut off, not handed on with the PostScript.
    EXPECT_EQ(container(bytesOf(junk1022 + "%!PS\n")).postScript, bytesOf("%!PS\n"));
}

TEST(EPSContainer, BoundingBoxComments) {
    struct Case {
        const char* text;
        std::optional<Rect2> box;
    };
    // A usable HiResBoundingBox wins over the plain one, and a malformed one falls back to it. A
    // box without width gives nothing, and so does (atend), even with real numbers in the trailer.
    // An indented comment doesn't count, while tabs and a CR LF line end are accepted.
    const std::vector<Case> cases{
        {"%!PS\n%%BoundingBox: 0 0 100 50\n", Rect2(0, 0, 100, 50)},
        {"%!PS\n%%BoundingBox: 0 0 100 50\n%%HiResBoundingBox: 0.5 0.25 99.5 49.75\n", Rect2(0.5, 0.25, 99.5, 49.75)},
        {"%!PS\n%%BoundingBox: 0 0 0 100\n", std::nullopt},
        {"%!PS\n%%BoundingBox: (atend)\n%%Trailer\n%%BoundingBox: 0 0 10 10\n", std::nullopt},
        {"%!PS\n  %%BoundingBox: 1 2 3 4\n%%BoundingBox: 5 6 7 8\r\n", Rect2(5, 6, 7, 8)},
        {"%!PS\n%%HiResBoundingBox: 1 2 x 3\n%%BoundingBox:\t1 2\t30 40\n", Rect2(1, 2, 30, 40)},
        {"%!PS\n%%BoundingBox: 1 2 3\n", std::nullopt},
        {"%!PS\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(boundingBox(bytesOf(c.text)), c.box);
    }
}

TEST(EPSContainer, ProducerFromCreatorAndMarkers) {
    struct Case {
        std::string text;
        // How far the prolog reaches. With 0 a marker near the start is still found, but the one
        // at byte 5005 of the late text isn't; passing the full length brings it into range.
        std::size_t prologEnd;
        std::optional<Producer> producer;
    };
    const std::string late = "%!PS\n" + std::string(5000, ' ') + "Adobe_AGM_Core\n";
    // Several rows hold two hints and fix which wins: poppler over cairo, and cairo over
    // Ghostscript. Ghostscript counts only when ps2write or eps2write is named too. The Creator
    // match ignores case, as CAIRO shows, but the pdfSetup marker doesn't.
    const std::vector<Case> cases{
        {"%!PS\n%%Creator: CAIRO 1.16\n", 0, Producer::cairo},
        {"%!PS\n%%Creator: poppler via cairo\n", 0, Producer::poppler},
        {"%!PS\n%%Creator: xpdf/pdftops\n", 0, Producer::poppler},
        {"%!PS\n/pdfSetup { } def\n", 0, Producer::poppler},
        {"%!PS\n%%Creator: CorelDRAW\n", 0, Producer::corel},
        {"%!PS\n/wCorelDict 300 dict def\n", 0, Producer::corel},
        {"%!PS\n%%Creator: Adobe Illustrator(R) 24\n%%BeginResource: procset Adobe_AGM_Core\n", 0, Producer::illustrator},
        {"%!PS\n/Adobe_Illustrator_AI5 dup\n", 0, Producer::illustratorLegacy},
        {"%!PS\n%%Creator: Adobe Illustrator(R) 8.0\n", 0, Producer::illustrator},
        {"%!PS\n%%Creator: GPL Ghostscript\n", 0, std::nullopt},
        {"%!PS\n%%Creator: GPL Ghostscript 10000 (eps2write)\n", 0, Producer::ghostscript},
        {"%!PS\n%%Creator: cairo via GPL Ghostscript (ps2write)\n", 0, Producer::cairo},
        {"%!PS\n/pdfsetup\n", 0, std::nullopt},
        {late, 0, std::nullopt},
        {late, late.size(), Producer::illustrator},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters so the late text doesn't put 5000 spaces into a failure message.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(producer(bytesOf(c.text), c.prologEnd), c.producer);
    }
}

TEST(EPSLexer, NumberForms) {
    struct Case {
        const char* word;
        std::optional<double> value;
    };
    // A radix must lie in 2 to 36, its digits must be below it, and a sign may follow the #, so
    // 2#-101 is -5. Radix values stop at the signed 64-bit maximum: 16#7FFFFFFFFFFFFFFF passes,
    // rounded to 2^63 as a double, and one more has no value. 1e400 has none either, being too
    // large for a double.
    const std::vector<Case> cases{
        {"16#FF", 255.0}, {"8#777", 511.0}, {"36#z", 35.0}, {"2#-101", -5.0}, {"16#ff", 255.0},
        {"1#0", std::nullopt}, {"37#1", std::nullopt}, {"2#2", std::nullopt}, {"16#", std::nullopt},
        {"16#7FFFFFFFFFFFFFFF", 9223372036854775807.0}, {"16#8000000000000000", std::nullopt},
        {".5", 0.5}, {"-.5", -0.5}, {"+.5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0}, {"-2.5E-1", -0.25}, {"+7", 7.0},
        {"5.e1", 50.0}, {"007", 7.0},
        {"1e", std::nullopt}, {"1.2.3", std::nullopt}, {"-", std::nullopt}, {"e5", std::nullopt},
        {"1e400", std::nullopt}, {".", std::nullopt}, {"-.", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Lexer::number(c.word), c.value);
    }
}

TEST(EPSLexer, Tokens) {
    using K = Token::Kind;
    struct Case {
        const char* text;
        std::vector<Token> expected;
    };
    // A lone slash is a literal with an empty name, while a double slash gives a plain name.
    // Comments survive only at a line start and only for some prefixes: %% and
    // %AI9_PrivateDataBegin do, %AI5_Other doesn't. A stray ) or single > is skipped, an unclosed
    // string still yields its token, and a vertical tab is part of a name, not a separator.
    const std::vector<Case> cases{
        {"/ //fill /a", {lit(""), name("fill"), lit("a")}},
        {"(a (nested) string) (esc \\) still) 1", {kind(K::string), kind(K::string), num(1)}},
        {"<48656c6c6f> <~87cURD]i~> x", {kind(K::string), kind(K::string), name("x")}},
        {"<< /A 1 >> [ ] { }", {kind(K::dictBegin), lit("A"), num(1), kind(K::dictEnd), kind(K::arrayBegin),
                                kind(K::arrayEnd), kind(K::procBegin), kind(K::procEnd)}},
        {"1 % a comment 2\n3", {num(1), num(3)}},
        {"%%EOF\n%%Trailer", {cmt("%%EOF"), cmt("%%Trailer")}},
        {"x %%NotAtLineStart\n", {name("x")}},
        {"%AI9_PrivateDataBegin rest\n%AI5_Other\n", {cmt("%AI9_PrivateDataBegin rest")}},
        {") > 1 >> 2", {num(1), kind(K::dictEnd), num(2)}},
        {"(unclosed", {kind(K::string)}},
        {"<unclosed", {kind(K::string)}},
        {"a\vb c", {name("a\vb"), name("c")}},
        {"moveto/x{1}", {name("moveto"), lit("x"), kind(K::procBegin), num(1), kind(K::procEnd)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens(c.text), c.expected);
    }
    // A comment token carries at most 200 bytes.
    const auto longComment = tokens("%%" + std::string(500, 'c'));
    // Has to stop the test on failure, because the next line indexes the first token.
    ASSERT_EQ(longComment.size(), 1u);
    EXPECT_EQ(longComment[0].text.size(), 200u);
}
