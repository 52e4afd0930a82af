/*
 * Applies a proposed change to a job setup, describes the setup in short texts, and picks a small
 * sample of bits from a tool list. The functions work on copies or read their arguments and share
 * no state. The machine is described by two separate fields, the router flag and an optional
 * laser, which the functions here must read in the same way.
 */
#include "QuarnCore/AI/AssistantJobText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/AI/AssistantPrompt.h"

namespace quarn::assistantJob {

namespace {
// A missing laser entry is not the same as a laser of kind none: without an entry the job still
// counts as having a laser.
bool laserNone(const JobSetup& job) { return job.laser && job.laser->kind == JobLaser::Kind::none; }

// Three decimals, with a final zero dropped but two decimals kept: 19.05 mm gives "0.75", 12.7 mm
// "0.50" and 3.175 mm "0.125".
std::string inchThickness(double mm) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", mm / 25.4);
    std::string t = buffer;
    const auto point = t.find('.');
    while (point != std::string::npos && t.back() == '0' && t.size() - point - 1 >= 3) t.pop_back();
    return t;
}
} // namespace

JobSetup proposedJob(const AssistantCommand::JobProposal& proposal, const JobSetup& current) {
    // Starting from a copy leaves whatever the proposal does not mention as it was.
    JobSetup job = current;
    if (proposal.width) job.width = std::max(*proposal.width, 1.0);
    if (proposal.height) job.height = std::max(*proposal.height, 1.0);
    if (proposal.thickness) job.thickness = std::max(*proposal.thickness, 0.1);
    if (proposal.machine) {
        switch (*proposal.machine) {
        case AssistantCommand::JobMachine::cnc: job.noRouter = false; break;
        case AssistantCommand::JobMachine::laser:
        case AssistantCommand::JobMachine::both:
            job.noRouter = *proposal.machine == AssistantCommand::JobMachine::laser;
            // Clears an explicit "none", which would contradict the request; a laser already
            // described is kept.
            if (laserNone(job)) job.laser.reset();
            break;
        }
    }
    return job;
}

std::string jobLine(const JobSetup& job) {
    const std::string thickness = job.units == Units::inches ? inchThickness(job.thickness) + " in"
                                                             : assistantText::oneDecimal(job.thickness) + " mm";
    return AssistantPrompt::size(job.width, job.height, job.units) + ", " + thickness + " thick";
}

std::string machineLabel(const JobSetup& job) {
    if (job.noRouter) return "Laser";
    return laserNone(job) ? "CNC router" : "CNC router + laser";
}

bool isLaserJob(const JobSetup& job) { return job.noRouter && !laserNone(job); }

std::vector<Tool> representativeBits(const std::vector<Tool>& tools) {
    std::vector<Tool> sorted;
    for (const Tool& t : tools)
        if (!t.isLaser()) sorted.push_back(t);
    // Stable, so among equal diameters the tool listed first is the one picked.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Tool& a, const Tool& b) { return a.diameter < b.diameter; });

    std::vector<Tool> picked;
    std::set<std::string> keys;
    // The limit is on the whole list so far, and picking stops once the list exceeds it: the walks
    // end at 4, 8, 10 and 12 tools. Places one group leaves free pass to the next.
    auto walk = [&](std::size_t atMost, auto wanted) {
        for (const Tool& t : sorted) {
            if (picked.size() > atMost || !wanted(t.type)) continue;
            // Tools of one type count as the same if they match in hundredths of a millimetre and
            // whole degrees: 6.35 and 6.352 both give 635.
            const std::string key = std::string(t.type.rawValue()) + "|" +
                                    std::to_string(static_cast<long long>(std::llround(t.diameter * 100))) + "|" +
                                    std::to_string(static_cast<long long>(std::trunc(t.angle)));
            if (keys.insert(key).second) picked.push_back(t);
        }
    };
    walk(3, [](ToolType k) { return k == ToolType::vBit || k == ToolType::engraving || k == ToolType::chamfer; });
    walk(7, [](ToolType k) { return k == ToolType::endMill || k == ToolType::radiusedEndMill; });
    walk(9, [](ToolType k) { return k == ToolType::ballNose || k == ToolType::taperedBallNose; });
    // Fills the remaining places with any type; the keys keep out what was already picked.
    walk(11, [](ToolType) { return true; });
    return picked;
}

} // namespace quarn::assistantJob
