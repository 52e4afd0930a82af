#pragma once

#include <map>
#include <string>

#include "QuarnKit/Design/VectorCommand.h"

namespace quarn {

class SettingsStore;

// Smooths the selected vectors at a strength measured against each vector's
// own segments, remembering their shapes for Remove Smoothing. Without a
// settings store, automatic smoothing reads as on.
class SmoothCommand : public VectorCommand {
public:
    explicit SmoothCommand(const SettingsStore* settings = nullptr) : settings_(settings) {}

    static const ParameterDescriptor& strength();
    static const ParameterDescriptor& keepCorners();
    static const ParameterDescriptor& cornerAngle();
    static const std::map<std::string, double>& factors();
    // The length one unit of strength stands for on this path.
    static double featureLength(const VectorPath& path);

    std::string id() const override { return "com.quarn.vector.smooth"; }
    std::string title() const override { return "Smooth"; }
    std::string symbol() const override { return "wand.and.rays"; }
    std::string summary() const override { return "Clean up jagged or hand-drawn vectors into smooth, flowing lines."; }
    std::vector<ParameterDescriptor> parameters() const override { return {strength(), keepCorners(), cornerAngle()}; }
    bool isEnabled(const std::vector<VectorPath>& selected) const override;
    bool showsInContextMenu(const std::vector<VectorPath>& selected, const Project& project) const override;
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues& values) const override;

private:
    const SettingsStore* settings_;
};

// Puts smoothed vectors back as they were before their first smoothing.
class RemoveSmoothingCommand : public VectorCommand {
public:
    explicit RemoveSmoothingCommand(const SettingsStore* settings = nullptr) : settings_(settings) {}

    std::string id() const override { return "com.quarn.vector.unsmooth"; }
    std::string title() const override { return "Remove Smoothing"; }
    std::string symbol() const override { return "scribble"; }
    std::string summary() const override { return "Put smoothed vectors back the way they were drawn."; }
    bool isEnabledInProject(const std::vector<VectorPath>& selected, const Project& project) const override;
    bool showsInContextMenu(const std::vector<VectorPath>& selected, const Project& project) const override;
    VectorCommandResult run(const std::vector<VectorPath>& selected, const Project& project) const override;
    VectorCommandResult runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                          const ParameterValues&) const override {
        return run(selected, project);
    }

private:
    const SettingsStore* settings_;
};

} // namespace quarn
