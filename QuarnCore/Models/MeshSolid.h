#pragma once

#include <cstdint>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

class StockSimulator;

struct HeightMap;

// Heights sampled at regular steps; point (r, c) is z[r * cols + c], row r at
// y = min(yMax, y0 + r * dy) and column c at x = min(xMax, x0 + c * dx).
struct HeightGrid {
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    double x0 = 0, y0 = 0;
    double dx = 0, dy = 0;
    double xMax = 0, yMax = 0;
    std::vector<float> z;
    float bottom = 0;   // z of the flat bottom
    float throughZ = 0; // a point at or below this is cut through
};

// A closed triangle mesh in millimetres, wound counter-clockwise seen from
// outside.
struct MeshSolid {
    std::vector<float> vertices;       // x, y, z triples
    std::vector<std::uint32_t> indices; // three per triangle

    bool operator==(const MeshSolid&) const = default;

    std::int64_t vertexCount() const { return static_cast<std::int64_t>(vertices.size() / 3); }
    std::int64_t triangleCount() const { return static_cast<std::int64_t>(indices.size() / 3); }

    // Grid points allowed along the longer side at the least.
    static constexpr std::int64_t minimumMeshVertices = 64;

    // The solid under a grid's heights: top surface, flat bottom, outer walls,
    // and holes where all four corners of a cell are cut through.
    static MeshSolid fromHeightGrid(const HeightGrid& grid);

    struct GridSize {
        std::int64_t cols = 0, rows = 0;
        bool operator==(const GridSize&) const = default;
    };
    static GridSize reliefGrid(std::int64_t mapWidth, std::int64_t mapHeight, std::int64_t meshVertices);
    // A placed relief stretched over `frame` (positive size) and carved `depth`
    // (> 0) deep: 0 at its top, -depth at its deepest.
    static MeshSolid fromRelief(const HeightMap& map, const Rect2& frame, double depth, std::int64_t meshVertices);

    struct SimulatorGrid {
        std::int64_t cols = 0, rows = 0, step = 0;
        double spacing = 0;
        bool operator==(const SimulatorGrid&) const = default;
    };
    static SimulatorGrid simulatorGrid(std::int64_t nx, std::int64_t ny, double cellSize, double width, double height,
                                       std::int64_t meshVertices);

    // The simulated stock as a solid, its bottom at minus the material thickness.
    static MeshSolid fromSimulator(const StockSimulator& simulator, std::int64_t meshVertices);

    MeshSolid translated(float z) const;

    // Triangles and file sizes of a full grid's solid, before it is built.
    struct Estimate {
        std::int64_t triangles = 0, modelBytes = 0, zippedBytes = 0;
        bool operator==(const Estimate&) const = default;
    };
    static Estimate estimate(std::int64_t cols, std::int64_t rows);
    // Positive for a closed mesh wound outwards.
    double signedVolume() const;
    struct EdgeReport {
        std::int64_t open = 0, nonManifold = 0;
        bool operator==(const EdgeReport&) const = default;
    };
    EdgeReport edgeReport() const;
};

} // namespace quarn
