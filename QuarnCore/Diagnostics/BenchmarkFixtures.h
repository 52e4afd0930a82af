#pragma once

#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn {

// Synthetic projects for the benchmarks. Everything but the ids comes from
// fixed formulas, so two builds at one scale hash the same on every machine.
// Lengths in mm; scale 1 is the reference size.
namespace BenchmarkFixtures {

// The project and the specs to generate; the project holds the same specs.
struct Fixture {
    Project project;
    std::vector<ToolpathSpec> specs;
};

// A 300 × 200 sign: a rounded border and three rows of letters to V-carve.
Fixture signVCarve(double scale);
// A 400 × 300 pocket around twelve round islands.
Fixture pocketWithIslands(double scale);
// A 1000 × 750 relief of waves, roughed and finished.
Fixture relief3DFinish(double scale);
// A 1500 × 1000 grey ramp with noise, engraved by laser.
Fixture laserPhoto(double scale);

// The letter contours of the sign, in path order (its border left out).
std::vector<std::vector<Vec2>> signLoops(double scale);

Tool endMill(double diameter);
Tool ballNose(double diameter);
Tool vBit(double angle, double diameter);

// Counter-clockwise, four quarter arcs and no separate corners; no points
// when r ≤ 0.
std::vector<Vec2> roundedRect(double x, double y, double w, double h, double r);
// One of four shapes (ring, block with two windows, V, T) by index modulo 4;
// negative indices give the T.
std::vector<std::vector<Vec2>> letter(int index, Vec2 origin, double size);

} // namespace BenchmarkFixtures
} // namespace quarn
