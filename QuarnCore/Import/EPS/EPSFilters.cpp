/*
 * Undoes the filters that wrap data in a PostScript file: ASCII85, hex, run length, Flate and LZW;
 * JPEG data is only measured and stays compressed. read() runs the first filter over the file
 * bytes, which also shows where the encoded data ends, and feeds the output of each filter to the
 * next. Each decoder returns its output with the index just past its input, or nothing if it
 * cannot decode. Flate data goes to zlib first and to the more lenient Inflater if zlib refuses
 * it. The run length, LZW and Flate decoders stop at maxOutput, since a small input can unpack to
 * a huge output.
 */
#include "QuarnCore/Import/EPS/EPSFilters.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "QuarnCore/Geometry/Vec2.h"

#include <climits>

#include <zlib.h>

namespace quarn::EPSFilters {

namespace {

bool isFilterSpace(std::uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Gives -1 for anything that is not a hex digit, which callers test for.
int hexDigitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Canonical Huffman code, decoded bit by bit in canonical order.
struct Huffman {
    // The number of symbols for each code length from 0 to 15.
    std::array<int, 16> counts{};
    // The symbols that have a code, ordered by code length and then by symbol value, which is also
    // the order of the codes themselves.
    std::vector<int> symbols;

    // Takes one length per symbol, each from 0 to 15. Lengths {2, 1, 0, 2} give the symbols {1, 0,
    // 3}, with the codes 0, 10 and 11.
    explicit Huffman(std::span<const int> lengths) {
        for (int len : lengths) ++counts[static_cast<std::size_t>(len)];
        std::array<int, 16> offsets{};
        // The offsets still count the symbols of length 0, which is why zeros is subtracted where
        // they are used.
        for (std::size_t len = 1; len < 16; ++len) offsets[len] = offsets[len - 1] + counts[len - 1];
        // Symbols of length 0 are left out; they occupy no code.
        const int zeros = counts[0];
        symbols.assign(lengths.size() - static_cast<std::size_t>(zeros), 0);
        for (std::size_t sym = 0; sym < lengths.size(); ++sym) {
            const int len = lengths[sym];
            if (len != 0) symbols[static_cast<std::size_t>(offsets[static_cast<std::size_t>(len)]++ - zeros)] = static_cast<int>(sym);
        }
    }
};

// Indexed by the length symbol less 257: the copy length is the base plus the value of the extra
// bits. Symbol 266 has base 13 and one extra bit, so it stands for 13 or 14.
constexpr std::array<int, 29> lengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> lengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Works as for lengths, but is indexed by the distance symbol itself: symbol 4 has base 5 and one
// extra bit, so it means 5 or 6.
constexpr std::array<int, 30> distBase{1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                       193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> distExtra{0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the lengths of its code-length code. A block may stop
// early, and the symbols not reached keep length 0.
constexpr std::array<int, 19> codeLengthOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The codes for blocks of type 1, which carry no tables. They are built on the first call and
// shared after that.
const std::pair<Huffman, Huffman>& fixedCodes() {
    static const std::pair<Huffman, Huffman> codes = [] {
        std::array<int, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        std::array<int, 30> dist{};
        dist.fill(5);
        return std::pair<Huffman, Huffman>{Huffman(lit), Huffman(dist)};
    }();
    return codes;
}

// Accepts what the format allows and a little more: no Adler-32 test and
// incomplete codes are used as they are.
class Inflater {
public:
    // Here pos is the first byte of deflate data, past the two-byte zlib header.
    Inflater(ByteView input, std::size_t pos) : input_(input), pos_(pos) {}

    // Decodes block after block until one has its last flag set. Block type 3 matches no branch
    // and fails.
    bool run() {
        for (;;) {
            const auto last = bits(1);
            const auto type = bits(2);
            if (!last || !type) return false;
            bool ok = false;
            if (*type == 0) ok = stored();
            else if (*type == 1) ok = codes(fixedCodes().first, fixedCodes().second);
            else if (*type == 2) ok = dynamic();
            if (!ok) return false;
            if (*last == 1) return true;
        }
    }
    // Just past the last byte used, even if some of its bits were left over, because bits() does
    // not load a byte before it needs one.
    std::size_t pos() const { return pos_; }
    Bytes& output() { return output_; }

private:
    // Takes bits from the low end of each byte. A first byte of 5 (binary 101) gives 1 for bits(1)
    // and then 2 for bits(2): a last block with dynamic codes. Asking for 0 bits gives 0 and reads
    // nothing, which symbols without extra bits rely on.
    std::optional<int> bits(int need) {
        while (bitCount_ < need) {
            if (pos_ >= input_.size()) return std::nullopt;
            bitBuffer_ |= static_cast<std::uint64_t>(input_[pos_++]) << bitCount_;
            bitCount_ += 8;
        }
        const int value = static_cast<int>(bitBuffer_ & ((std::uint64_t{1} << need) - 1));
        bitBuffer_ >>= need;
        bitCount_ -= need;
        return value;
    }

    // Huffman codes arrive with their highest bit first, so the code grows one bit at a time. Here
    // first is the lowest code of the current length and index the number of symbols with shorter
    // codes. With the symbols {1, 0, 3} from lengths {2, 1, 0, 2}, the bits 1, 1 give code 3
    // against first 2 and index 1, so symbols[2], which is 3.
    std::optional<int> decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (std::size_t len = 1; len < 16; ++len) {
            const auto bit = bits(1);
            if (!bit) return std::nullopt;
            code |= *bit;
            const int count = h.counts[len];
            if (code - count < first) return h.symbols[static_cast<std::size_t>(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        // Fifteen bits matched no code, which can happen when the code is incomplete.
        return std::nullopt;
    }

    bool stored() {
        // A stored block starts on a byte boundary. Fewer than eight bits are ever left between
        // reads, so this drops only the rest of the current byte.
        bitBuffer_ = 0;
        bitCount_ = 0;
        if (input_.size() - pos_ < 4) return false;
        const unsigned len = input_[pos_] | (unsigned{input_[pos_ + 1]} << 8);
        const unsigned nlen = input_[pos_ + 2] | (unsigned{input_[pos_ + 3]} << 8);
        pos_ += 4;
        // The length is followed by its complement: 0x0005 must come with 0xFFFA.
        if (len != (~nlen & 0xFFFFu)) return false;
        if (input_.size() - pos_ < len || output_.size() + len > maxOutput) return false;
        output_.insert(output_.end(), input_.begin() + static_cast<std::ptrdiff_t>(pos_),
                       input_.begin() + static_cast<std::ptrdiff_t>(pos_ + len));
        pos_ += len;
        return true;
    }

    // Reads a small code first, uses it to read the literal and distance code lengths, and then
    // decodes the block with the two codes built from them.
    bool dynamic() {
        const auto hlit = bits(5), hdist = bits(5), hclen = bits(4);
        if (!hlit || !hdist || !hclen) return false;
        const int nlen = *hlit + 257, ndist = *hdist + 1, ncode = *hclen + 4;
        // The fields could ask for up to 288 and 32 symbols, but the base tables end at literal
        // symbol 285 and distance symbol 29.
        if (nlen > 286 || ndist > 30) return false;
        std::array<int, 19> codeLengths{};
        for (int i = 0; i < ncode; ++i) {
            const auto v = bits(3);
            if (!v) return false;
            codeLengths[static_cast<std::size_t>(codeLengthOrder[static_cast<std::size_t>(i)])] = *v;
        }
        const Huffman lencode(codeLengths);
        // Both sets share one list because a repeat may run on from the literal lengths into the
        // distance lengths.
        std::vector<int> lengths(static_cast<std::size_t>(nlen + ndist), 0);
        std::size_t index = 0;
        while (index < lengths.size()) {
            const auto sym = decode(lencode);
            if (!sym) return false;
            // Symbols below 16 are lengths themselves; 16 repeats the previous length, and 17 and
            // 18 write runs of zeros.
            if (*sym < 16) {
                lengths[index++] = *sym;
                continue;
            }
            int value = 0;
            std::optional<int> extra;
            int repeat = 0;
            if (*sym == 16) {
                // There is no previous length to repeat yet.
                if (index == 0) return false;
                value = lengths[index - 1];
                extra = bits(2);
                repeat = 3;
            } else if (*sym == 17) {
                extra = bits(3);
                repeat = 3;
            } else {
                extra = bits(7);
                repeat = 11;
            }
            if (!extra) return false;
            // The extra bits widen the run: 3 to 6 for symbol 16, 3 to 10 for 17 and 11 to 138 for
            // 18.
            repeat += *extra;
            if (index + static_cast<std::size_t>(repeat) > lengths.size()) return false;
            std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(index), repeat, value);
            index += static_cast<std::size_t>(repeat);
        }
        // Symbol 256 ends the block, so without a code for it the block could not finish.
        if (lengths[256] == 0) return false;
        const Huffman lit(std::span<const int>(lengths).first(static_cast<std::size_t>(nlen)));
        const Huffman dist(std::span<const int>(lengths).subspan(static_cast<std::size_t>(nlen)));
        return codes(lit, dist);
    }

    // Writes literals and copies of earlier output until symbol 256. Shared by fixed and dynamic
    // blocks.
    bool codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            const auto sym = decode(lit);
            if (!sym) return false;
            if (*sym < 256) {
                if (output_.size() >= maxOutput) return false;
                output_.push_back(static_cast<std::uint8_t>(*sym));
                continue;
            }
            if (*sym == 256) return true;
            // The fixed code also has codes for 286 and 287, which would index past the length
            // tables.
            if (*sym > 285) return false;
            const auto s = static_cast<std::size_t>(*sym - 257);
            const auto lenExtra = bits(lengthExtra[s]);
            if (!lenExtra) return false;
            const std::size_t len = static_cast<std::size_t>(lengthBase[s] + *lenExtra);
            const auto dsym = decode(dist);
            if (!dsym || *dsym > 29) return false;
            const auto d = static_cast<std::size_t>(*dsym);
            const auto dExtra = bits(distExtra[d]);
            if (!dExtra) return false;
            const std::size_t distance = static_cast<std::size_t>(distBase[d] + *dExtra);
            // A copy cannot start before the output does. The size is tested before the copy, so
            // output_ does not pass maxOutput.
            if (distance > output_.size() || output_.size() + len > maxOutput) return false;
            std::size_t from = output_.size() - distance;
            // Copies byte by byte because the source may overlap what is being written: distance 1
            // with length 5 repeats the last byte five times.
            for (std::size_t i = 0; i < len; ++i) output_.push_back(output_[from++]);
        }
    }

    ByteView input_;
    std::size_t pos_;
    // Bits loaded but not used yet, with the next one lowest; bitCount_ tells how many there are.
    std::uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    Bytes output_;
};

// Knows the full filter names, so a short one has to go through canonical() first. An unknown name
// gives nothing, as a failed decode does.
Decoded decodeStage(const Filter& f, ByteView bytes, std::size_t from) {
    if (f.name == "ASCII85Decode") return ascii85(bytes, from);
    if (f.name == "ASCIIHexDecode") return asciiHex(bytes, from);
    if (f.name == "RunLengthDecode") return runLength(bytes, from);
    if (f.name == "FlateDecode") return flate(bytes, from);
    if (f.name == "LZWDecode") return lzw(bytes, from, f.earlyChange);
    if (f.name == "DCTDecode") return dctExtent(bytes, from);
    return std::nullopt;
}

} // namespace

// The index returned counts from the start of bytes, not from `from`. An empty needle is not
// found.
std::optional<std::size_t> find(ByteView bytes, std::string_view needle, std::size_t from) {
    if (needle.empty() || from >= bytes.size() || bytes.size() - from < needle.size()) return std::nullopt;
    const auto* begin = bytes.data() + from;
    const auto* end = bytes.data() + bytes.size();
    const auto* hit = std::search(begin, end, needle.begin(), needle.end(),
                                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    if (hit == end) return std::nullopt;
    return static_cast<std::size_t>(hit - bytes.data());
}

// A name with no short form in the table comes back unchanged.
std::string canonical(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> shortNames{{
        {"A85", "ASCII85Decode"},
        {"AHx", "ASCIIHexDecode"},
        {"RL", "RunLengthDecode"},
        {"Fl", "FlateDecode"},
        {"LZW", "LZWDecode"},
        {"DCT", "DCTDecode"},
    }};
    for (const auto& [abbreviation, full] : shortNames)
        if (name == abbreviation) return std::string(full);
    return std::string(name);
}

// There are three outcomes: data with its end, an end without data when the bytes cannot be used
// but can be skipped, and neither. rawCount and hex matter only when there are no filters.
ReadResult read(ByteView bytes, std::size_t from, const std::vector<Filter>& filters, std::size_t rawCount, bool hex) {
    if (filters.empty()) {
        if (hex) {
            Decoded d = rawHex(bytes, from, rawCount);
            if (!d) return {};
            return {std::move(d->first), d->second};
        }
        // The first test keeps the subtraction in the second from wrapping round.
        if (from > bytes.size() || bytes.size() - from < rawCount) return {};
        const auto* start = bytes.data() + from;
        return {Bytes(start, start + rawCount), from + rawCount};
    }
    const Filter& first = filters.front();
    Decoded d = decodeStage(first, bytes, from);
    if (!d) {
        // The two text encodings have an end mark that can be found even when the digits before it
        // are malformed, so the caller can still go on after the data.
        if (first.name == "ASCII85Decode") {
            if (const auto i = find(bytes, "~>", from)) return {std::nullopt, *i + 2};
        } else if (first.name == "ASCIIHexDecode") {
            if (const auto i = find(bytes, ">", from)) return {std::nullopt, *i + 1};
        }
        return {};
    }
    // Only the first filter reads the file itself. Positions from later filters refer to decoded
    // bytes and say nothing about the file.
    const std::size_t end = d->second;
    // A predictor is not undone here, so the decoded bytes would not be the real data; only the
    // end is reported.
    if (first.predictor > 1) return {std::nullopt, end};
    Bytes data = std::move(d->first);
    for (std::size_t i = 1; i < filters.size(); ++i) {
        const Filter& f = filters[i];
        if (f.predictor > 1) return {std::nullopt, end};
        // JPEG data is passed on still compressed, once its start marker has been seen.
        if (f.name == "DCTDecode") {
            if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) return {std::nullopt, end};
            continue;
        }
        Decoded next = decodeStage(f, data, 0);
        if (!next) return {std::nullopt, end};
        data = std::move(next->first);
    }
    return {std::move(data), end};
}

// Five digits in base 85 make four bytes. The "<~" in front is optional, and data without "~" runs
// to the end of the input.
Decoded ascii85(ByteView bytes, std::size_t from) {
    std::size_t i = from;
    const std::size_t n = bytes.size();
    if (i + 1 < n && bytes[i] == '<' && bytes[i + 1] == '~') i += 2;
    Bytes out;
    if (i < n) out.reserve((n - i) / 5 * 4);
    std::uint64_t group = 0;
    int digits = 0;
    std::size_t end = n;
    while (i < n) {
        const std::uint8_t c = bytes[i];
        if (isFilterSpace(c)) {
            ++i;
            continue;
        }
        if (c == '~') {
            end = i + 1 < n && bytes[i + 1] == '>' ? i + 2 : i + 1;
            break;
        }
        // Short for four zero bytes, allowed only between groups.
        if (c == 'z') {
            if (digits != 0) return std::nullopt;
            out.insert(out.end(), 4, 0);
            ++i;
            continue;
        }
        if (c < '!' || c > 'u') return std::nullopt;
        group = group * 85 + (c - 33u);
        if (++digits == 5) {
            // Five digits can reach 4437053124, more than 32 bits hold, hence the 64-bit group and
            // this test.
            if (group > 0xFFFFFFFFu) return std::nullopt;
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(group >> shift));
            group = 0;
            digits = 0;
        }
        ++i;
    }
    // A short last group of n digits holds n - 1 bytes, so a single digit gives none. Padding with
    // the highest digit makes up for the part cut off: "5l" has the digits 20 and 75 and gives
    // 0x41, where padding with zeros would give 0x40.
    if (digits >= 2) {
        const int kept = digits - 1;
        for (; digits < 5; ++digits) group = group * 85 + 84;
        if (group > 0xFFFFFFFFu) return std::nullopt;
        for (int k = 0; k < kept; ++k) out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * k)));
    }
    return std::pair{std::move(out), end};
}

// Ends at ">" or at the end of the input. White space may stand anywhere, even inside a pair of
// digits; other characters fail the whole decode.
Decoded asciiHex(ByteView bytes, std::size_t from) {
    Bytes out;
    int high = -1;
    std::size_t i = from;
    std::size_t end = bytes.size();
    for (; i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[i];
        if (isFilterSpace(c)) continue;
        if (c == '>') {
            end = i + 1;
            break;
        }
        const int v = hexDigitValue(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd last digit counts as if a 0 followed it: "4>" gives 0x40.
    if (high >= 0) out.push_back(static_cast<std::uint8_t>(high << 4));
    return std::pair{std::move(out), end};
}

Decoded runLength(ByteView bytes, std::size_t from) {
    Bytes out;
    std::size_t i = from;
    const std::size_t n = bytes.size();
    while (i < n) {
        // Below 128, the next len + 1 bytes are copied. Above it, the next byte is repeated 257 -
        // len times, so 254 means three copies. 128 itself ends the data.
        const unsigned len = bytes[i++];
        if (len == 128) return std::pair{std::move(out), i};
        if (len < 128) {
            if (n - i < len + 1 || out.size() + len + 1 > maxOutput) return std::nullopt;
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                       bytes.begin() + static_cast<std::ptrdiff_t>(i + len + 1));
            i += len + 1;
        } else {
            if (i >= n || out.size() + (257 - len) > maxOutput) return std::nullopt;
            out.insert(out.end(), 257 - len, bytes[i++]);
        }
    }
    // Input that runs out between two runs, without the end mark, still counts as complete.
    return std::pair{std::move(out), n};
}

Decoded lzw(ByteView bytes, std::size_t from, int earlyChange) {
    constexpr int maxEntries = 4096;
    // A table entry is the string of its prefix code plus one suffix byte. The first byte and the
    // length are stored too, so they can be had without walking the chain.
    std::vector<std::uint16_t> prefix(maxEntries), length(maxEntries);
    std::vector<std::uint8_t> suffix(maxEntries), firstByte(maxEntries);
    for (int c = 0; c < 256; ++c) {
        suffix[static_cast<std::size_t>(c)] = firstByte[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c);
        length[static_cast<std::size_t>(c)] = 1;
    }
    // Codes 256 (clear) and 257 (end) are reserved, so the first free entry is 258. A prev of -1
    // means that no code has come since the start or the last clear.
    int tableSize = 258, width = 9, prev = -1;
    const std::size_t totalBits = from < bytes.size() ? (bytes.size() - from) * 8 : 0;
    std::size_t bitPos = 0;
    Bytes out;
    // The chain leads from the last byte of the string to the first, so the output is enlarged
    // first and filled from the back. The length test stops at a single byte, whose prefix has no
    // meaning.
    const auto emit = [&](int code) {
        const std::size_t len = length[static_cast<std::size_t>(code)];
        out.resize(out.size() + len);
        std::size_t at = out.size();
        for (int c = code;; c = prefix[static_cast<std::size_t>(c)]) {
            out[--at] = suffix[static_cast<std::size_t>(c)];
            if (length[static_cast<std::size_t>(c)] == 1) break;
        }
    };
    while (totalBits - bitPos >= static_cast<std::size_t>(width)) {
        int code = 0;
        // Codes are packed with their highest bit first and may straddle bytes.
        for (int k = 0; k < width; ++k, ++bitPos) {
            const std::uint8_t byte = bytes[from + bitPos / 8];
            code = code << 1 | ((byte >> (7 - bitPos % 8)) & 1);
        }
        if (code == 256) {
            tableSize = 258;
            width = 9;
            prev = -1;
            continue;
        }
        if (code == 257) break;
        int firstOfCurrent = 0;
        if (code < tableSize) {
            if (out.size() + length[static_cast<std::size_t>(code)] > maxOutput) return std::nullopt;
            emit(code);
            firstOfCurrent = firstByte[static_cast<std::size_t>(code)];
        } else if (code == tableSize && prev >= 0) {
            // The code being read is the very entry about to be added, so it must be the previous
            // string plus that string's own first byte. After 97, code 258 gives "aa".
            const auto p = static_cast<std::size_t>(prev);
            if (out.size() + length[p] + 1 > maxOutput) return std::nullopt;
            emit(prev);
            out.push_back(firstByte[p]);
            firstOfCurrent = firstByte[p];
        } else {
            return std::nullopt;
        }
        // The first code after a clear has no predecessor and adds nothing. A full table stays as
        // it is until the next clear.
        if (prev >= 0 && tableSize <= maxEntries - 1) {
            const auto t = static_cast<std::size_t>(tableSize);
            const auto p = static_cast<std::size_t>(prev);
            prefix[t] = static_cast<std::uint16_t>(prev);
            suffix[t] = static_cast<std::uint8_t>(firstOfCurrent);
            firstByte[t] = firstByte[p];
            length[t] = static_cast<std::uint16_t>(std::min<int>(length[p] + 1, 0xFFFF));
            ++tableSize;
        }
        // With earlyChange 1 the codes grow to 10 bits once the table holds 511 entries, with 0 at
        // 512. Twelve bits is the limit. A wrong setting would misread the codes from there on.
        if (width < 12 && tableSize + earlyChange >= (1 << width)) ++width;
        prev = code;
    }
    // A last byte that was only partly used counts as used.
    return std::pair{std::move(out), from + (bitPos + 7) / 8};
}

namespace {

// zlib's inflate over the deflate data from `pos`: the output and the index
// just past the data, or what stopped it.
enum class ZlibStop { end, refused, tooLarge };
// The two failures are kept apart because the caller tries refused data again but gives up on data
// that is too large.
ZlibStop zlibInflate(ByteView input, std::size_t pos, Bytes& out, std::size_t& end) {
    z_stream s{};
    // Negative window bits ask for raw deflate data: the caller has checked the zlib header, and
    // the checksum is left unread.
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return ZlibStop::refused;
    // The data runs to an end of its own, not to the end of the input, which
    // may be far larger: the first guess is bounded and doubles as needed.
    out.resize(std::min(maxOutput + 1, std::clamp<std::size_t>(4 * (input.size() - pos), 1 << 16, 1 << 24)));
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Makes room before each call. The buffer may grow to one byte more than maxOutput, which
        // tells output of exactly that size from output that goes over.
        if (s.total_out == out.size()) {
            if (out.size() > maxOutput) break;
            out.resize(std::min(maxOutput + 1, 2 * out.size()));
        }
        const std::size_t inLeft = input.size() - pos, outLeft = out.size() - s.total_out;
        s.next_in = const_cast<Bytef*>(input.data() + pos);
        // zlib counts in uInt, so a larger buffer is handed over in pieces, one per round.
        s.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, UINT_MAX));
        s.next_out = out.data() + s.total_out;
        s.avail_out = static_cast<uInt>(std::min<std::size_t>(outLeft, UINT_MAX));
        const uInt inGiven = s.avail_in;
        rc = inflate(&s, Z_NO_FLUSH);
        // Moves on by what zlib really took, so at the end of the stream pos is just past its last
        // byte.
        pos += inGiven - s.avail_in;
        if (rc == Z_BUF_ERROR && s.avail_out != 0) break; // the input ran out
        if (rc == Z_BUF_ERROR) rc = Z_OK;                // only the output was full
    }
    const std::size_t produced = s.total_out;
    inflateEnd(&s);
    if (produced > maxOutput) return ZlibStop::tooLarge;
    if (rc != Z_STREAM_END) return ZlibStop::refused;
    out.resize(produced);
    end = pos;
    return ZlibStop::end;
}

} // namespace

Decoded flate(ByteView bytes, std::size_t from) {
    if (from > bytes.size() || bytes.size() - from < 2) return std::nullopt;
    const unsigned cmf = bytes[from], flg = bytes[from + 1];
    // The zlib header must name method 8, ask for no preset dictionary and be a multiple of 31 as
    // a 16-bit number. For 0x78 0x9C that is 30876, or 31 times 996.
    if ((cmf & 0x0F) != 8 || (flg & 0x20) != 0 || (cmf * 256 + flg) % 31 != 0) return std::nullopt;
    // zlib where it takes the data; what it refuses (incomplete codes, a cut
    // stream) goes to our own more lenient inflater, which decides.
    Bytes out;
    std::size_t end = 0;
    switch (zlibInflate(bytes, from + 2, out, end)) {
    // Steps over the four checksum bytes, or over as many as the input still has.
    case ZlibStop::end: return std::pair{std::move(out), std::min(end + 4, bytes.size())};
    // The other inflater has the same limit, so a second try would not help.
    case ZlibStop::tooLarge: return std::nullopt;
    case ZlibStop::refused: break;
    }
    // Starts again from the first deflate byte; what zlib had written is not used.
    Inflater inflater(bytes, from + 2);
    if (!inflater.run()) return std::nullopt;
    return std::pair{std::move(inflater.output()), std::min(inflater.pos() + 4, bytes.size())};
}

// Finds the extent of a JPEG stream, from its start marker to the first end marker, FF D9. The
// copy includes both markers, and nothing is decompressed.
Decoded dctExtent(ByteView bytes, std::size_t from) {
    if (from > bytes.size() || bytes.size() - from < 4 || bytes[from] != 0xFF || bytes[from + 1] != 0xD8)
        return std::nullopt;
    for (std::size_t i = from + 2; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9)
            return std::pair{Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(i + 2)),
                             i + 2};
    return std::nullopt;
}

// Reads exactly count bytes of hex digits, with white space allowed between them. The count sets
// the end, not a ">", and the index returned is just past the last digit.
Decoded rawHex(ByteView bytes, std::size_t from, std::size_t count) {
    if (count == 0) return std::pair{Bytes{}, from};
    // Two digits a byte: fail before reserving for a count the text cannot hold.
    if (from >= bytes.size() || (bytes.size() - from) / 2 < count) return std::nullopt;
    Bytes out;
    out.reserve(count);
    std::size_t i = from;
    // Gives -1 both at the end of the input and for a character that is not a hex digit; either
    // one fails the read.
    const auto digit = [&]() -> int {
        while (i < bytes.size() && isFilterSpace(bytes[i])) ++i;
        if (i >= bytes.size()) return -1;
        return hexDigitValue(bytes[i++]);
    };
    while (out.size() < count) {
        const int hi = digit();
        if (hi < 0) return std::nullopt;
        const int lo = digit();
        if (lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return std::pair{std::move(out), i};
}

} // namespace quarn::EPSFilters

// Filters that compare equal must hash equal, so a field added here must also take part in the
// comparison.
std::size_t std::hash<quarn::EPSFilters::Filter>::operator()(const quarn::EPSFilters::Filter& f) const noexcept {
    using quarn::detail::hashCombine;
    return hashCombine(hashCombine(std::hash<std::string>{}(f.name), f.predictor), f.earlyChange);
}
