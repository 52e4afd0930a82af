#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quarn::crv {

using ByteView = std::span<const std::uint8_t>;

// The three small readers that the CRV stream scanners share. None fails: a
// read outside the buffer answers 0, NaN or absence.

// The little-endian 16-bit value at `offset`; 0 unless both bytes are inside.
std::uint16_t u16(ByteView bytes, std::size_t offset);
// The little-endian 32-bit value at `offset`; 0 unless all four bytes are inside.
std::uint32_t u32(ByteView bytes, std::size_t offset);
// The little-endian IEEE double at `offset`; NaN unless all eight bytes are inside.
double f64(ByteView bytes, std::size_t offset);

struct ArchiveString {
    std::string text;  // UTF-8; empty when the stored UTF-16 is not valid
    std::size_t end = 0;  // offset just behind the string
};

// A wide archive string (FF FE FF, 8- or 16-bit length in code units, UTF-16LE
// text) at `offset`; absent without the marker or when the text runs past the end.
std::optional<ArchiveString> mfcString(ByteView bytes, std::size_t offset);

// An archive string of either width: an optional FF FE FF (UTF-16LE text,
// else Latin-1), then the length in characters (8-bit; FF then 16-bit; FF FF FF
// then 32-bit, absent when negative). Absent when fewer than four bytes remain
// from `offset` or the characters run past the end; text that does not decode
// is empty.
std::optional<ArchiveString> archiveString(ByteView bytes, std::size_t offset);
// Where such a string's text lies, found without decoding it, so a scanner can
// charge the text's length to its budget first.
struct ArchiveExtent {
    bool wide = false;
    std::size_t textAt = 0, textBytes = 0;
    std::size_t end() const { return textAt + textBytes; }
};
std::optional<ArchiveExtent> archiveExtent(ByteView bytes, std::size_t offset);
std::string decodeArchiveText(ByteView bytes, const ArchiveExtent& extent);

// Latin-1 bytes as UTF-8.
std::string latin1ToUtf8(ByteView bytes);

// The first offset in [from, min(to, size)) where `pattern` starts and fits
// wholly below that bound; npos when there is none.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);
std::size_t findBytes(ByteView bytes, ByteView pattern, std::size_t from, std::size_t to = npos);

// UTF-16LE bytes as UTF-8; absent when they hold an unpaired surrogate or an odd byte.
std::optional<std::string> utf16leToUtf8(ByteView bytes);

} // namespace quarn::crv
