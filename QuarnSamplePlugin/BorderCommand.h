/*
 * Declares a command whose margin is a compile-time constant, so both ways of running it give the
 * same border.
 */
#pragma once

#include "QuarnKit/Design/VectorCommand.h"

namespace quarn {

// Adds a rectangle a fixed margin around the selection.
class BorderCommand : public VectorCommand {
public:
    static constexpr double margin = 10; // mm

    std::string id() const override { return "com.quarn.sample.border"; }
    std::string title() const override { return "Add Border"; }
    std::string symbol() const override { return "rectangle.dashed"; }
    // The text spells out the margin, so it must change together with the constant.
    std::string summary() const override { return "Draw a rectangle 10 mm around the selection."; }
    VectorCommandResult run(const std::vector<VectorPath>& selected, const Project& project) const override;
    // Parameter values are dropped here: even a "margin" entry leaves the border at 10 mm.
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues&) const override {
        return run(selected, project);
    }
};

} // namespace quarn
