/*
 * Checks the decoders for PostScript data filters against three sources of truth: files encoded by
 * Ghostscript, zlib itself, and streams written by hand bit by bit. Most cases call read with a
 * chain of filters and compare two separate results, the decoded data and the position where the
 * encoded data stops. The position matters as much as the data, because the PostScript goes on
 * right after it, and it can be known even when decoding fails. Inflate is also called directly
 * through flate and compared with zlib on regular, random and slightly damaged input.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <filesystem>
#include <set>
#include <fstream>
#include <iterator>
#include <random>

#include "EPSTestSupport.h"
#include "QuarnCore/Import/EPS/EPSFilters.h"

using namespace quarn;
using namespace quarn::EPSFilters;

namespace {

using epstest::bytesOf;

// Opened in binary mode so that line ends stay untouched. A missing file is reported but doesn't
// stop the test; the caller then gets empty bytes.
Bytes fixture(const std::string& name) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "import/eps" / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes zlibCompress(const Bytes& data, int level) {
    // compressBound gives the largest size the output can take. compress2 then overwrites it with
    // the size really used, and the resize drops the rest.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

std::optional<Bytes> zlibUncompress(const Bytes& data, std::size_t expected) {
    // One byte more than expected, so output that is a byte too long shows up as a wrong size. It
    // also keeps the buffer from being empty when nothing is expected.
    Bytes out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) return std::nullopt;
    out.resize(size);
    return out;
}

// zlib's inflate over the deflate data alone, so damaged streams are judged
// without the Adler-32 test our reader leaves out.
std::optional<Bytes> zlibRawInflate(const Bytes& zlibStream) {
    // The two header bytes are skipped below, so they have to exist.
    if (zlibStream.size() < 2) return std::nullopt;
    z_stream s{};
    // Negative window bits tell zlib to expect bare deflate data, with no header or checksum, and
    // 15 allows the full 32 KB window.
    if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
    Bytes out;
    std::array<std::uint8_t, 16384> buf{};
    // next_in isn't const unless zlib is built for it, but inflate only reads from it.
    s.next_in = const_cast<Bytef*>(zlibStream.data() + 2);
    s.avail_in = static_cast<uInt>(zlibStream.size() - 2);
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = buf.data();
        s.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&s, Z_NO_FLUSH);
        // avail_out is the space left over, so the difference is what this round produced.
        out.insert(out.end(), buf.data(), buf.data() + (buf.size() - s.avail_out));
        if (rc == Z_BUF_ERROR && s.avail_in == 0) break;
    }
    inflateEnd(&s);
    // Only a finished final block counts. Input that runs out earlier ends the loop with another
    // code and gives nothing, while the four Adler-32 bytes left after the last block do no harm.
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// Bits packed least significant first, as deflate stores them.
struct BitWriter {
    Bytes bytes;
    // Starts as if a byte were full, so the first bit written adds one. Writing 1 in one bit and
    // then 2 in two bits gives the bits 1, 0, 1 from the bottom up, that is 0x05. Bits not reached
    // in the last byte stay 0.
    int used = 8;
    void put(unsigned value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << used++);
        }
    }
};

// 78 01 is a valid zlib header: deflate, 32 KB window, and 0x7801 is a multiple of 31 as the
// format demands. No Adler-32 is added, so streams made here end with their deflate data.
Bytes withZlibHeader(const Bytes& deflate) {
    Bytes out{0x78, 0x01};
    out.insert(out.end(), deflate.begin(), deflate.end());
    return out;
}

// A small alphabet gives data that compresses well; 256 gives noise that hardly compresses. Each
// call moves the shared generator on, so changing the order of calls changes the later inputs.
Bytes sample(std::mt19937& rng, std::size_t size, int alphabet) {
    Bytes out(size);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    for (auto& b : out) b = static_cast<std::uint8_t>(pick(rng));
    return out;
}

} // namespace

TEST(EPSFilters, GhostscriptEncodedDataDecodesToTheOriginal) {
    const Bytes original = fixture("filter-sample.bin");
    ASSERT_GT(original.size(), 5000u);
    struct Case {
        const char* file;
        // Filters in decoding order: in the A85Flate row the ASCII85 layer comes off first and its
        // output goes to inflate. The two numbers after the name are the predictor and, for LZW,
        // the early change setting, which is 0 in just one row.
        std::vector<Filter> chain;
    };
    const std::vector<Case> cases{
        {"filter-sample.LZWEncode", {{canonical("LZW"), 1, 1}}},
        {"filter-sample.LZWEarly0", {{"LZWDecode", 1, 0}}},
        {"filter-sample.RunLengthEncode", {{canonical("RL"), 1, 1}}},
        {"filter-sample.ASCII85Encode", {{canonical("A85"), 1, 1}}},
        {"filter-sample.ASCIIHexEncode", {{canonical("AHx"), 1, 1}}},
        {"filter-sample.A85Flate", {{"ASCII85Decode", 1, 1}, {canonical("Fl"), 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Text after the data must not be taken in, and reading goes on right after the data.
        Bytes encoded = fixture(c.file);
        const std::size_t dataEnd = encoded.size();
        const std::string after = "\n10 20 moveto";
        encoded.insert(encoded.end(), after.begin(), after.end());
        // The 0 and false at the end are the byte count and hex flag that matter for unfiltered
        // data. The full original is still expected, so a count of 0 must not limit a filtered
        // read.
        const ReadResult r = read(encoded, 0, c.chain, 0, false);
        ASSERT_TRUE(r.data);
        EXPECT_EQ(*r.data, original);
        EXPECT_EQ(r.end, dataEnd);
    }
}

TEST(EPSFilters, InflateMatchesZlibAtEveryLevel) {
    std::mt19937 rng(7);
    std::vector<Bytes> inputs{bytesOf("a"), bytesOf("hello hello hello hello"), sample(rng, 70000, 4),
                              sample(rng, 5000, 256), Bytes(200000, 'x'), {}};
    std::set<int> blockTypes;
    for (const Bytes& input : inputs)
        for (int level = 0; level <= 9; ++level) {
            SCOPED_TRACE(::testing::Message() << "size " << input.size() << " level " << level);
            Bytes z = zlibCompress(input, level);
            // Byte 2 is the first after the zlib header. Its lowest bit marks the final block and
            // the next two hold the block type, so 0x4B gives (0x4B >> 1) & 3 = 1, a fixed block.
            blockTypes.insert((z[2] >> 1) & 3);
            const std::size_t end = z.size();
            // A byte that doesn't belong to the stream, so the end has to come from the stream
            // itself and not from the size of the buffer.
            z.push_back('%');
            const Decoded d = flate(z, 0);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->first, input);
            EXPECT_EQ(d->second, end);
        }
    // Stored, fixed and dynamic blocks all occurred.
    EXPECT_EQ(blockTypes, (std::set<int>{0, 1, 2}));
}

TEST(EPSFilters, RandomisedInflateAgainstZlib) {
    std::mt19937 rng(20261217);
    int agreed = 0, damagedAgreed = 0;
    for (int run = 0; run < 600; ++run) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
        // Odd runs use all 256 byte values and even runs only five, while the level below cycles
        // through 0 to 9.
        const Bytes input = sample(rng, size, run % 2 ? 256 : 5);
        Bytes z = zlibCompress(input, run % 10);
        // Damage some streams a little; zlib decides what is still valid deflate data.
        const bool damaged = run % 8 >= 5 && z.size() > 6;
        // Flips one bit between byte 2 and the last deflate byte, leaving the header and the
        // four-byte checksum alone. The size test above keeps this range from being empty: at 7
        // bytes it is just index 2.
        if (damaged)
            z[std::uniform_int_distribution<std::size_t>(2, z.size() - 5)(rng)] ^=
                static_cast<std::uint8_t>(1 << std::uniform_int_distribution<int>(0, 7)(rng));
        if (!damaged) {
            const auto whole = zlibUncompress(z, input.size());
            ASSERT_TRUE(whole);
            EXPECT_EQ(*whole, input);
        }
        const auto expected = zlibRawInflate(z);
        const Decoded ours = flate(z, 0);
        // Compared in one direction only. Where zlib refuses a stream nothing is asked of our
        // reader, since it accepts some streams zlib doesn't, such as the incomplete code in
        // FailuresAndEnds.
        if (expected) {
            ++agreed;
            if (damaged) ++damagedAgreed;
            ASSERT_TRUE(ours) << "run " << run;
            EXPECT_EQ(ours->first, *expected) << "run " << run;
        }
    }
    // Five runs in eight are left undamaged, 600 / 8 * 5 = 375, and all of those have to agree.
    // The next check makes sure that at least one damaged stream was still valid, or that path
    // would go untested.
    EXPECT_GE(agreed, 375);
    EXPECT_GT(damagedAgreed, 0);
}

TEST(EPSFilters, FailuresAndEnds) {
    const Bytes text = bytesOf("The quick brown fox jumps over the lazy dog, again and again and again.");
    const Bytes z = zlibCompress(text, 9);
    Bytes wrongAdler = z;
    // The last four bytes of a zlib stream are its Adler-32, so this spoils the checksum and
    // leaves the compressed data intact.
    wrongAdler.back() ^= 0xFF;
    const Bytes noTrailer(z.begin(), z.end() - 4);
    const Bytes rawDeflate(z.begin() + 2, z.end() - 4);

    BitWriter code16First;
    code16First.put(1, 1), code16First.put(2, 2);               // final, dynamic
    code16First.put(0, 5), code16First.put(0, 5), code16First.put(0, 4);  // 257, 1, 4 code-length codes
    // Two codes of one bit: symbol 0 gets 0 and symbol 16 gets 1. The single 1 bit written next is
    // therefore symbol 16, which repeats the previous length when there is none.
    code16First.put(1, 3), code16First.put(0, 3), code16First.put(0, 3), code16First.put(1, 3); // 16:1 17:0 18:0 0:1
    code16First.put(1, 1);                                      // symbol 16 with nothing before it
    // Bits for the repeat count and beyond, so the stream is refused for the bad repeat and not
    // because it ran out of input.
    code16First.put(0, 16);
    const Bytes dynamic16 = withZlibHeader(code16First.bytes);

    // A dynamic block whose literal code is incomplete ('a' takes 0, the end
    // 10, and 11 is unused): zlib refuses it, our reader takes it as it is.
    BitWriter incomplete;
    // Only the codes themselves are reversed like this. Counts and extra bits go straight through
    // put, lowest bit first.
    const auto code = [&](unsigned value, int length) { // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) incomplete.put((value >> i) & 1, 1);
    };
    incomplete.put(1, 1), incomplete.put(2, 2);                       // final, dynamic
    // 14 + 4 = 18 lengths, just enough to reach symbol 1, which is the last in the order below.
    incomplete.put(0, 5), incomplete.put(0, 5), incomplete.put(14, 4); // 257, 1, 18 code-length codes
    // Lengths of code-length codes in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1:
    // 0, 1, 2 and 18 take two bits each (codes 00, 01, 10, 11).
    for (const unsigned length : {0u, 0u, 2u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 2u, 0u, 2u})
        incomplete.put(length, 3);
    // Symbol 18 writes 11 zeros plus the value of its 7 extra bits, so 86 gives 97 and covers
    // literals 0 to 96, right up to 'a'. With the lines below, 97 + 1 + 138 + 20 + 1 makes the 257
    // literal lengths, and the distance length follows.
    code(3, 2), incomplete.put(86, 7);  // 97 zeros
    code(1, 2);                         // 'a': 1 bit
    code(3, 2), incomplete.put(127, 7); // 138 zeros
    code(3, 2), incomplete.put(9, 7);   // 20 zeros
    code(2, 2);                         // end of block: 2 bits
    code(1, 2);                         // the one distance code: 1 bit
    code(0, 1), code(0, 1), code(0, 1), code(2, 2); // "aaa", end
    const Bytes incompleteCode = withZlibHeader(incomplete.bytes);
    EXPECT_FALSE(zlibRawInflate(incompleteCode));
    // After the block header come the length 3 and its complement, both low byte first: 03 00 and
    // FC FF. Zeros in place of the complement have to be refused.
    const Bytes storedBadNLEN = withZlibHeader({0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'});
    const Bytes storedGood = withZlibHeader({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'});

    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<Filter> chain;
        // Empty optional when decoding fails, which differs from empty bytes: LZW with a clear and
        // an end code succeeds with no data.
        std::optional<Bytes> data;
        // Counted in the encoded input even for a chain, so the JPEG behind hex ends at 15, after
        // the >, though it decodes to 6 bytes. It may be set while data isn't: an invalid ASCII85
        // byte spoils the data, but the ~> after it still marks the end.
        std::optional<std::size_t> end;
    };
    // Some rows worked out: s8W-! is the largest ASCII85 group, 2^32 - 1, so ending it in a double
    // quote is one too many. An odd hex digit is filled up with 0, making 7 into 0x70. Run length
    // FD repeats the next byte 257 - 253 = 4 times, and 80 ends the data. LZW codes start at 9
    // bits, so 80 40 40 reads as 256, 257, clear and end.
    const std::vector<Case> cases{
        {"ASCII85 invalid byte, then ~>", bytesOf("87cU{RD]i~> rest"), {{"ASCII85Decode"}}, std::nullopt, 11},
        {"ASCII85 invalid byte, no ~>", bytesOf("87cU{RD]i"), {{"ASCII85Decode"}}, std::nullopt, std::nullopt},
        {"ASCII85 z inside a group", bytesOf("87zcURD~>"), {{"ASCII85Decode"}}, std::nullopt, 9},
        {"ASCII85 final group of two digits", bytesOf("<~87~>x"), {{"ASCII85Decode"}}, bytesOf("H"), 6},
        {"ASCII85 z and whitespace", bytesOf("z\n 87cURD]i,\"Ebo80~"), {{"ASCII85Decode"}},
         bytesOf(std::string_view("\0\0\0\0Hello World!", 16)), 19},
        {"ASCII85 group above 2^32", bytesOf("s8W-\"~>"), {{"ASCII85Decode"}}, std::nullopt, 7},
        {"ASCII85 a single leftover digit is dropped", bytesOf("87cURD~>"), {{"ASCII85Decode"}}, bytesOf("Hell"), 8},
        {"hex with an odd digit count", bytesOf("48 65 6c 7>rest"), {{"ASCIIHexDecode"}}, bytesOf("Hel\x70"), 11},
        {"hex with a bad byte, then >", bytesOf("48 6g>"), {{"ASCIIHexDecode"}}, std::nullopt, 6},
        {"hex running out", bytesOf("4865"), {{"ASCIIHexDecode"}}, bytesOf("He"), 4},
        {"run length ending on a length byte", Bytes{0x02, 'a', 'b', 'c', 0xFE}, {{"RunLengthDecode"}}, std::nullopt, std::nullopt},
        {"run length copy short", Bytes{0x05, 'a'}, {{"RunLengthDecode"}}, std::nullopt, std::nullopt},
        {"run length runs and EOD", Bytes{0x01, 'a', 'b', 0xFD, 'z', 0x80, 'q'}, {{"RunLengthDecode"}}, bytesOf("abzzzz"), 6},
        {"LZW clear then end", Bytes{0x80, 0x40, 0x40}, {{"LZWDecode"}}, Bytes{}, 3},
        // 256 (clear), then 258, the table size, with no previous string.
        {"LZW clear then the table size", Bytes{0x80, 0x40, 0x80}, {{"LZWDecode"}}, std::nullopt, std::nullopt},
        {"unknown first stage", bytesOf("abc"), {{"CCITTFaxDecode"}}, std::nullopt, std::nullopt},
        {"short name left unexpanded is unknown", bytesOf("abc"), {{"Fl"}}, std::nullopt, std::nullopt},
        {"predictor 2 on the first stage", z, {{"FlateDecode", 2, 1}}, std::nullopt, z.size()},
        {"predictor on a later stage", bytesOf("4142>"), {{"ASCIIHexDecode"}, {"RunLengthDecode", 12, 1}}, std::nullopt, 5},
        {"raw deflate without the zlib header", rawDeflate, {{"FlateDecode"}}, std::nullopt, std::nullopt},
        {"wrong Adler-32 still decodes", wrongAdler, {{"FlateDecode"}}, text, wrongAdler.size()},
        {"missing trailer ends at the end of the bytes", noTrailer, {{"FlateDecode"}}, text, noTrailer.size()},
        {"stored block with a wrong NLEN", storedBadNLEN, {{"FlateDecode"}}, std::nullopt, std::nullopt},
        {"stored block", storedGood, {{"FlateDecode"}}, bytesOf("abc"), storedGood.size()},
        {"dynamic block repeating before any length", dynamic16, {{"FlateDecode"}}, std::nullopt, std::nullopt},
        {"incomplete literal code", incompleteCode, {{"FlateDecode"}}, bytesOf("aaa"), incompleteCode.size()},
        {"JPEG without FF D9", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, {{"DCTDecode"}}, std::nullopt, std::nullopt},
        {"JPEG extent", Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD9, 0x20}, {{"DCTDecode"}}, Bytes{0xFF, 0xD8, 0xFF, 0xD9}, 4},
        {"JPEG behind hex", bytesOf("FFD8 0102 FFD9>"), {{"ASCIIHexDecode"}, {"DCTDecode"}},
         Bytes{0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9}, 15},
        {"not JPEG behind hex", bytesOf("FFD0>"), {{"ASCIIHexDecode"}, {"DCTDecode"}}, std::nullopt, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r = read(c.bytes, 0, c.chain, 0, false);
        // Both results are compared on their own, so a failed decode with the wrong end is caught
        // too.
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.end, c.end);
    }
    // zlib refuses the hand-made dynamic block as well.
    EXPECT_FALSE(zlibUncompress(dynamic16, 100));
}

TEST(EPSFilters, UnfilteredData) {
    struct Case {
        const char* text;
        bool hex;
        // Counts decoded bytes, so in hex it takes two digits for each one and skips whitespace.
        // In the third row 4 bytes need 8 digits, and with a space and a line feed between them
        // reading stops at 10. A count of 0 succeeds at once without looking at the text, even if
        // that isn't hex.
        std::size_t count;
        std::optional<Bytes> data;
        std::optional<std::size_t> end;
    };
    const std::vector<Case> cases{
        {"abcdef", false, 4, bytesOf("abcd"), 4},
        {"abc", false, 4, std::nullopt, std::nullopt},
        {"4 8\n656C6c6F>", true, 4, bytesOf("Hell"), 10},
        {"48 65", true, 2, bytesOf("He"), 5},
        {"48 6", true, 2, std::nullopt, std::nullopt},
        {"48 zz", true, 2, std::nullopt, std::nullopt},
        {"zz", true, 0, Bytes{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ReadResult r = read(bytesOf(c.text), 0, {}, c.count, c.hex);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.end, c.end);
    }
}

TEST(EPSFilters, FindAndCanonical) {
    // The second abc starts at index 13, so a search from 1 finds it and one from 14 finds
    // nothing. An empty pattern never matches, not even at the start.
    const Bytes b = bytesOf("abc%%EndData abc");
    EXPECT_EQ(find(b, "abc", 0), 0u);
    EXPECT_EQ(find(b, "abc", 1), 13u);
    EXPECT_EQ(find(b, "abc", 14), std::nullopt);
    EXPECT_EQ(find(b, "", 0), std::nullopt);
    EXPECT_EQ(find(b, "%%EndData", 0), 3u);
    // Long names and unknown ones come back unchanged, and case matters, so fl isn't expanded.
    // read doesn't accept the short Fl in its chain, which is why such names go through canonical
    // first.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"A85", "ASCII85Decode"}, {"AHx", "ASCIIHexDecode"}, {"RL", "RunLengthDecode"}, {"Fl", "FlateDecode"},
             {"LZW", "LZWDecode"}, {"DCT", "DCTDecode"}, {"FlateDecode", "FlateDecode"}, {"fl", "fl"}})
        EXPECT_EQ(canonical(in), out);
}
