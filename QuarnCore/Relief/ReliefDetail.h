#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/Tool.h"

namespace quarn {

struct HeightMap;
struct ReliefSurface;
struct Units;

// How well a bit can follow a model's relief, and the advice shown for it.
namespace ReliefDetail {

inline constexpr std::int64_t detailCropSide = 1200;
inline constexpr double maxFinishingDiameter = 101.6;  // mm, four inches

struct Missed {
    std::vector<std::uint8_t> missed;  // per cell row by row: the bit cannot reach it
    std::int64_t covered = 0;          // cells that belong to the model
};

struct BestTool {
    Tool tool;
    double reach = 0;
};

// The default height tolerance for a model of this depth, mm.
double tolerance(double depth);

// Block averaging over the model's cells so the longer side has at most
// `maxSide` cells; unchanged when maxSide is 0 or less or already met.
HeightMap downsample(const HeightMap& map, std::int64_t maxSide);

// The cells where a bit lowered onto them would cut into higher surface nearby.
Missed missedCells(const HeightMap& map, double widthMM, double depth, const Tool& tool,
                   std::optional<double> tolerance = std::nullopt);
// The share of the model's cells the bit reaches, 0…1; 1 when nothing can be judged.
double reach(const HeightMap& map, double widthMM, double depth, const Tool& tool, std::optional<double> tolerance,
             std::int64_t maxSide);
// The least reach over the surface's models, with a closer look at their details.
double reach(const ReliefSurface& surface, const Tool& tool, std::int64_t maxSide);

bool isFinishingCandidate(const Tool& tool);
// The largest ball nose that reaches within 2 points of the best one.
std::optional<BestTool> bestFinishingTool(const std::vector<Tool>& tools, const HeightMap& map, double widthMM,
                                          double depth, std::int64_t maxSide);

std::string percent(double x);
std::string rating(double x);
std::string describe(const Tool& tool, Units units);
std::string note(double reach, const Tool& tool, const std::optional<BestTool>& better, Units units);
std::string warning(double reach, const std::optional<BestTool>& better, Units units);
bool isReachWarning(std::string_view text);

} // namespace ReliefDetail

} // namespace quarn
