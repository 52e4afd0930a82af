// Answering a job the assistant proposed: apply it to the project or keep the
// current one, then let the assistant go on with the request it interrupted.
#include <cmath>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {
// Null for an unknown id, a row without a proposal, or one already answered. The result points
// into `items`, so it holds only until the transcript changes.
const AssistantJobProposal* pendingProposal(const std::vector<AssistantChatItem>& items, const Uuid& id) {
    for (const AssistantChatItem& item : items) {
        if (item.id != id) continue;
        if (!item.jobProposal || item.jobProposal->state != AssistantJobProposal::State::pending) return nullptr;
        return &*item.jobProposal;
    }
    return nullptr;
}
} // namespace

void AssistantModel::applyJobProposal(const Uuid& id) {
    if (!app || isRunning_ || preparing_) return;
    const AssistantJobProposal* found = pendingProposal(items_, id);
    if (!found) return;
    // Copied, because the steps below change the transcript that `found` points into.
    const AssistantJobProposal proposal = *found;
    const JobSetup old = app->document().project().job;
    const JobSetup job = proposedJob(proposal.proposal, old);
    app->document().mutate("Job setup", [&](Project& p) {
        p.job = job;
        // Depths keep their proportion to the stock: going from 18 to 12 scales them by two
        // thirds. The first test avoids dividing by a zero thickness, the second ignores rounding
        // noise.
        if (old.thickness > 0 && std::abs(job.thickness - old.thickness) > 1e-9)
            p.scaleDepths(job.thickness / old.thickness);
    });
    if (job.noRouter != old.noRouter || job.laser != old.laser) {
        app->exports().rememberJobMachines(job);
        app->exports().selectJobMachinesInControls();
    }
    app->view().requestZoomToFit();
    // Marked before the follow-up is sent, so a second answer finds nothing pending.
    setJobProposalState(id, AssistantJobProposal::State::applied);
    send("Job Setup is now " + jobLine(job) + ", " + text::asciiLower(machineLabel(job)) +
             ". Go ahead with my request.",
         proposal.prompt);
}

void AssistantModel::keepCurrentJob(const Uuid& id) {
    if (isRunning_ || preparing_) return;
    const AssistantJobProposal* found = pendingProposal(items_, id);
    if (!found) return;
    // Taken before the state changes, for the follow-up's `checkPrompt`. The project itself is not
    // touched.
    const std::string prompt = found->prompt;
    setJobProposalState(id, AssistantJobProposal::State::kept);
    send("Keep the current Job Setup and go ahead with my request.", prompt);
}

} // namespace quarn
