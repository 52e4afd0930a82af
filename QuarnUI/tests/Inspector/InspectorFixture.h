#pragma once

// Pieces the inspector's tests share: a scripted vector command and small
// designs with a placed model.

#include <functional>
#include <string>
#include <vector>

#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn::testing {

// A command whose behaviour the test sets; it records what it was run with.
class ScriptedCommand : public VectorCommand {
public:
    std::string commandID = "com.quarn.test.scripted";
    std::string commandTitle = "Scripted";
    std::vector<ParameterDescriptor> declared;
    std::function<VectorCommandResult(const std::vector<VectorPath>&, const Project&, const ParameterValues&)> body;
    std::function<bool(const std::vector<VectorPath>&)> enabled;
    mutable std::vector<ParameterValues> runs;
    mutable std::vector<std::size_t> selectedCounts;

    std::string id() const override { return commandID; }
    std::string title() const override { return commandTitle; }
    std::string symbol() const override { return "wand.and.stars"; }
    std::string summary() const override { return "Does what the test says."; }
    bool isEnabled(const std::vector<VectorPath>& selected) const override {
        return enabled ? enabled(selected) : !selected.empty();
    }
    std::vector<ParameterDescriptor> parameters() const override { return declared; }
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues& values) const override {
        runs.push_back(values);
        selectedCounts.push_back(selected.size());
        return body ? body(selected, project, values) : VectorCommandResult{};
    }
};

// A w x h map whose heights rise from 0 at the left to 1 at the right.
inline HeightMap rampMap(std::int64_t w, std::int64_t h) {
    std::vector<float> v;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) v.push_back(w > 1 ? static_cast<float>(x) / static_cast<float>(w - 1) : 0.5f);
    return HeightMap(w, h, v);
}

// A millimetre job of 600 x 400 mm, 10 mm thick, origin at the bottom left.
inline Project jobOf(double width = 600, double height = 400, double thickness = 10) {
    Project p;
    p.job.units = Units::millimeters;
    p.job.width = width;
    p.job.height = height;
    p.job.thickness = thickness;
    return p;
}

} // namespace quarn::testing
