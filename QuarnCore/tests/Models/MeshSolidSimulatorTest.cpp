/*
 * Turns simulated stock into a solid mesh and checks the result by its volume, since a missing or
 * flipped patch would change it. Heights are measured down from 0 at the board's top.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/MeshSolid.h"
#include "QuarnCore/Simulation/StockSimulator.h"

using namespace quarn;

namespace {

JobSetup board(double width, double height, double thickness) {
    JobSetup job;
    job.width = width;
    job.height = height;
    job.thickness = thickness;
    return job;
}

TEST(MeshSolidFromSimulator, UncutStockIsTheWholeBoard) {
    const StockSimulator sim(board(100, 50, 10), 20000);
    const MeshSolid mesh = MeshSolid::fromSimulator(sim, 64);
    const auto grid = MeshSolid::simulatorGrid(sim.nx(), sim.ny(), sim.cellSize(), 100, 50, 64);
    // Uncut stock has one top and one bottom vertex for each grid point.
    EXPECT_EQ(mesh.vertexCount(), 2 * grid.cols * grid.rows);
    EXPECT_NEAR(mesh.signedVolume(), 100.0 * 50.0 * 10.0, 1.0);
    EXPECT_EQ(mesh.edgeReport().open, 0);
    EXPECT_NEAR(mesh.translated(10).signedVolume(), 100.0 * 50.0 * 10.0, 1.0);
}

TEST(MeshSolidFromSimulator, CutThroughCellsBecomeAHole) {
    StockSimulator sim(board(100, 50, 10), 20000);
    std::vector<float> heights = sim.heights();
    const double cell = sim.cellSize();
    // Cut through a 20 x 20 mm square in the middle of the board.
    for (int j = 0; j < sim.ny(); ++j)
        for (int i = 0; i < sim.nx(); ++i) {
            const double x = i * cell, y = j * cell;
            if (x >= 40 && x <= 60 && y >= 15 && y <= 35) heights[static_cast<std::size_t>(j * sim.nx() + i)] = -10;
        }
    sim.restore(heights);
    const MeshSolid mesh = MeshSolid::fromSimulator(sim, 1000);
    const double volume = mesh.signedVolume();
    // The square takes 20 * 20 * 10 = 4000 out of 50000; the 20 % slack, 45200 to 46800, allows
    // for hole edges falling between grid points.
    EXPECT_LT(volume, 100.0 * 50.0 * 10.0 - 0.8 * 20 * 20 * 10);
    EXPECT_GT(volume, 100.0 * 50.0 * 10.0 - 1.2 * 20 * 20 * 10);
}

} // namespace
