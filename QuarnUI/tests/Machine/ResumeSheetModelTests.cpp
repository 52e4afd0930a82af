// The resume-from sheet's state on a manual clock: loading and scanning,
// the start line of each choice, keyed plan building and the hand-over.
#include <gtest/gtest.h>

#include "QuarnUI/machine/resume/ResumeSheetModel.h"
#include "QuarnUI/tests/Machine/MachineFixture.h"

namespace quarn {
namespace {

using controllertest::ControllerRig;
using Choice = ResumeSheetModel::Choice;

// The tests step the sheet's model by hand: scans and plan builds wait on one manual queue, their
// results and the typing delay on another, so nothing moves until a test runs them. The usual path
// is open(), one finish() to land the scan, a second to land the plan, then start(), which hands
// the plan to a callback that logs it. Programs are generated move lines. Line numbers are
// zero-based in marks and plans but one-based in the text the user types.
std::vector<std::string> numbered(int count, int from = 0) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("G1 X" + std::to_string(from + i) + " F600");
    return lines;
}

// Line i reads "G1 X<i> F600", so programs of different lengths share their first lines. Marks are
// taken as given and should point at indexes below count.
StreamProgram programOf(int count, std::vector<ResumeMark> marks = {}) {
    return StreamProgram(numbered(count), std::move(marks), std::nullopt);
}

// The model is built in the constructor body because it refers to the controller and both queues.
// Those are declared before it, so they are also destroyed after it. The callbacks capture this,
// so a rig must stay where it was built.
struct SheetRig {
    explicit SheetRig(std::vector<ResumeSheetModel::Source> sources, std::string initial = "job",
                      std::function<void(ResumeSheetModel::Request&)> complete = {}) {
        controllertest::connectIdentified(rig);
        ResumeSheetModel::Request request{Uuid::random(), std::move(sources), std::move(initial), std::move(complete)};
        model = std::make_unique<ResumeSheetModel>(
            *rig.controller, request,
            [](std::optional<double> safeZ, std::optional<double>) {
                ResumeMachine m;
                m.kind = ResumeMachine::Kind::laser;
                m.safeZ = safeZ;
                return m;
            },
            [this](const ResumePlan& plan, const StreamProgram&, const ResumeSheetModel::Source& source) {
                // Logged with the zero-based line: a start from the top reads "start job at 0".
                events.push_back("start " + source.id + " at " + std::to_string(plan.line));
            },
            rig.main, work);
        model->onChange = [this] { ++changes; };
    }
    // Runs the background scan or build and delivers its result.
    void finish() {
        // The worker runs first because its result is posted to the main queue. A build queued
        // while that result lands waits for the next call, which is why reaching a plan from
        // open() takes two.
        work.runPending();
        rig.main.runPending();
    }
    ControllerRig rig;
    ManualTaskQueue work{"com.quarn.resume-sheet"};
    std::unique_ptr<ResumeSheetModel> model;
    std::vector<std::string> events;
    int changes = 0;
};

// The id doubles as the name and, with ".nc", as the file name. The loader hands out a fresh copy
// of the program on each run and counts the run in loads when given; that counter must outlive the
// source.
ResumeSheetModel::Source sourceOf(std::string id, StreamProgram program, int* loads = nullptr) {
    return {id, id, id + ".nc", {"step-" + id}, [program, loads]() -> std::optional<ResumeSheetModel::Program> {
                if (loads) ++*loads;
                return ResumeSheetModel::Program{program, 5.0, std::nullopt};
            }};
}

TEST(ResumeSheetModel, TypedLinesAreCheckedAgainstTheProgram) {
    struct Case {
        const char* text;
        std::size_t count;
        // The zero-based index, or nothing when the text is refused.
        std::optional<int> line;
    };
    const std::vector<Case> cases{{" 12 ", 50, 11}, {"+12", 50, 11}, {"\t12", 50, 11}, {"0", 50, std::nullopt},
                                  {"-3", 50, std::nullopt}, {"1.5", 50, std::nullopt}, {"12a", 50, std::nullopt},
                                  {"51", 50, std::nullopt}, {"50", 50, 49}, {"", 50, std::nullopt},
                                  {"1", 0, 0}, {"2", 0, std::nullopt}, {"+", 50, std::nullopt},
                                  {"99999999999999999999", 50, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(ResumeSheetModel::parseLine(c.text, c.count), c.line) << c.text;
}

TEST(ResumeSheetModel, WithoutARecordItOpensOnTheMarksOrTheLineNumber) {
    const std::vector<ResumeMark> marks{{ResumeMark::Kind::toolpath, 0, "Cut", std::nullopt, std::nullopt},
                                        {ResumeMark::Kind::pass, 10, "Cut", 2, -1.0}};
    SheetRig withMarks({sourceOf("job", programOf(20, marks))});
    withMarks.model->open();
    // Whether or not something is already loaded at this point, it must not count as ready before
    // the scan has landed.
    EXPECT_FALSE(withMarks.model->loaded() && withMarks.model->loaded()->ready);
    EXPECT_FALSE(withMarks.model->chosenLine());
    withMarks.finish();
    EXPECT_EQ(withMarks.model->choice(), Choice::boundary);
    EXPECT_EQ(withMarks.model->markLine(), 0);
    // The same line as the mark at 0, written one-based for the field.
    EXPECT_EQ(withMarks.model->lineText(), "1");
    // A list pick builds at once.
    withMarks.finish();
    ASSERT_TRUE(withMarks.model->plan());
    withMarks.model->pickMark(10);
    withMarks.finish();
    EXPECT_EQ(withMarks.model->plan()->line, 10);
    EXPECT_TRUE(withMarks.model->canStart());

    // Rapid moves only: no pass starts.
    std::vector<std::string> rapids;
    // With no marks passed in and no feed moves to find any from, the sheet falls back to the line
    // number choice.
    for (int i = 0; i < 20; ++i) rapids.push_back("G0 X" + std::to_string(i));
    SheetRig plain({sourceOf("job", StreamProgram(rapids, {}, std::nullopt))});
    plain.model->open();
    plain.finish();
    EXPECT_EQ(plain.model->choice(), Choice::line);
    EXPECT_EQ(plain.model->chosenLine(), 0);
}

TEST(ResumeSheetModel, TypingBuildsOnePlanAfterTheLastKeyAndStartWaitsForIt) {
    SheetRig sheet({sourceOf("job", programOf(200))});
    sheet.model->open();
    sheet.finish();
    sheet.model->setChoice(Choice::line);
    // Longer than the typing delay, so the build for the first line is queued before finish() runs
    // it.
    sheet.rig.main.advance(0.3);
    sheet.finish();
    ASSERT_TRUE(sheet.model->plan());
    EXPECT_EQ(sheet.model->plan()->line, 0);
    // The user clears the field, then types 1, 2, 0.
    sheet.model->setLineText("");
    // An empty field names no line, so the plan goes at once, without waiting for the delay.
    EXPECT_FALSE(sheet.model->plan());
    for (const char* text : {"1", "12", "120"}) {
        sheet.model->setLineText(text);
        // Keys come 0.1 s apart, and each one restarts the delay. If it ran from the first key, it
        // would end during the third step.
        sheet.rig.main.advance(0.1);
        sheet.work.runPending();
        // The shown plan is an older key's: Start must not use it.
        EXPECT_FALSE(sheet.model->canStart()) << text;
    }
    EXPECT_EQ(sheet.work.pendingTasks(), 0u);
    // 0.1 + 0.14 = 0.24 s after the last key nothing is queued yet; 0.02 s later, at 0.26 s,
    // exactly one build is.
    sheet.rig.main.advance(0.14);
    EXPECT_EQ(sheet.work.pendingTasks(), 0u);
    sheet.rig.main.advance(0.02);
    EXPECT_EQ(sheet.work.pendingTasks(), 1u);
    sheet.finish();
    EXPECT_EQ(sheet.model->plan()->line, 119);
    EXPECT_TRUE(sheet.model->canStart());
    // The same line typed differently keeps the plan.
    sheet.model->setLineText(" +120 ");
    // " +120 " also parses to index 119. The plan is keyed by the line and not by its text, so it
    // stays valid with no new wait.
    EXPECT_TRUE(sheet.model->canStart());
    sheet.model->setLineText("12a");
    EXPECT_FALSE(sheet.model->plan());
    EXPECT_FALSE(sheet.model->canStart());
}

TEST(ResumeSheetModel, AStoppedJobOffersItsLineAndThePassItStoppedIn) {
    const std::vector<ResumeMark> marks{{ResumeMark::Kind::toolpath, 0, "Cut", std::nullopt, std::nullopt},
                                        {ResumeMark::Kind::pass, 40, "Cut", 2, -1.0}};
    const StreamProgram program = programOf(100, marks);
    SheetRig sheet({sourceOf("job", program)});
    auto job = controllertest::streamJob(program.lines, "job.nc");
    job.program = program;
    // The job must be marked resumable and carry its program, marks included, before it is
    // streamed.
    job.resumable = true;
    ASSERT_TRUE(sheet.rig.controller->stream(job));
    // The events follow a real stop: progress at 60 of 100 lines, the end message, then no job.
    // The record checked below is what the sheet reads when it opens.
    sheet.rig.deliver({GrblEvent::Job{GrblJobState::running, 60, 100}});
    sheet.rig.deliver({GrblEvent::JobEnded{"Stopped."}});
    sheet.rig.deliver({GrblEvent::Job{GrblJobState::none, 60, 100}});
    ASSERT_TRUE(sheet.rig.controller->fields().resumeRecord);
    sheet.model->open();
    sheet.finish();
    const auto& loaded = *sheet.model->loaded();
    ASSERT_TRUE(loaded.stop);
    EXPECT_EQ(sheet.model->choice(), Choice::stopped);
    EXPECT_EQ(sheet.model->lineText(), std::to_string(loaded.stop->line + 1));
    ASSERT_TRUE(loaded.passStart);
    // Progress had passed the mark at 40, so the start of that pass is offered beside the stop
    // line itself.
    EXPECT_EQ(loaded.passStart->line, 40);

    // The same file name with other lines is another program: no stop.
    SheetRig other({sourceOf("job", programOf(100, marks))});
    auto changed = program.lines;
    // One line differs while the name and the count of 100 stay the same, so the match has to look
    // at the content.
    changed[5] = "G1 X999";
    auto otherJob = controllertest::streamJob(changed, "job.nc");
    otherJob.resumable = true;
    ASSERT_TRUE(other.rig.controller->stream(otherJob));
    other.rig.deliver({GrblEvent::Job{GrblJobState::running, 60, 100}});
    other.rig.deliver({GrblEvent::JobEnded{"Stopped."}});
    other.rig.deliver({GrblEvent::Job{GrblJobState::none, 60, 100}});
    other.model->open();
    other.finish();
    EXPECT_FALSE(other.model->loaded()->stop);
    // Without a stop to offer, the sheet opens on the marks as it does when there is no record.
    EXPECT_EQ(other.model->choice(), Choice::boundary);
}

TEST(ResumeSheetModel, ALateScanOfALeftSourceIsDroppedAndASourceIsLoadedOnce) {
    int loadsA = 0;
    SheetRig sheet({sourceOf("a", programOf(10), &loadsA), sourceOf("b", programOf(30))}, "a");
    sheet.model->open();
    // Switched before the first scan has run, so a result for "a" still arrives after "b" is
    // chosen. It must not replace what "b" shows.
    sheet.model->selectSource("b");
    sheet.work.runPending(); // both scans run
    sheet.rig.main.runPending();
    EXPECT_EQ(sheet.model->loaded()->sourceID, "b");
    EXPECT_EQ(sheet.model->loaded()->program.program.lines.size(), 30u);
    EXPECT_TRUE(sheet.model->loaded()->ready);
    sheet.model->selectSource("b");
    // Only "a" has a counter: its loader ran once, even though the result was thrown away.
    EXPECT_EQ(loadsA, 1);
}

TEST(ResumeSheetModel, ASourceThatNoLongerLoadsClearsTheSheet) {
    // This loader yields no program, the way a source reports that it can no longer be used.
    ResumeSheetModel::Source broken{"b", "b", "b.nc", {}, [] { return std::optional<ResumeSheetModel::Program>(); }};
    SheetRig sheet({sourceOf("a", programOf(10)), broken}, "a");
    sheet.model->open();
    sheet.finish();
    // The second call lands a plan for "a", so there is something for the failed switch to clear.
    sheet.finish();
    ASSERT_TRUE(sheet.model->plan());
    sheet.model->selectSource("b");
    sheet.finish();
    EXPECT_FALSE(sheet.model->loaded());
    EXPECT_FALSE(sheet.model->plan());
    EXPECT_EQ(sheet.model->loadProblem(), std::string("This program no longer matches the stopped job."));
    EXPECT_FALSE(sheet.model->canStart());
    // A refused start returns false.
    EXPECT_FALSE(sheet.model->start([] {}));
}

TEST(ResumeSheetModel, StartDismissesFirstAndNeedsAnIdleMachine) {
    SheetRig sheet({sourceOf("job", programOf(10))});
    sheet.model->open();
    sheet.finish();
    sheet.finish();
    ASSERT_TRUE(sheet.model->canStart());
    // A running job blocks the start but leaves the plan in place, so once the job is gone start()
    // works without another build.
    sheet.rig.deliver({GrblEvent::Job{GrblJobState::running, 1, 5}});
    EXPECT_FALSE(sheet.model->canStart());
    sheet.rig.deliver({GrblEvent::Job{GrblJobState::none, 5, 5}});
    EXPECT_TRUE(sheet.model->start([&] { sheet.events.push_back("dismiss"); }));
    // The order matters here: the sheet is dismissed before the start callback receives the plan.
    EXPECT_EQ(sheet.events, (std::vector<std::string>{"dismiss", "start job at 0"}));
}

TEST(ResumeSheetModel, ProgramsAndTheRequestAreMadeOnTheWorkQueueWhileTheSheetShowsItsLoadingState) {
    int loads = 0;
    std::vector<std::string> order;
    // The request starts with one source and no initial id. Completing it adds "b" and picks it,
    // so the sheet can't know its source until this has run.
    SheetRig sheet({sourceOf("a", programOf(10), &loads)}, "", [&](ResumeSheetModel::Request& r) {
        order.push_back("complete");
        r.sources.push_back(sourceOf("b", programOf(30), &loads));
        r.initial = "b";
    });
    // Replaces the rig's own counter so that changes and the completion land in one ordered log.
    sheet.model->onChange = [&] { order.push_back("changed"); };
    EXPECT_FALSE(sheet.model->preparing());
    sheet.model->open();
    EXPECT_TRUE(sheet.model->preparing());
    EXPECT_EQ(order, std::vector<std::string>{"changed"}) << "the sheet shows before anything is made";
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(sheet.model->source());
    EXPECT_FALSE(sheet.model->loaded());

    // The first call only completes the request; loading the picked source is queued as that
    // result lands and needs the second call.
    sheet.finish();
    EXPECT_FALSE(sheet.model->preparing());
    ASSERT_EQ(sheet.model->request().sources.size(), 2u);
    EXPECT_EQ(sheet.model->sourceID(), "b");
    EXPECT_EQ(loads, 0) << "the picked source loads on the work queue too";
    EXPECT_FALSE(sheet.model->loaded());
    sheet.finish();
    // Both sources share this counter, so 1 also shows that "a", which was not picked, was never
    // loaded.
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(sheet.model->loaded());
    EXPECT_TRUE(sheet.model->loaded()->ready);
    EXPECT_EQ(sheet.model->loaded()->program.program.lines.size(), 30u);

    // Closed while the request is completed: nothing lands.
    SheetRig closed({}, "", [](ResumeSheetModel::Request& r) { r.sources.push_back(sourceOf("a", programOf(10))); });
    closed.model->open();
    closed.model->close();
    closed.finish();
    // Closing drops the late result altogether, so even the preparing flag keeps its value.
    EXPECT_TRUE(closed.model->preparing());
    EXPECT_FALSE(closed.model->loaded());
}

TEST(ResumeSheetModel, GroupsPassesUnderTheirToolpath) {
    using K = ResumeMark::Kind;
    // Covers the three shapes a group can take: a pass with no toolpath mark before it, a toolpath
    // with two passes, and a toolpath with none.
    const std::vector<ResumeMark> marks{{K::pass, 1, "A", 1, std::nullopt},
                                        {K::toolpath, 5, "B", std::nullopt, std::nullopt},
                                        {K::pass, 6, "B", 1, std::nullopt},
                                        {K::pass, 9, "B", 2, std::nullopt},
                                        {K::toolpath, 12, "C", std::nullopt, std::nullopt}};
    const auto groups = ResumeSheetModel::groups(marks);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_FALSE(groups[0].toolpath);
    EXPECT_EQ(groups[0].passes.size(), 1u);
    EXPECT_EQ(groups[1].toolpath->toolpath, "B");
    EXPECT_EQ(groups[1].passes.size(), 2u);
    // A toolpath without passes still gets its own group, so it can be picked as a start.
    EXPECT_TRUE(groups[2].passes.empty());
}

} // namespace
} // namespace quarn
