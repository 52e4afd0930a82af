#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Laser/LaserPlacement.h"

namespace quarn {

// What the machine control windows run: the router's files one by one and
// the laser's streamed program.
namespace MachineRuns {

struct Run {
    std::string title;
    std::vector<std::string> lines; // only when rendering was asked for
    std::int64_t toolpaths = 0;
    double seconds = 0;
    Tool tool;
    std::optional<double> floor; // none for a job zeroed on the machine bed
    std::string stepID;
};

// The router's runs; none while its router work is not all calculated.
// Their times follow `limits`, the connected controller's, as a streamed
// run's estimate does.
std::vector<Run> routerRuns(const ExportContext& c, JobTimeCache& times, const RouterMachine& router, bool render,
                            const std::optional<MotionLimits>& limits = std::nullopt);
std::vector<Run> moduleLaserRuns(const ExportContext& c, JobTimeCache& times, const RouterMachine& router,
                                 bool render, const std::optional<MotionLimits>& limits = std::nullopt);
StreamProgram streamProgram(const ExportFile& file, const PostProcessor& post);

struct StepProgram {
    StreamProgram program;
    std::optional<double> safeZ;
    std::optional<double> plungeRate;
};
std::optional<StepProgram> routerRunProgram(const ExportContext& c, const RouterMachine& router,
                                            const std::string& stepID);

struct LaserProgram {
    std::vector<std::string> lines;
    Rect2 bounds = Rect2::empty; // burning stretches after placement
    Rect2 extent = Rect2::empty; // every move target after placement
    std::int64_t toolpaths = 0;
    double seconds = 0;
    bool needsHead = false;
    std::vector<ResumeMark> toolpathStarts;
};
PostProcessor streamingPost(const ExportContext& c, const LaserMachine& laser);
// Its time follows `limits` as routerRuns' do.
std::optional<LaserProgram> laserProgram(const ExportContext& c, JobTimeCache& times, const LaserMachine& laser,
                                         const LaserPlacement& placement, std::optional<Vec2> head, bool render,
                                         const std::optional<MotionLimits>& limits = std::nullopt);
std::vector<std::string> laserStepIDs(const ExportContext& c, const LaserMachine& laser);

} // namespace MachineRuns

} // namespace quarn
