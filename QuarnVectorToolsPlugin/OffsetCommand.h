#pragma once

#include "QuarnKit/Design/VectorCommand.h"

namespace quarn {

// Outlines a set distance inside, outside or both ways around the selected
// shapes, and around open vectors; optionally keeps the selected vectors.
class OffsetCommand : public VectorCommand {
public:
    static const ParameterDescriptor& distance();
    static const ParameterDescriptor& direction();
    static const ParameterDescriptor& corners();
    static const ParameterDescriptor& keepOriginal();

    std::string id() const override { return "com.quarn.vector.offset"; }
    std::string title() const override { return "Offset"; }
    std::string symbol() const override { return "square.dashed.inset.filled"; }
    std::string summary() const override {
        return "Add outlines a set distance inside or outside the selected shapes. Open vectors get an outline around "
               "them.";
    }
    std::vector<ParameterDescriptor> parameters() const override;
    // Throws VectorCommandError for a distance not above 0 and for work past
    // the clipper's or the offset's budget.
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues& values) const override;
};

} // namespace quarn
