#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quarn {

// What libheif will hand its HEVC decoder for a file's primary picture, read
// from the file's boxes and the coded streams themselves before any decoder
// runs: one decode for a plain picture, one for each tile of a grid, and one
// for each of those of its alpha picture.
struct HeifCoding {
    std::int64_t decodes = 0;
    // The pixels the decoder's pictures hold together, at the size each
    // stream's sequence parameters code (before the conformance window crops it).
    std::int64_t codedPixels = 0;
    // The declared size (ispe) of the primary picture, or of its grid.
    std::int64_t declaredWidth = 0, declaredHeight = 0;
    // The pixels charged against a cap: each tile of a grid of several
    // costs at least `pixelsOfADecode`, however few pixels it codes.
    std::int64_t charge = 0;
};

// A decode of a few pixels still costs the decoder's setup, about as much as
// decoding 256 × 256 pixels (a grid of 12,288 tiles of 32 pixels took 30 s).
inline constexpr std::int64_t pixelsOfADecode = std::int64_t{1} << 16;
// Tiles a grid may have: a 48-megapixel phone photo has 192 of 512 × 512.
inline constexpr std::int64_t maxHeifDecodes = 1024;

// Nothing when the file holds what this reading cannot follow or libheif
// would decode otherwise than declared: a box running past its parent, a box
// libheif reads once given twice, a primary picture other than HEVC or a grid
// of HEVC tiles, tiles not as many as the grid's cells or past
// `maxHeifDecodes`, a stream whose NAL lengths are not 4 bytes, without
// sequence parameters or with two coding different sizes, or coding another
// size than its item declares.
std::optional<HeifCoding> readHeifCoding(std::span<const std::uint8_t> data);

// Items a file may have: libheif reads each item's entry and properties, at
// about 0.6 ms an item in a file of 15,000 (9 s). A grid of `maxHeifDecodes`
// tiles with an alpha grid and a thumbnail's stays under it, and reads in
// about 2 s at most.
inline constexpr std::int64_t maxHeifItems = 4096;

// The items a HEIF file's item information declares or holds, whichever is
// more, from its boxes alone; nothing when they cannot be followed that far.
std::optional<std::int64_t> heifItemCount(std::span<const std::uint8_t> data);

} // namespace quarn
