/*
 * Reads numbers and strings out of a byte buffer at offsets the caller supplies, checking the
 * bounds before each access. The number readers put values together byte by byte, so the result
 * doesn't depend on the host's byte order. archiveString first has archiveExtent find where the
 * text lies and then has decodeArchiveText convert it; mfcString does both itself for the wide
 * form. Text of either width ends up in appendUtf8. There is no shared state, so the calls can
 * come in any order.
 */
#include "QuarnCRVPlugin/Core/ArchiveBytes.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace quarn::crv {

std::uint16_t u16(ByteView bytes, std::size_t offset) {
    // Tests offset > size first, so the unsigned subtraction can't wrap. Adding to the offset
    // instead could overflow for a huge one. The readers below use the same form.
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return 0;
    // The low byte comes first: 34 12 gives 0x1234.
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t u32(ByteView bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return 0;
    const std::uint8_t* p = bytes.data() + offset;
    // Each byte is widened before its shift. Otherwise it would be promoted to int, and a top byte
    // of 0x80 or more would reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

double f64(ByteView bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 8)
        return std::numeric_limits<double>::quiet_NaN();
    // The check above covers all eight bytes, so neither half can be u32's 0 for a read outside.
    const std::uint64_t bits = std::uint64_t{u32(bytes, offset)} | std::uint64_t{u32(bytes, offset + 4)} << 32;
    return std::bit_cast<double>(bits);
}

// The whole match must lie below the bound: with to = 10, a two-byte pattern can start at 8 at the
// latest. An empty pattern finds nothing, where std::search would report a hit at the start.
std::size_t findBytes(ByteView bytes, ByteView pattern, std::size_t from, std::size_t to) {
    const std::size_t end = std::min(to, bytes.size());
    if (pattern.empty() || from >= end || end - from < pattern.size())
        return npos;
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(end);
    const auto hit = std::search(first, last, pattern.begin(), pattern.end());
    return hit == last ? npos : static_cast<std::size_t>(hit - bytes.begin());
}

namespace {
// Picks one to four bytes by the size of the code point: 0xE9 becomes C3 A9 and 0x20AC becomes E2
// 82 AC. Surrogates aren't checked here; utf16leToUtf8 sorts them out first.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
} // namespace

std::optional<std::string> utf16leToUtf8(ByteView bytes) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t unit = bytes[i] | bytes[i + 1] << 8;
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const std::uint32_t low = bytes[i + 2] | bytes[i + 3] << 8;
            if (low < 0xDC00 || low >= 0xE000)
                return std::nullopt;
            // Each half of the pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Skips the low half; the loop's own step skips the high one.
            i += 2;
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            return std::nullopt;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::optional<ArchiveString> mfcString(ByteView bytes, std::size_t a) {
    if (a > bytes.size() || bytes.size() - a < 4)
        return std::nullopt;
    if (bytes[a] != 0xFF || bytes[a + 1] != 0xFE || bytes[a + 2] != 0xFF)
        return std::nullopt;
    std::size_t n = bytes[a + 3];
    std::size_t start = a + 4;
    // FF is an escape, not a length, so a text of 255 units or more needs the 16-bit form.
    if (n == 0xFF) {
        if (bytes.size() - a < 6)
            return std::nullopt;
        n = bytes[a + 4] | bytes[a + 5] << 8;
        start = a + 6;
    }
    // The checks above keep start within the buffer, so the subtraction can't wrap.
    if (bytes.size() - start < 2 * n)
        return std::nullopt;
    const std::size_t end = start + 2 * n;
    auto text = utf16leToUtf8(bytes.subspan(start, 2 * n));
    // Text that doesn't decode still gives its end, so a scanner can step over it and go on.
    return ArchiveString{text ? std::move(*text) : std::string(), end};
}

std::optional<ArchiveExtent> archiveExtent(ByteView bytes, std::size_t a) {
    const std::size_t n = bytes.size();
    if (a > n || n - a < 4)
        return std::nullopt;
    const bool wide = bytes[a] == 0xFF && bytes[a + 1] == 0xFE && bytes[a + 2] == 0xFF;
    std::size_t p = wide ? a + 3 : a;
    // Four bytes are known to be there, so this read is inside even behind the three-byte marker.
    std::uint64_t length = bytes[p++];
    if (length == 0xFF) {
        if (n - p < 2)
            return std::nullopt;
        length = bytes[p] | bytes[p + 1] << 8;
        p += 2;
        // The length widens step by step: 05 means 5, FF 00 01 means 256, and FF FF FF is followed
        // by four more bytes.
        if (length == 0xFFFF) {
            if (n - p < 4)
                return std::nullopt;
            length = u32(bytes, p);
            p += 4;
            if (length >= 0x8000'0000u)
                return std::nullopt;
        }
    }
    // The length is below 2^31 by now, so doubling it can't overflow 64 bits.
    const std::uint64_t size = wide ? 2 * length : length;
    if (n - p < size)
        return std::nullopt;
    return ArchiveExtent{wide, p, static_cast<std::size_t>(size)};
}

// The extent must come from archiveExtent on the same bytes, because subspan doesn't check its
// range.
std::string decodeArchiveText(ByteView bytes, const ArchiveExtent& extent) {
    const auto text = bytes.subspan(extent.textAt, extent.textBytes);
    if (!extent.wide)
        return latin1ToUtf8(text);
    auto utf8 = utf16leToUtf8(text);
    return utf8 ? std::move(*utf8) : std::string();
}

std::optional<ArchiveString> archiveString(ByteView bytes, std::size_t a) {
    const auto extent = archiveExtent(bytes, a);
    if (!extent)
        return std::nullopt;
    return ArchiveString{decodeArchiveText(bytes, *extent), extent->end()};
}

std::string latin1ToUtf8(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte is its own code point, so this can't fail, and a byte grows to two at most.
    for (std::uint8_t b : bytes)
        appendUtf8(out, b);
    return out;
}

} // namespace quarn::crv
