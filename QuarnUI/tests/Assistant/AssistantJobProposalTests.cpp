/*
 * Checks what happens when the user answers a job change proposed in a chat reply. The harness
 * puts a pending proposal on a reply row, in a project with one cut and one model, and the tests
 * answer it by row id through applyJobProposal or keepCurrentJob. Either answer settles the
 * proposal and sends a follow-up message as a new chat turn. That turn finishes in the background,
 * so its results are read only after settle().
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/model/Document.h"

using namespace quarn;
using namespace quarn::testing;
using State = AssistantJobProposal::State;
using Machine = AssistantCommand::JobMachine;

namespace {

// A router job 300 x 200 x 18 with a profile cut 18 deep and a model 6 deep,
// and a reply row holding a pending proposal.
struct ProposalHarness : AssistantHarness {
    Uuid row;
    ProposalHarness(AssistantCommand::JobProposal proposal, double thickness = 18) {
        // The key and the scripted reply must be ready before an answer is given, because the
        // follow-up turn starts from inside that call.
        storeKey("sk");
        chat->script({ChatEvent::text("On it."), ChatEvent::done("stop")});
        Project p = app().document().project();
        p.job.units = Units::millimeters;
        p.job.width = 300;
        p.job.height = 200;
        // May be 0 for the case without a usable ratio; the cut stays 18 deep and the model 6 deep
        // whatever is passed.
        p.job.thickness = thickness;
        p.job.noRouter = false;
        p.job.laser = JobLaser::none();
        const VectorPath frame = rectanglePath(10, 10, 50, 50);
        p.paths.push_back(frame);
        ToolpathSpec cut;
        cut.pathIDs = {frame.id};
        cut.cutDepth = 18;
        cut.startDepth = 0;
        p.toolpaths.mutate().push_back(cut);
        const auto png = HeightMap(1, 1, {0.f}).pngData().value();
        p.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frame.id, png, 6, "m", false, std::nullopt)};
        app().document().setProject(p);
        AssistantChatItem reply;
        reply.kind = AssistantChatItem::Kind::assistant;
        reply.text = "This needs a thinner board.";
        // The second value is the user's original request, which the tests later expect back as
        // checkPrompt.
        reply.jobProposal = AssistantJobProposal{proposal, "Cut a sign", State::pending};
        row = reply.id;
        assistant().setItems({reply});
    }
    // Reads the first item, which holds because a follow-up is added behind the proposal row.
    State state() { return assistant().items().front().jobProposal->state; }
};

// A dimension or machine left empty means that part of the job stays as it is.
AssistantCommand::JobProposal proposal(std::optional<double> w, std::optional<double> h, std::optional<double> t,
                                       std::optional<Machine> m = std::nullopt) {
    return {w, h, t, m, "because"};
}

TEST(AssistantJobProposal, ApplyingScalesDepthsAndSendsTheFollowUp) {
    struct Case {
        const char* name;
        AssistantCommand::JobProposal proposal;
        double oldThickness;
        // Depths scale by new over old thickness: from 18 to 12 the factor is 2/3, so 18 becomes
        // 12 and 6 becomes 4. An old thickness of 0 gives no ratio, and the depths stay.
        double cutDepth, modelDepth;
        // True only where the proposal names a machine. Switching to laser stores "none" as the
        // last router; the other cases must leave the setting unwritten.
        bool remembersMachines;
        std::string followUp;
    };
    const std::vector<Case> cases = {
        {"18 to 12", proposal(std::nullopt, std::nullopt, 12.0), 18, 12, 4, false,
         "Job Setup is now 300 × 200 mm, 12 mm thick, cnc router. Go ahead with my request."},
        {"18 to 18", proposal(std::nullopt, std::nullopt, 18.0), 18, 18, 6, false,
         "Job Setup is now 300 × 200 mm, 18 mm thick, cnc router. Go ahead with my request."},
        {"old thickness 0", proposal(std::nullopt, std::nullopt, 12.0), 0, 18, 6, false,
         "Job Setup is now 300 × 200 mm, 12 mm thick, cnc router. Go ahead with my request."},
        {"size only", proposal(400.0, 250.0, std::nullopt), 18, 18, 6, false,
         "Job Setup is now 400 × 250 mm, 18 mm thick, cnc router. Go ahead with my request."},
        {"laser only", proposal(std::nullopt, std::nullopt, std::nullopt, Machine::laser), 18, 18, 6, true,
         "Job Setup is now 300 × 200 mm, 18 mm thick, laser. Go ahead with my request."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProposalHarness h(c.proposal, c.oldThickness);
        // Read beforehand because the request is a counter: applying must raise it by exactly one,
        // even when the size does not change.
        const int zoom = h.app().view().zoomToFitRequest();
        h.assistant().applyJobProposal(h.row);
        // Taken after the answer, so it refers to the project as applied.
        const Project& p = h.app().document().project();
        EXPECT_DOUBLE_EQ(p.toolpaths->front().cutDepth, c.cutDepth);
        EXPECT_DOUBLE_EQ(p.models->front().depth, c.modelDepth);
        EXPECT_EQ(h.app().view().zoomToFitRequest(), zoom + 1);
        EXPECT_EQ(h.harness.settings.string("job.lastRouter"),
                  c.remembersMachines ? std::optional<std::string>("none") : std::nullopt);
        EXPECT_EQ(h.state(), State::applied);
        ASSERT_EQ(h.assistant().items().size(), 3u);
        EXPECT_EQ(h.assistant().items()[1].text, c.followUp);
        h.settle();
        ASSERT_EQ(h.finished.size(), 1u);
        // The finished turn carries the original request, not the follow-up sentence that was sent
        // in its place.
        EXPECT_EQ(h.finished[0].chain.checkPrompt, "Cut a sign");
        // A settled proposal ignores both answers.
        h.assistant().applyJobProposal(h.row);
        h.assistant().keepCurrentJob(h.row);
        // Still the one request from the first answer, so neither repeated call started another
        // turn.
        EXPECT_EQ(h.chat->requests.size(), 1u);
        EXPECT_EQ(h.state(), State::applied);
    }
}

TEST(AssistantJobProposal, NothingHappensWhileStreamingOrForAnUnknownRow) {
    ProposalHarness h(proposal(std::nullopt, std::nullopt, 12.0));
    // A copy and not a reference, so that the later comparison has the job as it was.
    const Project before = h.app().document().project();
    h.assistant().applyJobProposal(Uuid::random());
    h.assistant().send("something else"); // a reply that keeps streaming
    ASSERT_TRUE(h.assistant().isRunning());
    // The row is valid and pending here; the running turn alone makes both answers do nothing, and
    // the proposal can still be answered later.
    h.assistant().applyJobProposal(h.row);
    h.assistant().keepCurrentJob(h.row);
    EXPECT_EQ(h.state(), State::pending);
    EXPECT_EQ(h.app().document().project().job, before.job);
    h.settle(); // the request is made on a worker
    // The one request belongs to "something else". A second would mean that an ignored answer had
    // sent its follow-up.
    EXPECT_EQ(h.chat->requests.size(), 1u);
}

TEST(AssistantJobProposal, KeepingSendsItsOwnText) {
    ProposalHarness h(proposal(std::nullopt, std::nullopt, 12.0));
    h.assistant().keepCurrentJob(h.row);
    EXPECT_EQ(h.state(), State::kept);
    // The proposal asked for 12, so 18 shows that declining leaves the job untouched while the
    // chat still goes on.
    EXPECT_EQ(h.app().document().project().job.thickness, 18);
    EXPECT_EQ(h.assistant().items()[1].text, "Keep the current Job Setup and go ahead with my request.");
    h.settle();
    ASSERT_EQ(h.finished.size(), 1u);
    EXPECT_EQ(h.finished[0].chain.checkPrompt, "Cut a sign");
}

} // namespace
