#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class Project;
class ToolpathRegistry;
struct ReliefSurface;
struct ToolpathSpec;

// Which earlier 3D pass on the same model is really cut before a toolpath, and
// how high the stock it leaves can stand near a point.
namespace ReliefStock {

// The stock an earlier pass leaves: an immutable value. It refers to the
// surface of the generation that asked for it and must not outlive it.
struct Ceiling {
    const ReliefSurface* surface = nullptr;
    double modelOffset = 0;
    std::optional<double> floor;
    Rect2 board;
    std::vector<std::vector<Vec2>> boundary;
    std::vector<Rect2> boxes;
    double reach = 0;
    double rise = 0;
    double spacing = 0.25;

    // The highest stock top within `within` mm of p, never above 0; none where
    // the stock cannot be told (outside what the earlier pass cut).
    std::optional<double> ceiling(Vec2 p, double within) const;
};

std::vector<ToolpathSpec> runOrder(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry);
bool cutsBefore(const ToolpathSpec& a, const ToolpathSpec& b, const Project& project, const ToolpathRegistry& registry);
std::optional<ToolpathSpec> sameModelRoughing(const ToolpathSpec& spec, const Project& project);
std::optional<ToolpathSpec> roughing(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry);
std::optional<ToolpathSpec> finishing(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry);
std::vector<std::vector<Vec2>> boundary(const ToolpathSpec& spec, const Project& project);
std::optional<Ceiling> roughingCeiling(const ToolpathSpec& spec, const ReliefSurface& surface, const Project& project,
                                       const ToolpathRegistry& registry);
std::optional<Ceiling> finishingCeiling(const ToolpathSpec& spec, const ReliefSurface& surface, const Project& project,
                                        const ToolpathRegistry& registry);

} // namespace ReliefStock

} // namespace quarn
