#pragma once

#include <string>
#include <vector>

#include "FakeGrbl.h"
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn::fake {

// The 500-line laser job the end-to-end controller tests run: resumable,
// teaching the time factor, covering two run-sheet steps.
inline LaserController::StreamJob fiveHundredLineJob(const std::string& name) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) lines.push_back("G1X" + std::to_string(i % 50) + "Y" + std::to_string(i % 7) + "F3000");
    LaserController::StreamJob job;
    job.program = StreamProgram(lines, {}, std::nullopt);
    job.lines = std::move(lines);
    job.name = name;
    job.steps = {"cut-1", "engrave-2"};
    job.learn = true;
    job.resumable = true;
    return job;
}

// How many of the job's moves reached the fake.
inline int movesReceived(const FakeGrbl& grbl) {
    int moves = 0;
    for (const auto& line : grbl.lines())
        if (line.text.rfind("G1X", 0) == 0) ++moves;
    return moves;
}

} // namespace quarn::fake
