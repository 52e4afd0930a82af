#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/JobRun/ModalState.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Project/ResumeStep.h"

namespace quarn {

struct RouterMachine;
struct LaserMachine;

// What a resume plan needs to know of the machine.
struct ResumeMachine {
    enum class Kind { router, laser };

    Kind kind = Kind::router;
    GrblFlavor flavor = GrblFlavor::grbl11;
    double spindleDelay = 0;          // s
    std::optional<double> plungeRate; // mm/min
    std::optional<double> safeZ;      // mm

    bool operator==(const ResumeMachine&) const = default;

    static ResumeMachine router(const RouterMachine& machine, std::optional<double> plungeRate,
                                std::optional<double> safeZ);
    static ResumeMachine laser(const LaserMachine& machine, std::optional<double> safeZ);
};

// Restarts a program at a chosen line as if every line before it had run.
struct ResumePlan {
    // Lines after the restart whose motion or power is restored, at most.
    static constexpr int patchWindow = 500;

    int line = 0;
    ModalState state;
    std::vector<std::string> preamble;
    std::vector<ResumeStep> steps;
    std::map<int, std::string> patched;
    bool laser = false;
    std::vector<std::string> lines;

    ResumePlan(const StreamProgram& program, long long line, const ResumeMachine& machine,
               const std::optional<Vec3>& current);

    const std::vector<std::string>& warnings() const { return state.unmodeled; }
    int preambleCount() const { return static_cast<int>(preamble.size()); }
    std::string firstLine() const;

    bool operator==(const ResumePlan&) const = default;
};

} // namespace quarn
