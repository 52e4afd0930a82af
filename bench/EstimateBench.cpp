// The job time estimate against Grbl 1.1h run in grbl-sim: committed G-code
// files (an arc-dense router pocketing job, a short-move laser raster and
// laser outlines) with the simulator's times beside them (data/estimate:
// times.txt, the controller's settings in settings.txt, the runs made outside
// CI by run-grbl-sim.sh). Prints each file's estimate over the simulator's
// time, distance over speed and with the controller's limits (the goal:
// within 10 % with the limits on every file of more than 1,000 lines).

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/Machine/GrblSettings.h"

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

} // namespace

int main() {
    const std::string dir = QUARN_ESTIMATE_DATA_DIR;
    quarn::GrblSettings settings;
    for (const std::string& l : readLines(dir + "/settings.txt")) {
        const auto eq = l.find('=');
        if (l.size() > 1 && l[0] == '$' && eq != std::string::npos)
            settings.values[std::stoi(l.substr(1, eq - 1))] = l.substr(eq + 1);
    }
    const auto limits = quarn::MotionLimits::fromGrbl(settings);
    if (!limits) {
        fmt::print("settings.txt lacks a rate or an acceleration\n");
        return 1;
    }
    const double rapid = std::min(limits->maxRate.x, limits->maxRate.y);
    fmt::print("{:<18} {:>7} {:>10} {:>10} {:>8} {:>10} {:>8}\n", "file", "lines", "grbl-sim s", "old s", "old/sim",
               "new s", "new/sim");
    bool met = true;
    for (const std::string& l : readLines(dir + "/times.txt")) {
        std::istringstream row(l);
        std::string name;
        double simSeconds = 0;
        if (!(row >> name >> simSeconds) || name[0] == '#') continue;
        const auto program = readLines(dir + "/" + name);
        const double old = quarn::JobTimeEstimate(program, rapid, std::nullopt, {}).total();
        const double now = quarn::JobTimeEstimate(program, rapid, std::nullopt, {}, limits).total();
        fmt::print("{:<18} {:>7} {:>10.1f} {:>10.1f} {:>8.3f} {:>10.1f} {:>8.3f}\n", name, program.size(), simSeconds,
                   old, old / simSeconds, now, now / simSeconds);
        if (program.size() > 1000 && std::abs(now / simSeconds - 1) > 0.10) met = false;
    }
    fmt::print("goal (new within 10 % on every file of more than 1,000 lines): {}\n", met ? "met" : "not met");
    return 0;
}
