#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Preview/StockLighting.h"
#include "QuarnCore/Project/JobSetup.h"

namespace quarn {

class StockSimulator;
struct BurnMap;
struct WoodTexture;

// Vertices, normals, texture coordinates and triangles of one part of the
// stock, in the stock's millimetre frame (z up, 0 at the material top).
struct MeshDescriptor {
    std::string name;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs; // empty when the part has no texture
    std::vector<std::uint32_t> indices;
};

// The carved stock as a mesh of its top surface (without the quads cut
// through), a bottom and a colour image with wood, burn and baked lighting.
struct PreviewMesh {
    int cols = 0;
    int rows = 0;
    float spacing = 0; // mm between vertices
    JobSetup job;
    std::vector<std::array<float, 3>> positions; // r × cols + c
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::uint32_t> indices;
    // The same surface as the renderer draws it: level blocks merged
    // (GridTriangles), so an uncut board costs next to nothing to draw.
    std::vector<std::uint32_t> drawIndices;
    std::vector<std::array<float, 3>> bottomPositions;
    std::vector<std::uint8_t> colorPixels; // RGBA, the row of the largest Y first
    // The colour image halved again and again down to one texel (levels 1…),
    // once the image is final; none until `makeColorLevels`.
    struct ColorLevel {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels; // RGBA, rows as in colorPixels
    };
    std::vector<ColorLevel> colorLevels;
    int textureWidth = 0;
    int textureHeight = 0;
    double texelX = 0; // mm
    double texelY = 0; // mm
    int throughCells = 0;
    float deepest = 0.5f; // mm, at least 0.5
    std::array<float, 3> sideColor{0.78f, 0.62f, 0.42f};

    // Off the main thread; the parallel loops use the current generation's
    // workers. `wood` and `burn` may be null.
    static PreviewMesh build(const StockSimulator& sim, const JobSetup& job, int meshVertices, const WoodTexture* wood,
                             const BurnMap* burn, int maxTexture);

    MeshDescriptor surfaceDescriptor() const;
    MeshDescriptor bottomDescriptor() const;
    // Nothing cut through: the bottom is one quad, else the surface's grid
    // at the bottom positions, facing down.
    bool flatBottom() const { return throughCells == 0 && !bottomPositions.empty(); }
    static MeshDescriptor skirtDescriptor(float width, float height, float thickness);

    // Multiplies the colour of every texel outside `rect` (mm) by `factor`;
    // the halved levels are dropped.
    void dim(const Rect2& outside, float factor);
    // Fills colorLevels from colorPixels, off the main thread.
    void makeColorLevels();
    // Level k + 1 of a w × h RGBA image: texel (i, j) is the rounded mean of
    // texels 2i…2i + 1 by 2j…2j + 1, an index past the edge reading the edge.
    // So texel i of level k covers texels i·2^k … (i + 1)·2^k − 1 of the
    // image, whatever size the texture holding it has.
    static ColorLevel halved(const std::uint8_t* rgba, int width, int height);
    // Every halved level of a w × h RGBA image, down to 1 × 1.
    static std::vector<ColorLevel> levelsOf(const std::uint8_t* rgba, int width, int height);
    // Vertices and indices of the surface meshed from an nx × ny simulator:
    // the vertices exactly, the indices at most (cells cut through have none).
    static std::array<std::size_t, 2> surfaceBound(int nx, int ny, int meshVertices);
    // The colour image of a mesh of an nx × ny simulator with `cell` mm
    // cells, and a burn map of `burnCell` mm texels when there is one.
    static std::array<int, 2> textureSize(int nx, int ny, double cell, std::optional<double> burnCell, int maxTexture);
    // The largest colour image a job of this size gets at `maxTexture`.
    static std::array<int, 2> textureBound(double width, double height, int maxTexture);

    // A colour burnt by a laser at `level` (1…255).
    static StockLighting::Rgb scorch(StockLighting::Rgb color, std::uint8_t level);
};

} // namespace quarn
