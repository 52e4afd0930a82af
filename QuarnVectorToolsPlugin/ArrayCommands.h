#pragma once

#include <vector>

#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnKit/Design/VectorCommand.h"

namespace quarn {

// One copy of every path under `transform`, with new ids. Source groups keep
// their structure under fresh ids; ungrouped paths of a selection of several
// are gathered into one new group; a single ungrouped path stays ungrouped.
std::vector<VectorPath> copies(const std::vector<VectorPath>& paths, const Transform2D& transform);

// The two array layouts as pure functions; index 0 is the identity.
namespace ArrayCommandLayout {
std::vector<Transform2D> grid(int columns, int rows, Vec2 size, Vec2 gap);
std::vector<Transform2D> circular(int count, double sweepDegrees, Vec2 center, Vec2 about, bool rotateCopies);
} // namespace ArrayCommandLayout

// Copies in rows and columns from where the selection is. Counts are held to
// their ranges; more than 1,000,000 copied paths are refused.
class GridArrayCommand : public VectorCommand {
public:
    static const ParameterDescriptor& columns();
    static const ParameterDescriptor& rows();
    static const ParameterDescriptor& gapX();
    static const ParameterDescriptor& gapY();

    std::string id() const override { return "com.quarn.vector.grid-array"; }
    std::string title() const override { return "Grid Array"; }
    std::string symbol() const override { return "square.grid.3x2"; }
    std::string summary() const override { return "Copy the selection in rows and columns, starting from where it is."; }
    std::vector<ParameterDescriptor> parameters() const override { return {columns(), rows(), gapX(), gapY()}; }
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues& values) const override;
};

// Copies round a circle whose centre lies `radius` below the selection's.
class CircularArrayCommand : public VectorCommand {
public:
    static const ParameterDescriptor& count();
    static const ParameterDescriptor& sweep();
    static const ParameterDescriptor& radius();
    static const ParameterDescriptor& rotate();

    std::string id() const override { return "com.quarn.vector.circular-array"; }
    std::string title() const override { return "Circular Array"; }
    std::string symbol() const override { return "circle.dotted"; }
    std::string summary() const override { return "Copy the selection around a circle."; }
    std::vector<ParameterDescriptor> parameters() const override { return {count(), sweep(), radius(), rotate()}; }
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues& values) const override;
};

} // namespace quarn
