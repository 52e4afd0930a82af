#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/JobRun/ModalState.h"
#include "QuarnCore/JobRun/StreamProgram.h"

namespace quarn {

// The line a stopped machine was working on.
struct ResumeStop {
    int line = 0;
    bool matchedPosition = false; // found from the machine's position, not estimated
    bool operator==(const ResumeStop&) const = default;
};

// Where a stopped job can be restarted: toolpath and pass starts, and the
// best guess of the line the machine reached.
namespace ResumePoints {
inline constexpr int positionWindow = 64;
inline constexpr double positionTolerance = 0.1; // mm
inline constexpr int maxPassesListed = 100;
// Lines a Grbl controller may still have queued in its planner.
inline constexpr int plannerLines = 15;

std::vector<ResumeMark> boundaries(const StreamProgram& program);
// `position` is the last machine position in work coordinates; `floor` the
// line the run started at; `start` the work position before the run, where
// its first moves begin.
ResumeStop stopLine(const StreamProgram& program, long long acknowledged, std::optional<Vec3> position, long long floor,
                    std::optional<Vec3> start = std::nullopt);
// Where a running machine is along the program: on line `line` with `along`
// (0 to 1) of its move's length behind it. None when the position lies on none
// of the moves the controller may still be making.
struct ProgramPoint {
    int line = 0;
    double along = 0;
    bool operator==(const ProgramPoint&) const = default;
};
std::optional<ProgramPoint> pointOn(const std::vector<std::string>& lines, long long acknowledged, const Vec3& position,
                                    long long floor, std::optional<Vec3> start = std::nullopt);
std::optional<ResumeMark> passStart(int atOrBefore, const std::vector<ResumeMark>& marks);
// Shortest distance from the point to the move's path, mm, in three dimensions.
double distance(const Vec3& from, const ScannedMove& to);
} // namespace ResumePoints

} // namespace quarn
