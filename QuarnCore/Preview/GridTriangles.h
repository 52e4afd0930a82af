#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace quarn {

// The triangles a height grid is drawn with. Each quad is split along the
// diagonal of smaller height difference, as the stock meshes are; but an
// aligned square block of quads whose corners all lie at one height is drawn
// as a fan from its centre over every vertex of its border. The block's
// plane is drawn the same, and its border meets its neighbours' edges vertex
// for vertex, so no crack opens. An uncut board then costs a few triangles a
// block instead of two a quad.
namespace GridTriangles {

// The side, in quads, of the largest block merged unless told otherwise;
// the grid is walked in tiles of the largest block's side.
inline constexpr int tileQuads = 32;
// Blocks smaller than this gain nothing from a fan.
inline constexpr int smallestBlock = 4;

// Appends the triangles of the quads of columns c0…c1 and rows r0…r1 (quad
// indices, inclusive; quad (c, r) has corners at vertices r × cols + c and
// its neighbours). `positions` holds cols × rows vertices, row by row; a quad
// whose four corners are at or below `through` is left out. The rectangle's
// edges must fall on tile edges (or the grid's) for its blocks to be aligned;
// `tile` is a power of two.
void append(std::span<const std::array<float, 3>> positions, int cols, int rows, int c0, int r0, int c1, int r1,
            std::vector<std::uint32_t>& out, float through = -std::numeric_limits<float>::infinity(),
            int tile = tileQuads);

// All the grid's triangles.
std::vector<std::uint32_t> of(std::span<const std::array<float, 3>> positions, int cols, int rows,
                              float through = -std::numeric_limits<float>::infinity(), int tile = tileQuads);

} // namespace GridTriangles

} // namespace quarn
