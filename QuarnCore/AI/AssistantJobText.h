#pragma once

#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Tool.h"

// How the assistant and its chat describe a job and the bits of a library.
namespace quarn::assistantJob {

// The job a proposal asks for: sizes raised to 1 mm (0.1 mm thickness) at least.
JobSetup proposedJob(const AssistantCommand::JobProposal& proposal, const JobSetup& current);
// "<size>, <thickness> thick".
std::string jobLine(const JobSetup& job);
// "Laser", "CNC router" or "CNC router + laser".
std::string machineLabel(const JobSetup& job);
// A laser and no router; an unset laser counts as a laser.
bool isLaserJob(const JobSetup& job);
// At most twelve bits, small ones first, a few of each family.
std::vector<Tool> representativeBits(const std::vector<Tool>& tools);

} // namespace quarn::assistantJob
