#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Tool.h"

namespace quarn {

// What one assistant request knows of the job, built fresh for each request.
// Lengths are mm whatever the job's display units. The machining numbers
// below are derived on every read.
class AssistantContext {
public:
    // Laser tools in `bits` are dropped; the others keep their order.
    AssistantContext(JobSetup job, std::vector<Tool> bits, bool creativeLicense, std::vector<std::string> fonts,
                     double margin, double minCapHeight, bool laser, std::optional<std::string> laserName);

    const JobSetup& job() const { return job_; }
    void setJob(JobSetup job) { job_ = std::move(job); }
    // Never holds a laser tool.
    const std::vector<Tool>& bits() const { return bits_; }
    void setBits(std::vector<Tool> bits);
    bool creativeLicense() const { return creativeLicense_; }
    void setCreativeLicense(bool on) { creativeLicense_ = on; }
    const std::vector<std::string>& fonts() const { return fonts_; }
    void setFonts(std::vector<std::string> fonts) { fonts_ = std::move(fonts); }
    double margin() const { return margin_; }
    void setMargin(double mm) { margin_ = mm; }
    double minCapHeight() const { return minCapHeight_; }
    void setMinCapHeight(double mm) { minCapHeight_ = mm; }
    bool laser() const { return laser_; }
    void setLaser(bool laser) { laser_ = laser; }
    const std::optional<std::string>& laserName() const { return laserName_; }
    void setLaserName(std::optional<std::string> name) { laserName_ = std::move(name); }

    // The smallest stroke, gap or detail the machine makes: 0.5 on a laser,
    // else the smallest cutting bit held to 0.5...1.5 (1.5 without one).
    double minFeature() const;
    // The smallest cutting bit's diameter; V-bits, drills, engraving and chamfer bits do not count.
    std::optional<double> smallestCutter() const;
    // The narrowest bridge between cut-outs or to an edge.
    double minBridge() const;
    // The bounds the decoder keeps this request's commands within.
    AssistantLimits limits() const;

    bool operator==(const AssistantContext&) const = default;

private:
    JobSetup job_;
    std::vector<Tool> bits_;
    bool creativeLicense_ = false;
    std::vector<std::string> fonts_;
    double margin_ = 10;
    double minCapHeight_ = 6;
    bool laser_ = false;
    std::optional<std::string> laserName_;
};

} // namespace quarn

template <> struct std::hash<quarn::AssistantContext> {
    std::size_t operator()(const quarn::AssistantContext& c) const noexcept;
};
