#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

// Decoding of the data that follows a picture operator in an EPS file. Every
// decoder either gives all of its data or fails; none keeps partial output.
// Decoded output is capped at `maxOutput` bytes per stage.
namespace EPSFilters {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
// Decoded data and the index just past the encoded text.
using Decoded = std::optional<std::pair<Bytes, std::size_t>>;

// One stage's output: a CMYK picture of the largest size read (67,108,864
// samples, 8 bits each) and no more.
inline constexpr std::size_t maxOutput = std::size_t{1} << 28; // 268,435,456

// One stage of a filter chain; the first stage reads the file's bytes.
struct Filter {
    std::string name; // full name after canonical()
    int predictor = 1;
    int earlyChange = 1;

    bool operator==(const Filter&) const = default;
};

// A plain left-to-right search; an empty needle finds nothing.
std::optional<std::size_t> find(ByteView bytes, std::string_view needle, std::size_t from);

// "A85" -> "ASCII85Decode" and so on; other names unchanged.
std::string canonical(std::string_view name);

struct ReadResult {
    std::optional<Bytes> data;
    std::optional<std::size_t> end; // where reading of the file goes on; none when not found
};

// Decodes the data that starts at `from` through the chain and finds where it ends.
ReadResult read(ByteView bytes, std::size_t from, const std::vector<Filter>& filters, std::size_t rawCount, bool hex);

Decoded ascii85(ByteView bytes, std::size_t from);
Decoded asciiHex(ByteView bytes, std::size_t from);
Decoded runLength(ByteView bytes, std::size_t from);
Decoded lzw(ByteView bytes, std::size_t from, int earlyChange);
// zlib-wrapped deflate; the Adler-32 trailer is skipped, not tested.
Decoded flate(ByteView bytes, std::size_t from);
// FF D8 ... FF D9 as it stands; nothing is decoded.
Decoded dctExtent(ByteView bytes, std::size_t from);
Decoded rawHex(ByteView bytes, std::size_t from, std::size_t count);

} // namespace EPSFilters

} // namespace quarn

template <> struct std::hash<quarn::EPSFilters::Filter> {
    std::size_t operator()(const quarn::EPSFilters::Filter& f) const noexcept;
};
