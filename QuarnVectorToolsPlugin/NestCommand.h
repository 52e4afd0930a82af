#pragma once

#include "QuarnKit/Design/VectorCommand.h"

namespace quarn {

// Moves the selected parts (a group, or an ungrouped path, each) onto the
// material, packed by their bounding boxes; parts that don't fit stay.
class NestCommand : public VectorCommand {
public:
    static const ParameterDescriptor& spacing();
    static const ParameterDescriptor& margin();
    static const ParameterDescriptor& rotation();

    std::string id() const override { return "com.quarn.vector.nest"; }
    std::string title() const override { return "Nest Parts"; }
    std::string symbol() const override { return "square.grid.3x3.square"; }
    std::string summary() const override {
        return "Pack the selected parts onto the material, largest first. Each group is one part; parts are packed by "
               "their bounding boxes.";
    }
    std::vector<ParameterDescriptor> parameters() const override { return {spacing(), margin(), rotation()}; }
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues& values) const override;
};

} // namespace quarn
