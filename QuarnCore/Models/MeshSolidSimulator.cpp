/*
 * Samples a simulator's height field down to a coarser grid of evenly spaced heights and builds
 * the solid from it, with the job's size and thickness setting the extents and the bottom.
 */
#include <algorithm>

#include "QuarnCore/Models/MeshSolid.h"
#include "QuarnCore/Simulation/StockSimulator.h"

namespace quarn {

MeshSolid MeshSolid::fromSimulator(const StockSimulator& simulator, std::int64_t meshVertices) {
    const JobSetup& job = simulator.job();
    const std::int64_t nx = simulator.nx(), ny = simulator.ny();
    const SimulatorGrid size = simulatorGrid(nx, ny, simulator.cellSize(), job.width, job.height, meshVertices);
    HeightGrid g;
    g.cols = size.cols;
    g.rows = size.rows;
    g.dx = g.dy = size.spacing;
    g.xMax = job.width;
    g.yMax = job.height;
    g.bottom = static_cast<float>(-job.thickness);
    g.throughZ = 0.01f - static_cast<float>(job.thickness);
    const std::vector<float>& heights = simulator.heights();
    g.z.resize(static_cast<std::size_t>(size.cols * size.rows));
    for (std::int64_t i = 0; i < size.rows; ++i) {
        // A step can overshoot the field, so the index stops at the last row: with ny 10 and step
        // 4, i = 3 reads row 9 instead of 12.
        const std::int64_t row = std::min(ny - 1, size.step * i);
        for (std::int64_t j = 0; j < size.cols; ++j) {
            const std::int64_t col = std::min(nx - 1, size.step * j);
            g.z[static_cast<std::size_t>(i * size.cols + j)] = heights[static_cast<std::size_t>(row * nx + col)];
        }
    }
    return fromHeightGrid(g);
}

} // namespace quarn
