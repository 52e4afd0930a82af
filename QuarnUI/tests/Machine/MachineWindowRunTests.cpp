// The machine windows over the sign job's calculated toolpaths: the add menus
// while connected, router files started and resumed, and the laser placement.
#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>

#include <QAction>
#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnUI/machine/resume/ResumeFromSheet.h"
#include "QuarnUI/machine/widgets/HoldJog.h"
#include "QuarnUI/machine/widgets/JogPad.h"
#include "QuarnUI/machine/widgets/MachineHeader.h"
#include "QuarnUI/machine/windows/CNCControlWindow.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/machine/windows/MachineWindowCards.h"
#include "QuarnUI/model/BackgroundPool.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/tests/Machine/WindowRig.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"
#include "QuarnUI/tests/Inspector/WidgetSupport.h"
#include "QuarnUI/tests/fixtures/ApplicationLook.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {
namespace {

using machinetest::WindowRig;
using Strings = std::vector<std::string>;

// The compact menu's entry titled like the button.
QAction* foldedEntry(MachineWindowBase& window, const QString& title) {
    QMenu* menu = window.header()->actionsMenu()->menu();
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

template <class W> void addMenuIsOffWhileConnected(const std::string& noun, const QString& title) {
    SCOPED_TRACE(noun);
    WindowRig rig;
    MachineEditors::router() = [](QWidget*, const RouterMachine&, auto, auto) {};
    MachineEditors::laser() = [](QWidget*, const LaserMachine&, auto, auto) {};
    W window(testing::windowFacets<W>(rig.m()));
    window.resize(600, 700); // narrow: the actions fold into one menu too
    window.show();
    rig.settle();
    ASSERT_TRUE(window.addMenu());
    EXPECT_EQ(window.addMenu()->text(), title);
    QAction* folded = foldedEntry(window, title);
    ASSERT_TRUE(folded);
    ASSERT_TRUE(folded->menu()) << "the folded entry opens the same choices";
    EXPECT_TRUE(window.addMenu()->isEnabled());
    EXPECT_TRUE(folded->isEnabled());

    rig.connect(noun);
    EXPECT_FALSE(window.addMenu()->isEnabled());
    EXPECT_FALSE(folded->isEnabled());
    EXPECT_TRUE(foldedEntry(window, QStringLiteral("Edit\u2026"))->isEnabled()) << "editing stays open";

    rig.deliver(noun, {GrblEvent::Disconnected{std::nullopt}});
    EXPECT_TRUE(window.addMenu()->isEnabled());
    EXPECT_TRUE(folded->isEnabled());
    MachineEditors::router() = {};
    MachineEditors::laser() = {};
}

TEST(MachineWindowHeader, AddMenusAreOffWhileConnected) {
    addMenuIsOffWhileConnected<CNCControlWindow>("machine", QStringLiteral("Add Machine"));
    addMenuIsOffWhileConnected<LaserControlWindow>("laser", QStringLiteral("Add Laser"));
}

using CNCJobTest = machinetest::WindowTest<CNCControlWindow, true>;

// Opens "Resume from…" and waits for the stopped file's program: it is found
// by making the programs off the main thread, and the choices show once it has
// loaded after them (a line chosen before would be the sheet's default again).
ResumeFromSheet* openLoadedResume(machinetest::WindowRig& rig, CNCControlWindow& window) {
    window.resumeButton()->click();
    rig.settle();
    ResumeFromSheet* sheet = window.resumeSheet();
    if (!sheet) return nullptr;
    const auto ready = [&] { return sheet->model().loaded() && sheet->model().loaded()->ready; };
    return rig.settleUntil(ready) ? sheet : nullptr;
}

// Connected and identifying, but the controller hasn't answered a byte (a
// Grbl waiting for a reset answers nothing): nothing that moves the machine or
// starts a job is offered until it does.
TEST_F(CNCJobTest, NothingMovesUntilTheControllerHasAnswered) {
    open();
    rig.deliver("machine", {GrblEvent::Connected{}});
    ASSERT_EQ(window->runs().size(), 2u);
    auto offered = [&] {
        std::vector<std::pair<std::string, bool>> out;
        out.emplace_back("jog arrow", window->jogPad()->arrows().front()->isEnabled());
        out.emplace_back("jog keys", window->jogKeys()->settings().enabled);
        out.emplace_back("Spindle On", window->spindleOnButton()->isEnabled());
        out.emplace_back("Probe Z", window->probeButton()->isEnabled());
        for (auto axis : {MachineWindow::ZeroAxis::x, MachineWindow::ZeroAxis::y, MachineWindow::ZeroAxis::xy,
                          MachineWindow::ZeroAxis::z})
            out.emplace_back("zero", window->zeroButton(axis)->isEnabled());
        out.emplace_back("Run 1", window->runButton(0)->isEnabled());
        out.emplace_back("Run 2", window->runButton(1)->isEnabled());
        out.emplace_back("Run File", window->runFileButton()->isEnabled());
        return out;
    };
    for (const auto& [what, enabled] : offered()) EXPECT_FALSE(enabled) << what << " before a byte came";
    EXPECT_TRUE(window->stopButton()->isEnabled()) << "Stop stays: it is what resets the controller";
    testing::saveScreenshot(*window, "cnc-identifying-silent");
    GrblStatus idle;
    idle.state = "Idle";
    rig.deliver("machine", {GrblEvent::Status{idle}});
    for (const auto& [what, enabled] : offered()) EXPECT_TRUE(enabled) << what << " once it answered";
}

TEST_F(CNCJobTest, RunStreamsTheFilesProgramAndItsFinishMovesTheListOn) {
    open();
    rig.connect("machine");
    const auto runs = window->runs();
    ASSERT_EQ(runs.size(), 2u);
    const RouterMachine router = window->router();
    const auto first = rig.m().exports().routerRunProgram(router, runs[0].stepID);
    ASSERT_TRUE(first);

    // The program is rendered off the main thread: the click returns before it
    // is sent, and a second click meanwhile starts nothing more.
    auto& session = rig.session("machine");
    window->runButton(0)->click();
    EXPECT_TRUE(window->preparing());
    EXPECT_TRUE(session.lastJob.empty());
    window->runButton(0)->click();
    start(window->runButton(0));
    EXPECT_FALSE(window->preparing());
    EXPECT_EQ(session.lastJob, first->program.lines);
    EXPECT_EQ(std::count_if(session.calls.begin(), session.calls.end(),
                            [](const std::string& c) { return c.rfind("start ", 0) == 0; }),
              1);
    ASSERT_FALSE(session.calls.empty());
    EXPECT_EQ(session.calls.back().rfind("start Sign \u00b7 ", 0), 0u) << session.calls.back();

    const int total = int(first->program.lines.size());
    rig.deliver("machine", {GrblEvent::Job{GrblJobState::running, total, total}});
    EXPECT_FALSE(window->runButton(1)->isEnabled()) << "no second file while one runs";
    rig.deliver("machine", {GrblEvent::JobFinished{}});
    rig.deliver("machine", {GrblEvent::Job{GrblJobState::none, total, total}});
    EXPECT_TRUE(rig.m().document().project().runSheet->done.contains(runs[0].stepID));
    EXPECT_FALSE(rig.m().document().project().runSheet->done.contains(runs[1].stepID));
    EXPECT_TRUE(window->runButton(1)->property("prominent").toBool());
    EXPECT_FALSE(window->runButton(0)->property("prominent").toBool());
    EXPECT_TRUE(window->guidanceLine()->text().contains("Run 2")) << window->guidanceLine()->text().toStdString();

    start(window->runButton(1));
    EXPECT_EQ(session.lastJob, rig.m().exports().routerRunProgram(router, runs[1].stepID)->program.lines);
}

TEST_F(CNCJobTest, AWindowClosedWhileItsProgramIsRenderedStartsNothing) {
    open();
    rig.connect("machine");
    auto& session = rig.session("machine");
    window->runButton(0)->click();
    ASSERT_TRUE(window->preparing());
    window.reset();
    backgroundPool().waitForDone();
    rig.settle();
    EXPECT_TRUE(session.lastJob.empty());
}

// A controller that reported slow accelerations: each file's time in the list
// is the one its run is then estimated with.
GrblSettings slowAxes() {
    GrblSettings slow;
    for (int axis : {110, 111, 112}) slow.values[axis] = "6000";
    for (int axis : {120, 121, 122}) slow.values[axis] = "0.5";
    return slow;
}

TEST_F(CNCJobTest, EachFilesTimeIsItsRunsOnAControllerWithLowAcceleration) {
    open();
    rig.connect("machine");
    const double plain = window->runs().at(0).seconds;
    rig.deliver("machine", {GrblEvent::Settings{slowAxes()}});
    // Parked where the list's estimate starts: over the origin at the job's safe height.
    GrblStatus idle;
    idle.state = "Idle";
    idle.workPosition = Vec3{0, 0, rig.m().document().project().job.safeZ};
    rig.deliver("machine", {GrblEvent::Status{idle}});
    const double listed = window->runs().at(0).seconds;
    EXPECT_GT(listed, 1.5 * plain) << "without limits " << plain;
    start(window->runButton(0));
    const auto run = rig.m().machines().cncController().fields().tracker.estimatedTotal();
    ASSERT_TRUE(run);
    EXPECT_NEAR(listed, *run, 0.01 * *run) << "listed " << listed << " s, run " << *run << " s";
}

// The whole-job line times the steps still to come as the list does: with the
// limits the controller reported.
TEST_F(CNCJobTest, TheWholeJobLineAndTheListGiveOneTime) {
    open();
    rig.connect("machine");
    const auto plain = window->runs();
    ASSERT_EQ(plain.size(), 2u);
    Project p = rig.m().document().project();
    p.runSheet.mutate().done = {plain[0].stepID};
    rig.m().document().setProject(std::move(p));
    rig.settle();
    auto left = [](double seconds) { return "whole job " + JobTimeText::about(seconds) + " left"; };
    const auto before = rig.m().exports().wholeJobLine();
    ASSERT_TRUE(before);
    EXPECT_NE(before->find(left(plain[1].seconds)), std::string::npos) << *before;

    rig.deliver("machine", {GrblEvent::Settings{slowAxes()}});
    const auto listed = window->runs();
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_NE(left(listed[1].seconds), left(plain[1].seconds)) << "the limits must change the shown time";
    const auto after = rig.m().exports().wholeJobLine();
    ASSERT_TRUE(after);
    EXPECT_NE(after->find(left(listed[1].seconds)), std::string::npos)
        << *after << " against the list's " << listed[1].seconds << " s";
}

// One stop, one line: the offer and the resume sheet both name the line the
// machine was making, not the last one Grbl acknowledged. And the machine
// keeps one resume point: running the other file while the offer stands asks
// first, and Cancel keeps the offer.
TEST_F(CNCJobTest, TheOfferAndTheSheetNameOneLineAndAnotherRunAsksBeforeTakingItsPlace) {
    open();
    rig.connect("machine");
    const auto runs = window->runs();
    ASSERT_EQ(runs.size(), 2u);
    const auto program = rig.m().exports().routerRunProgram(window->router(), runs[0].stepID)->program;
    const int total = int(program.lines.size());
    ASSERT_GT(total, 4);
    start(window->runButton(0));
    const int acknowledged = total / 2;
    rig.deliver("machine", {GrblEvent::Job{GrblJobState::running, acknowledged, total}});
    rig.deliver("machine", {GrblEvent::JobEnded{"Stopped by the user."}});
    rig.deliver("machine", {GrblEvent::Job{GrblJobState::none, acknowledged, total}});
    const auto& f = rig.m().machines().cncController().fields();
    ASSERT_TRUE(f.resumeRecord);
    ASSERT_TRUE(f.resumeStop);
    const long long stopped = f.resumeStop->line + 1LL;
    ASSERT_LT(stopped, acknowledged) << "the machine was making a line behind the acknowledged ones";

    auto* offer = window->findChild<AdviceCard*>("resumeOffer");
    ASSERT_TRUE(offer);
    const QString offered = offer->messageLabel()->text();
    EXPECT_TRUE(offered.startsWith(QString::fromStdString("Stopped at line " + JobTimeText::grouped(stopped) + " of ")))
        << offered.toStdString();

    ResumeFromSheet* sheet = openLoadedResume(rig, *window);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->stoppedDetail()->text().startsWith(
        QString::fromStdString("Line " + JobTimeText::grouped(stopped) + ":")))
        << sheet->stoppedDetail()->text().toStdString() << " against the offer's " << offered.toStdString();
    sheet->close();
    rig.settle();

    // Running the other file: asked first; Cancel runs nothing and keeps the offer.
    rig.session("machine").calls.clear();
    window->requestRun(1);
    rig.settle();
    QMessageBox* ask = window->replaceResumeAlert();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text().toStdString(),
              "\u201C" + f.resumeRecord->job + "\u201D stopped at line " + JobTimeText::grouped(stopped) + " of " +
                  JobTimeText::grouped(total) + ". This machine keeps one resume point: running \u201C" +
                  MachineWindow::runTitle(1, runs[1]) +
                  "\u201D replaces it, and the stopped job can then be resumed only from the start of a toolpath "
                  "or pass or from a line number.");
    for (QAbstractButton* b : ask->buttons())
        if (b->text() == "Cancel") b->click();
    rig.settle();
    EXPECT_TRUE(rig.m().machines().cncController().resumeOffer());
    EXPECT_FALSE(window->preparing());

    // Run G-code File\u2026 asks the same before the stopped job's point goes.
    QTemporaryDir dir;
    const QString path = dir.filePath("other.nc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("G0 X1\nG1 X2 F100\n");
    file.close();
    window->runFile(path);
    rig.settle();
    ASSERT_TRUE(f.travelPrompt);
    EXPECT_EQ(f.travelPrompt->title, "Replace the resume point?");
    EXPECT_NE(f.travelPrompt->message.find("running \u201Cother.nc\u201D replaces it"), std::string::npos)
        << f.travelPrompt->message;
    EXPECT_EQ(f.resumeRecord->job, rig.m().machines().cncController().resumeOffer()->job);
    EXPECT_TRUE(std::none_of(rig.session("machine").calls.begin(), rig.session("machine").calls.end(),
                             [](const std::string& c) { return c.rfind("start ", 0) == 0; }));
    rig.m().machines().cncController().dismissTravelPrompt();
    rig.settle();

    // Run in the window's own question starts the run, asked once.
    window->requestRun(1);
    rig.settle();
    ask = window->replaceResumeAlert();
    ASSERT_TRUE(ask);
    for (QAbstractButton* b : ask->buttons())
        if (b->text() == "Run") b->click();
    rig.settleUntil([&] { return !window->preparing(); });
    rig.settle();
    EXPECT_FALSE(f.travelPrompt) << f.travelPrompt->title;
    EXPECT_EQ(std::count_if(rig.session("machine").calls.begin(), rig.session("machine").calls.end(),
                            [](const std::string& c) { return c.rfind("start ", 0) == 0; }),
              1);
}

TEST_F(CNCJobTest, AStoppedFileIsOfferedAgainAndResumesPartWay) {
    open();
    rig.connect("machine");
    const auto runs = window->runs();
    ASSERT_EQ(runs.size(), 2u);
    const auto program = rig.m().exports().routerRunProgram(window->router(), runs[0].stepID)->program.lines;
    ASSERT_GT(program.size(), 6u);
    start(window->runButton(0));
    const int total = int(program.size());
    rig.deliver("machine", {GrblEvent::Job{GrblJobState::running, total / 2, total}});
    rig.deliver("machine", {GrblEvent::JobEnded{"Stopped by the user."}});
    rig.deliver("machine", {GrblEvent::Job{GrblJobState::none, total / 2, total}});
    ASSERT_TRUE(rig.m().machines().cncController().fields().resumeRecord);

    ResumeFromSheet* sheet = openLoadedResume(rig, *window);
    ASSERT_TRUE(sheet);
    ASSERT_FALSE(sheet->model().preparing());
    const auto& request = sheet->model().request();
    Strings ids;
    for (const auto& s : request.sources) ids.push_back(s.id);
    EXPECT_EQ(ids, (Strings{runs[0].stepID, runs[1].stepID})) << "the stopped file is this project's: no record entry";
    EXPECT_EQ(request.initial, runs[0].stepID);

    // From a typed line; the plan is built off the main thread.
    sheet->model().setChoice(ResumeSheetModel::Choice::line);
    sheet->model().setLineText(std::to_string(total / 2 + 1));
    rig.h.clock.advance(ResumeSheetModel::typingDelay);
    // Under a sanitizer on a busy machine the plan takes seconds: wait for it, not for a count of turns.
    rig.settleUntil([&] { return sheet->model().canStart() && sheet->model().plan()->line == total / 2; });
    ASSERT_TRUE(sheet->model().canStart());
    const ResumePlan plan = *sheet->model().plan();
    ASSERT_EQ(plan.line, total / 2);
    auto& session = rig.session("machine");
    session.calls.clear();
    sheet->startButton()->click();
    rig.settle();
    EXPECT_TRUE(session.calls.empty()) << "the start waits for the sheet to go";
    rig.h.clock.advance(0.4);
    rig.settle();
    ASSERT_FALSE(session.calls.empty());
    EXPECT_EQ(session.lastJob, plan.lines);
    // Part-way: the file's lines from the restart on end what is sent.
    const std::vector<std::string> rest(program.begin() + plan.line, program.end());
    ASSERT_GE(session.lastJob.size(), rest.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), session.lastJob.end() - std::ptrdiff_t(rest.size())));
}

using LaserJobTest = machinetest::WindowTest<LaserControlWindow, true>;

// The laser, in laser mode, reports these settings and then stands idle over the origin.
void laserReportsAndIdles(WindowRig& rig, GrblSettings settings) {
    settings.values[32] = "1";
    rig.deliver("laser", {GrblEvent::Settings{settings}});
    GrblStatus idle;
    idle.state = "Idle";
    idle.workPosition = Vec3{0, 0, 0};
    rig.deliver("laser", {GrblEvent::Status{idle}});
}

// The sheet opens before the job's program is made; once made it is matched
// against the stopped run, which is then this project's job, not a record.
TEST_F(LaserJobTest, ResumeFromOpensAtOnceAndFindsTheStoppedJobInTheProject) {
    rig.job->addLaserWork();
    open();
    rig.connect("laser");
    start(window->startButton());
    const auto sent = rig.session("laser").lastJob;
    ASSERT_GT(sent.size(), 4u);
    const int total = int(sent.size());
    rig.deliver("laser", {GrblEvent::Job{GrblJobState::running, total / 2, total}});
    rig.deliver("laser", {GrblEvent::JobEnded{"Stopped by the user."}});
    rig.deliver("laser", {GrblEvent::Job{GrblJobState::none, total / 2, total}});
    ASSERT_TRUE(rig.m().machines().laserController().fields().resumeRecord);

    window->resumeButton()->click();
    ResumeFromSheet* sheet = window->resumeSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->model().preparing()) << "the program is made after the sheet opens";
    EXPECT_FALSE(sheet->model().loaded());
    rig.settleUntil([&] { return sheet->model().loaded() && sheet->model().loaded()->ready; });
    ASSERT_FALSE(sheet->model().preparing());
    Strings ids;
    for (const auto& s : sheet->model().request().sources) ids.push_back(s.id);
    EXPECT_EQ(ids, Strings{"current"});
    ASSERT_TRUE(sheet->model().loaded() && sheet->model().loaded()->ready);
    EXPECT_EQ(sheet->model().loaded()->program.program.lines, sent);
    EXPECT_TRUE(sheet->model().loaded()->stop) << "the stopped run is found in the project's own job";
}

TEST_F(LaserJobTest, PlacementGridStoresTheAnchorAndTheStartUsesIt) {
    rig.job->addLaserWork();
    open();
    rig.connect("laser");
    QComboBox* from = window->startFromPicker();
    QStringList titles;
    for (int i = 0; i < from->count(); ++i) titles << from->itemText(i);
    EXPECT_EQ(titles, (QStringList{"Current position", "Job Setup origin", "User origin"}));
    EXPECT_EQ(from->currentText(), "Job Setup origin");
    EXPECT_FALSE(window->anchorGrid()->isVisible());

    const int user = from->findData(QStringLiteral("userOrigin"));
    from->setCurrentIndex(user);
    Q_EMIT from->activated(user);
    rig.settle();
    EXPECT_EQ(rig.h.settings.string(LaserPlacement::startFromKey), std::optional<std::string>("userOrigin"));
    ASSERT_TRUE(window->anchorGrid()->isVisible());
    auto filled = [&] {
        std::vector<int> on;
        for (int i = 0; i < 9; ++i)
            if (window->anchorCell(i)->property("filled").toBool()) on.push_back(i);
        return on;
    };
    EXPECT_EQ(filled(), std::vector<int>{6}) << "bottom left";
    window->anchorCell(4)->click();
    rig.settle();
    EXPECT_EQ(rig.h.settings.string(LaserPlacement::anchorKey), std::optional<std::string>("center"));
    EXPECT_EQ(filled(), std::vector<int>{4});

    // Start burns the program placed as chosen, not the one at the Job Setup origin.
    const LaserMachine laser = window->laser();
    const auto placed =
        rig.m().exports().laserProgram(laser, {LaserPlacement::StartFrom::userOrigin, LaserPlacement::Anchor::center}, std::nullopt, true);
    const auto atOrigin = rig.m().exports().laserProgram(laser, {}, std::nullopt, true);
    ASSERT_TRUE(placed && atOrigin);
    ASSERT_NE(placed->lines, atOrigin->lines);
    start(window->startButton());
    EXPECT_EQ(rig.session("laser").lastJob, placed->lines);
}

TEST_F(LaserJobTest, CurrentPositionWaitsForTheHeadAndAnUnknownStartIsTheJobOrigin) {
    rig.job->addLaserWork();
    rig.h.settings.setValue(LaserPlacement::startFromKey, std::string("currentPosition"));
    open();
    rig.connect("laser");
    EXPECT_TRUE(window->anchorGrid()->isVisible());
    EXPECT_TRUE(window->jobNote()->isVisible());
    EXPECT_EQ(window->jobNote()->text(), "Connect to the laser so Tavren knows where the head is.");
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_FALSE(window->frameButton()->isEnabled());

    GrblStatus at;
    at.state = "Idle";
    at.workPosition = Vec3{200, 150, 0};
    rig.deliver("laser", {GrblEvent::Status{at}});
    EXPECT_FALSE(window->jobNote()->isVisible());
    EXPECT_TRUE(window->startButton()->isEnabled());

    rig.h.settings.setValue(LaserPlacement::startFromKey, std::string("sideways"));
    window->machinesChanged();
    rig.settle();
    EXPECT_EQ(window->startFromPicker()->currentText(), "Job Setup origin");
    EXPECT_FALSE(window->anchorGrid()->isVisible());
}

// The card's time and the started run's come from one estimate: on a
// controller that reported slow accelerations both follow its planner.
TEST_F(LaserJobTest, TheCardsTimeIsTheRunsOnAControllerWithLowAcceleration) {
    rig.job->addLaserWork();
    open();
    rig.connect("laser");
    const auto plain = window->summaryProgram();
    ASSERT_TRUE(plain);
    const QString plainShown = window->estimateLine()->text();
    laserReportsAndIdles(rig, slowAxes());
    const double card = window->summaryProgram()->seconds;
    // The fixture is one where the controller's limits matter.
    EXPECT_GT(card, 1.5 * plain->seconds) << "without limits " << plain->seconds;
    const QString shown = window->estimateLine()->text();
    start(window->startButton());
    const auto run = rig.m().machines().laserController().fields().tracker.estimatedTotal();
    ASSERT_TRUE(run);
    EXPECT_NEAR(card, *run, 0.01 * *run) << "card " << card << " s, run " << *run << " s";
    EXPECT_NE(shown, plainShown) << shown.toStdString() << " card " << card << " plain " << plain->seconds;
}

// One job's time told three ways: the card's estimate before Start is the
// run's whole estimate and the one its finished line names; while it runs the
// time left is the estimate of what is still to burn, not the elapsed time
// stretched over the share done. The finished run teaches the machine's
// factor, so the card's next estimate moves by it; the finished line keeps the
// estimate its run began with.
TEST_F(LaserJobTest, TheCardTheTimeLeftAndTheFinishedLineTellOneTime) {
    rig.job->addLaserWork();
    // A raster of 60 rows: lines enough for the share done to be read from them.
    const ToolpathSpec& burn = rig.job->spec(rig.job->laser);
    ToolpathResult raster;
    raster.specID = burn.id;
    raster.tool = burn.tool;
    raster.moves = {Move(MoveKind::rapid, {10, 10, 0})};
    for (int row = 0; row < 60; ++row) {
        const double y = 10 + 0.5 * row;
        const bool forth = row % 2 == 0;
        raster.moves.push_back(Move(MoveKind::feed, {forth ? 10.0 : 50.0, y, 0}, 0.0f));
        raster.moves.push_back(Move(MoveKind::feed, {forth ? 50.0 : 10.0, y, 0}, 0.8f));
    }
    rig.m().generation().publish(raster, burn, rig.m().document().project());
    open();
    rig.connect("laser");
    GrblSettings slow = slowAxes();
    for (int axis : {120, 121, 122}) slow.values[axis] = "0.05";
    laserReportsAndIdles(rig, slow);
    const double card = window->summaryProgram()->seconds;
    // Minutes, so that the texts below tell the figures apart.
    ASSERT_GE(card, 180);
    EXPECT_EQ(window->estimateLine()->text().toStdString(), JobTimeText::estimated(card));

    start(window->startButton());
    const auto& f = rig.m().machines().laserController().fields();
    ASSERT_TRUE(f.tracker.estimatedTotal());
    EXPECT_EQ(JobTimeText::about(*f.tracker.estimatedTotal()), JobTimeText::about(card));
    const int total = int(rig.session("laser").lastJob.size());
    ASSERT_GT(total, 4);
    rig.deliver("laser", {GrblEvent::Job{GrblJobState::running, 0, total}});
    // Far ahead of the estimate: half the lines in 20 s, read at the next tick.
    rig.h.clock.advance(19);
    rig.deliver("laser", {GrblEvent::Job{GrblJobState::running, total / 2, total}});
    rig.h.clock.advance(1);
    rig.settle();
    ASSERT_TRUE(f.progress && f.progress->remaining);
    const double fraction = f.progress->fraction;
    ASSERT_GT(fraction, 0.1);
    ASSERT_LT(fraction, 0.9);
    EXPECT_NEAR(*f.progress->remaining, card * (1 - fraction), 0.01 * card);
    auto* block = window->findChild<JobProgressBlock*>();
    ASSERT_TRUE(block);
    QStringList shown;
    for (QLabel* l : block->findChildren<QLabel*>())
        if (l->isVisible()) shown << l->text();
    const QString left = QString::fromStdString(JobTimeText::about(card * (1 - fraction)) + " left");
    EXPECT_TRUE(shown.join('\n').contains(left)) << shown.join(" | ").toStdString() << " want " << left.toStdString();

    rig.h.clock.advance(10);
    rig.deliver("laser", {GrblEvent::Job{GrblJobState::running, total, total}});
    rig.deliver("laser", {GrblEvent::JobFinished{}});
    rig.deliver("laser", {GrblEvent::Job{GrblJobState::none, total, total}});
    const std::string finished = JobTimeText::finished(30, card);
    EXPECT_EQ(f.lastResult, finished);
    EXPECT_EQ(block->lastResult()->text().toStdString(), finished);
    // 30 s against the estimate: the factor moves from 1 towards 0.5 by 0.4 of the way.
    const double learned = *JobTimeLearning::updated(std::nullopt, 30, card);
    EXPECT_DOUBLE_EQ(learned, 0.8);
    EXPECT_EQ(window->estimateLine()->text().toStdString(), JobTimeText::estimated(card * learned));
}

// The laser window as a 1280 x 800 screen leaves it under a title bar, in the
// states of a real run: connected, the laser's settings differing from the
// profile's, a job summarised, then burning. Nothing needs a horizontal
// scroll bar, nothing is cut, light and dark.
TEST(LaserWindowOnASmallScreen, ConnectedAndBurningItFitsItsWidth) {
    for (const std::string scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const testing::ApplicationLook look(scheme);
        WindowRig rig(true);
        rig.job->addLaserWork();
        LaserControlWindow window(testing::laserWindowFacets(rig.m()));
        window.show();
        rig.settle();
        // The offscreen screen is narrower than the one the window is made for.
        window.resize(LaserControlWindow::defaultWidth, testing::smallScreen.height() - 40);
        rig.settle();
        rig.connect("laser");
        GrblSettings differing;
        for (auto [number, value] :
             {std::pair{30, "1000"}, {110, "6000"}, {111, "5000"}, {130, "400"}, {131, "410"}})
            differing.values[number] = value;
        laserReportsAndIdles(rig, differing);
        ASSERT_TRUE(window.findChild<QWidget*>("laserSettingsSync")) << "the settings card shows, as on the road";
        const auto idleFaults = testing::layoutFaults(&window);
        EXPECT_TRUE(idleFaults.empty()) << testing::faultLines(idleFaults);

        ASSERT_TRUE(window.startButton()->isEnabled());
        window.startButton()->click();
        rig.settle();
        const int total = int(rig.session("laser").lastJob.size());
        rig.deliver("laser", {GrblEvent::Job{GrblJobState::running, total / 2, total}});
        testing::saveScreenshot(window, "laser-window-small-screen-" + scheme);
        const auto runFaults = testing::layoutFaults(&window);
        EXPECT_TRUE(runFaults.empty()) << testing::faultLines(runFaults);
    }
}

// A run whose job fields were answered waits for its toolpaths; the laser's
// Start says so, and closing a window drops only a waiting run of its own kind.
TEST(MachineWindowPendingRun, ClosingAWindowDropsOnlyItsOwnKindsRun) {
    for (const MachineKind own : {MachineKind::router, MachineKind::laser}) {
        const bool laser = own == MachineKind::laser;
        SCOPED_TRACE(laser ? "laser window" : "CNC window");
        const MachineKind other = laser ? MachineKind::router : MachineKind::laser;
        WindowRig rig(true);
        rig.job->addLaserWork();
        rig.m().generation().setComputing(rig.job->quarter, true);
        rig.m().generation().setComputing(rig.job->laser, true);
        std::unique_ptr<MachineWindowBase> window;
        if (laser) window = std::make_unique<LaserControlWindow>(testing::laserWindowFacets(rig.m()));
        else window = std::make_unique<CNCControlWindow>(testing::cncWindowFacets(rig.m()));
        window->show();
        rig.connect(laser ? "laser" : "machine");
        auto* start = laser ? static_cast<LaserControlWindow&>(*window).startButton() : nullptr;
        if (start) {
            EXPECT_EQ(start->text(), "Waiting for 1 toolpath\u2026");
        }

        int ran = 0;
        rig.m().fields().runWhenReady(other, [&] { ++ran; });
        rig.settle();
        ASSERT_TRUE(rig.m().fields().pendingFieldRun());
        if (start) {
            EXPECT_EQ(start->text(), "Waiting for 1 toolpath\u2026")
                << "the router's run is not this window's";
        }
        window->close();
        rig.settle();
        ASSERT_TRUE(rig.m().fields().pendingFieldRun()) << "the other window's run stays";
        EXPECT_EQ(rig.m().fields().pendingFieldRun()->machine, other);

        window->show();
        rig.m().fields().runWhenReady(own, [&] { ++ran; });
        rig.settle();
        if (start) {
            EXPECT_EQ(start->text(), "Starting when ready\u2026");
        }
        window->close();
        rig.settle();
        EXPECT_FALSE(rig.m().fields().pendingFieldRun());
        rig.m().generation().setComputing(rig.job->quarter, false);
        rig.m().generation().setComputing(rig.job->laser, false);
        rig.settle();
        EXPECT_EQ(ran, 0);
    }
}

} // namespace
} // namespace quarn
